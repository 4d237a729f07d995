#include "net/connect_window.h"

#include <cctype>
#include <cstring>
#include <string>

#include "core/console.h"
#include "core/globals.h"
#include "core/options.h"
#include "core/password.h"
#include "core/windows.h"
#include "net/session.h"

namespace {

constexpr Tag kServerList = 'ipMN';

// The six text fields and where each lives in the pilot identity.
struct TextField {
    Tag component;
    const char* name;
    char* (*buffer)(PilotIdentity&);
    int size;
};

const TextField kTextFields[] = {
    {'csgn', "callsign", [](PilotIdentity& p) { return p.callsign; }, kCallsignSize},
    {'user', "user ID", [](PilotIdentity& p) { return p.userId; }, kUserIdSize},
    {'pwd_', "password", [](PilotIdentity& p) { return p.password; }, kPasswordSize},
    {'fnam', "first name", [](PilotIdentity& p) { return p.firstName; }, kFirstNameSize},
    {'lnam', "last name", [](PilotIdentity& p) { return p.lastName; }, kLastNameSize},
    {'base', "home base", [](PilotIdentity& p) { return p.homeBase; }, kHomeBaseSize},
};

// The server list's chosen item: its index (below 0 for none) and its
// text, a server address.
struct ServerChoice {
    int index = -1;
    char address[kServerAddressSize] = "";
};

ServerChoice chosenServer()
{
    ServerChoice choice;
    choice.index = HostGetPopupSelection(kConnectWindow, kServerList, choice.address, kServerAddressSize);
    return choice;
}

// The chosen server's text becomes the address the session connects to.
int readServerSelection()
{
    const ServerChoice choice = chosenServer();
    std::memcpy(pilot().serverAddress, choice.address, kServerAddressSize);
    pilot().serverAddress[kServerAddressSize - 1] = '\0';
    return choice.index;
}

// The callsign is a field of every packet and the name others address, so
// it holds letters, digits, '-' and '_' only: a blank or a ':' would split
// it, a leading '*' or '@' would make it a broadcast or a frequency.
bool callsignCharacter(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x80 && std::isalnum(u)) || c == '-' || c == '_';
}

std::string refusalOf(char c)
{
    if (c == ' ')
        return "A blank cannot be used in the callsign.";
    if (std::isprint(static_cast<unsigned char>(c)))
        return std::string("The character '") + c + "' cannot be used in the callsign.";
    return "The callsign can hold letters, digits, '-' and '_' only.";
}

// Refused with an alert: a callsign longer than the identity keeps (a cut
// one would be someone else's), or one with a character it cannot hold.
bool callsignCanBeSent(const char* callsign, std::size_t typedLength)
{
    if (typedLength > static_cast<std::size_t>(kCallsignSize - 1)) {
        const std::string alert =
            "The callsign can have at most " + std::to_string(kCallsignSize - 1) + " characters.";
        HostShowAlert(alert.c_str());
        return false;
    }
    const char* c = callsign;
    while (*c != '\0' && callsignCharacter(*c))
        ++c;
    if (*c == '\0')
        return true;
    HostShowAlert(refusalOf(*c).c_str());
    return false;
}

// A ':' would split its field in two inside "#AP"; an empty callsign is no
// callsign, and the callsign must be one the network can carry. Each is
// refused with an alert, nothing stored.
bool identityCanBeSent(PilotIdentity& identity, std::size_t callsignLength)
{
    if (identity.callsign[0] == '\0') {
        HostShowAlert("Please enter your callsign.");
        return false;
    }
    for (const TextField& field : kTextFields) {
        if (std::strchr(field.buffer(identity), ':') != nullptr) {
            const std::string alert =
                std::string("The character ':' cannot be used in the ") + field.name + ".";
            HostShowAlert(alert.c_str());
            return false;
        }
    }
    return callsignCanBeSent(identity.callsign, callsignLength);
}

// The length of the callsign as typed: the field may hold more than the
// identity keeps, and a cut callsign would be someone else's.
std::size_t typedCallsignLength()
{
    char typed[kCallsignSize + 1] = "";
    HostGetFieldText(kConnectWindow, 'csgn', typed, sizeof typed);
    typed[kCallsignSize] = '\0';
    return std::strlen(typed);
}

// The outcome of a Connect, naming the address tried; a pilot who sees no
// traffic learns why when the distance menu hides every other pilot.
void reportConnection(const PilotIdentity& identity, SessionOpening opening)
{
    if (opening == SessionOpening::AlreadyOpen)
        return;
    if (opening == SessionOpening::NotConnected) {
        ConsolePrint("Could not connect to %s", identity.serverAddress);
        return;
    }
    const std::string line =
        std::string("Connected to ") + identity.serverAddress + " as " + identity.callsign;
    ConsolePrint(line.c_str());
    if (options().trafficDistance == 0)
        ConsolePrint("Other pilots are hidden (MP distance None): choose a distance in the main window");
}

void connect()
{
    if (HostIsWindowOpen(kAircraftWindow)) {
        ConsolePrint("Choose your aircraft first");
        return;
    }
    PilotIdentity& identity = pilot();
    for (const TextField& field : kTextFields) {
        char* buffer = field.buffer(identity);
        buffer[0] = '\0';
        HostGetFieldText(kConnectWindow, field.component, buffer, field.size);
        buffer[field.size - 1] = '\0';
    }
    GuardHeldPassword(identity.password);
    if (std::strcmp(identity.callsign, kCallsignDefault) == 0) {
        HostShowAlert("Please change your callsign.");
        return;
    }
    if (!identityCanBeSent(identity, typedCallsignLength()))
        return;

    host::ObjectRef aircraft{};
    HostGetUserObject(&aircraft);
    WritePilotIdentity(identity, chosenServer().index);
    HostSetObjectNames(&aircraft, identity.callsign, identity.callsign);

    if (!ServerSessionExists())
        reportConnection(identity, OpenServerSession(identity.serverAddress, BuildLogonPacket(identity)));
    HostCloseWindow(kConnectWindow);
}

} // namespace

std::unique_ptr<PacketRecord> BuildLogonPacket(const PilotIdentity& identity)
{
    const std::string fullName =
        std::string(identity.firstName) + " " + identity.lastName + " " + identity.homeBase;
    auto logon = std::make_unique<PacketRecord>();
    logon->setText("#AP")
        .addField(identity.callsign)
        .addField("SERVER")
        .addField(identity.userId)
        .addField(identity.password)
        .addField("1")
        .addField("9")
        .addField("3")
        .addField(fullName.c_str());
    return logon;
}

void LoadConnectWindow()
{
    PilotIdentity& identity = pilot();
    ReadPilotIdentity(identity);
    int serverIndex = ReadServerIndex();
    // A stored index outside the list (or below 0, which the host would
    // take for an item tag) selects the first server.
    if (serverIndex < 0)
        serverIndex = 0;
    HostSelectPopupItem(kConnectWindow, kServerList, static_cast<std::uint32_t>(serverIndex));
    if (readServerSelection() < 0) {
        HostSelectPopupItem(kConnectWindow, kServerList, 0u);
        readServerSelection();
    }
    for (const TextField& field : kTextFields)
        HostSetFieldText(kConnectWindow, field.component, field.buffer(identity));
    HostSetPasswordMode(kConnectWindow, 'pwd_', 1);
}

int ConnectWindowEvent(Tag component, Tag event, std::uint32_t)
{
    if (event == 'actn') {
        if (component == 'okBn')
            connect();
        else
            HostCloseWindow(kConnectWindow);
        return 1;
    }
    if (event == 'slct') {
        readServerSelection();
        return 1;
    }
    return 0;
}
