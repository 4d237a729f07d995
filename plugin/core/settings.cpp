/*
 * Moves the plug-in's settings between memory and the host's settings file. Reads and writes pass
 * through four helpers that supply the section name, preset defaults and turn null text into empty
 * text. The pilot's password takes a detour: its stored text is revealed into the identity on
 * reading and protected again on writing, so the clear text is not handed to the host here.
 */
#include "core/settings.h"

#include <cstring>
#include <sodium.h>
#include <string>

#include "core/console.h"
#include "core/host.h"
#include "core/password.h"

int ReadSettingInt(const char* key, int defaultValue)
{
    int value = defaultValue;
    HostReadIniInt(kSettingsSection, key, &value);
    return value;
}

void WriteSettingInt(const char* key, int value)
{
    HostWriteIniInt(kSettingsSection, key, &value);
}

void ReadSettingString(const char* key, char* buffer, int size, const char* defaultValue)
{
    if (buffer == nullptr || size <= 0)
        return;
    if (defaultValue == nullptr)
        defaultValue = "";
    // Cuts a default that is too long: with size 15, "NEWBIE" puts the NUL at index 6, while 20
    // characters would be cut to 14.
    const std::size_t length = strnlen(defaultValue, size - 1);
    std::memcpy(buffer, defaultValue, length);
    buffer[length] = '\0';
    HostReadIniString(kSettingsSection, key, buffer, size);
    // Keeps the text terminated even if the host fills the whole buffer.
    buffer[size - 1] = '\0';
}

void WriteSettingString(const char* key, const char* text)
{
    HostWriteIniString(kSettingsSection, key, text == nullptr ? "" : text);
}

void ReadPilotIdentity(PilotIdentity& identity)
{
    ReadSettingString(kCallsignKey, identity.callsign, kCallsignSize, kCallsignDefault);
    ReadSettingString(kUsernameKey, identity.userId, kUserIdSize);

    // The stored form is longer than the clear password's buffer.
    char stored[kStoredPasswordSize];
    ReadSettingString(kPasswordKey, stored, sizeof stored);
    const PasswordResult revealed = RevealPassword(stored, identity.password, kPasswordSize);
    // The stored value may itself be a clear password, so this copy is wiped in a way the compiler
    // cannot optimise away.
    sodium_memzero(stored, sizeof stored);
    // Called after a failure too: the password is then empty, which lets an earlier guard go.
    GuardHeldPassword(identity.password);
    if (!revealed.ok)
        ConsolePrint(revealed.problem.c_str());

    ReadSettingString(kFirstnameKey, identity.firstName, kFirstNameSize);
    ReadSettingString(kLastnameKey, identity.lastName, kLastNameSize);
    ReadSettingString(kHomebaseKey, identity.homeBase, kHomeBaseSize);
}

void WritePilotIdentity(const PilotIdentity& identity, int serverIndex)
{
    WriteSettingInt(kServerIpKey, serverIndex);
    WriteSettingString(kCallsignKey, identity.callsign);
    WriteSettingString(kUsernameKey, identity.userId);

    std::string stored;
    const PasswordResult protectedForm = ProtectPassword(identity.password, stored);
    if (!protectedForm.ok) {
        ConsolePrint(protectedForm.problem.c_str());
        ConsolePrint("Corvane: the password is not stored; type it again at the next connection");
    }
    // Also reached after a failure, so that an old password does not remain beside the new user
    // ID.
    WriteSettingString(kPasswordKey, stored.c_str());

    WriteSettingString(kFirstnameKey, identity.firstName);
    WriteSettingString(kLastnameKey, identity.lastName);
    WriteSettingString(kHomebaseKey, identity.homeBase);
}

int ReadServerIndex()
{
    return ReadSettingInt(kServerIpKey, kServerIpDefault);
}

void ReadCallsign(char (&callsign)[kCallsignSize])
{
    ReadSettingString(kCallsignKey, callsign, kCallsignSize, kCallsignDefault);
}

bool ReadAutoPopup()
{
    return ReadSettingInt(kAutoPopupKey, kAutoPopupDefault) != 0;
}

void ReadLastDirectAddress(char (&address)[kLastP2PDirectIpSize])
{
    ReadSettingString(kLastP2PDirectIpKey, address, kLastP2PDirectIpSize);
}

void WriteLastDirectAddress(const char* address)
{
    WriteSettingString(kLastP2PDirectIpKey, address);
}
