// The plug-in's settings: section "Corvane" of the host's settings file,
// read and written only through the host's four settings operations.
// Every read presets the key's default, so that a missing key yields it.
#pragma once

#include "core/globals.h"

constexpr const char* kSettingsSection = "Corvane";

// Integer keys and their defaults.
constexpr const char* kServerIpKey = "ServerIP";
constexpr const char* kAutoPopupKey = "AutoPopup";
constexpr const char* kMpDistanceKey = "MPDistance";
constexpr const char* kAutoWeatherKey = "AutoWeather";
constexpr const char* kEnableNatServerKey = "EnableNATServer";
constexpr const char* kLowAiResKey = "LowAIRes";
constexpr int kServerIpDefault = 0;
constexpr int kAutoPopupDefault = 0;
constexpr int kMpDistanceDefault = 0;
constexpr int kAutoWeatherDefault = 1;
constexpr int kEnableNatServerDefault = 0;
constexpr int kLowAiResDefault = 0;

// Text keys; each is read into a buffer of the size beside it (terminating
// NUL included). Their default is empty, the callsign's excepted.
constexpr const char* kCallsignKey = "Callsign";
constexpr const char* kUsernameKey = "Username";
constexpr const char* kPasswordKey = "Password";
constexpr const char* kFirstnameKey = "Firstname";
constexpr const char* kLastnameKey = "Lastname";
constexpr const char* kHomebaseKey = "Homebase";
constexpr const char* kLastP2PDirectIpKey = "LastP2PDirectIP";
constexpr int kCallsignSize = 15;
constexpr int kUserIdSize = 15;
constexpr int kPasswordSize = 15;
constexpr int kFirstNameSize = 30;
constexpr int kLastNameSize = 128;
constexpr int kHomeBaseSize = 10;
constexpr int kServerAddressSize = 20;
constexpr int kLastP2PDirectIpSize = 16;
constexpr const char* kCallsignDefault = "NEWBIE";
// The user string a peer must present to use this computer's NAT resolver;
// its default is the one every copy of the program is built with.
constexpr const char* kNatUserStringKey = "P2PNATUserString";
constexpr int kNatUserStringSize = 18;

// The pilot as the connect window last read or stored it. The password is
// the clear text: it lives only here and is stored in protected form.
struct PilotIdentity {
    char callsign[kCallsignSize] = "NEWBIE";
    char userId[kUserIdSize] = "";
    char password[kPasswordSize] = "";
    char firstName[kFirstNameSize] = "";
    char lastName[kLastNameSize] = "";
    char homeBase[kHomeBaseSize] = "";
    // Text of the chosen server entry, not a settings key.
    char serverAddress[kServerAddressSize] = "";
};

int ReadSettingInt(const char* key, int defaultValue);
void WriteSettingInt(const char* key, int value);

// Reads `key` into `buffer` of `size` bytes; the host cuts a longer value.
void ReadSettingString(const char* key, char* buffer, int size, const char* defaultValue = "");
void WriteSettingString(const char* key, const char* text);

// The connect window's six text keys, the password decrypted (a clear
// value of an earlier version is taken as it is). The server address is
// left as it was. Problems with the password print one console line and
// leave it empty.
void ReadPilotIdentity(PilotIdentity& identity);
// Stores "ServerIP", then "Callsign", "Username", "Password" (protected),
// "Firstname", "Lastname" and "Homebase". When the password cannot be
// protected an empty one is stored, never the clear text.
void WritePilotIdentity(const PilotIdentity& identity, int serverIndex);

// "ServerIP": the index of the chosen entry of the server list.
int ReadServerIndex();
// "Callsign" alone, as the peer session names itself.
void ReadCallsign(char (&callsign)[kCallsignSize]);
// "AutoPopup": any value other than 0 is on.
bool ReadAutoPopup();
// "LastP2PDirectIP": the address last typed to join a peer session.
void ReadLastDirectAddress(char (&address)[kLastP2PDirectIpSize]);
void WriteLastDirectAddress(const char* address);
