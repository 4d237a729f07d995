/*
 * Answers or reports the server's service packets. Each handler splits the packet body with
 * Fields, where a missing field throws and ends in the handler's own catch as a console line, so
 * no exception reaches the dispatcher. Apart from handleER, the handlers check the recipient
 * before they act. Replies are built in a PacketRecord and queued through SendToServer, and the
 * weather and frequency code is reached through two function pointers set at load.
 */
#include "net/service_packets.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "core/console.h"
#include "core/host.h"
#include "core/settings.h"
#include "net/ccv_socket.h"
#include "net/fields.h"
#include "net/model_requests.h"
#include "net/session.h"

namespace {

// Both pointers may be null: handleER then skips the call, and handleCQ answers with the digits
// "00000".
String (*frequencyCode)() = nullptr;
void (*noWeatherProfileHook)(const char* station) = nullptr;

constexpr long kSecondsPerDay = 24 * 60 * 60;

// Indexed by the server's error number, so the order is fixed. Numbers 4 and 9 are dealt with in
// handleER before it looks here.
const char* const kErrorTexts[] = {
    "",
    "Error: Callsign in use",
    "Error: Invalid Callsign",
    "Error: Already Registered",
    "Error: Syntax Error in Packet",
    "Warning: Invalid Source Callsign",
    "Error: Invalid ID or Password",
    "Warning: No such Callsign",
    "Warning: No Flight Plan",
    "Advisory: Weather Profile not Available for Closest Reporting Station",
    "Invalid protocol revision",
    "Requested level too high",
    "Too many client connected",
    "ID / Password currently suspended",
};
constexpr long kErrorCount = sizeof kErrorTexts / sizeof kErrorTexts[0];
constexpr long kSyntaxError = 4;
constexpr long kNoWeatherProfile = 9;

long decimal(const String& text)
{
    int value = 0;
    return text.toInt(value);
}

} // namespace

void SetNoWeatherProfileHook(void (*hook)(const char* station))
{
    noWeatherProfileHook = hook;
}

void SetFrequencyCodeSource(String (*source)())
{
    frequencyCode = source;
}

bool isOwnCallsign(const String& callsign)
{
    return std::strcmp(callsign.text(), pilot().callsign) == 0;
}

bool addressedToMe(const String& recipient)
{
    return isOwnCallsign(recipient) || std::strcmp(recipient.text(), "*") == 0 ||
           std::strcmp(recipient.text(), "*P") == 0;
}

namespace {

std::string localHostName()
{
    char name[256] = "";
    // One byte is held back so that the zero from the initialiser still ends a name that was cut.
    // On failure the name is empty and the query is answered without it.
    if (gethostname(name, sizeof name - 1) != 0)
        return std::string();
    return name;
}

} // namespace

const char* ServerErrorText(long number)
{
    return number >= 0 && number < kErrorCount ? kErrorTexts[number] : nullptr;
}

String MaskedForDisplay(const String& packetText)
{
    // The mask overwrites characters in place, so it is applied to a copy and the caller's text
    // keeps its password field.
    String shown(packetText);
    MaskLogonPassword(shown.text());
    return shown;
}

double RoundTripSeconds(const std::tm& now, long hour, long minute, long second)
{
    const long nowSeconds = now.tm_hour * 3600L + now.tm_min * 60L + now.tm_sec;
    long difference = nowSeconds - (hour * 3600L + minute * 60L + second);
    // A ping sent at 23:59:50 and answered at 00:00:05 gives 5 - 86390 = -86385, and adding 86400
    // makes it 15 seconds. A wait of a whole day or more cannot be told from a short one.
    if (difference < 0)
        difference += kSecondsPerDay;
    return static_cast<double>(difference);
}

void handleER(const PacketRecord& packet)
{
    try {
        Fields f(packet.body());
        // The declarators of one declaration are initialised from left to right, so the fields are
        // read in packet order; as arguments of a single call they would have no fixed order.
        const String sender = f.next(), recipient = f.next(), number = f.next();
        const long error = decimal(number);
        // Field 3, when there is one, names the packet or station the error
        // answers.
        const String named = f.hasMore() ? f.next() : String("");
        if (error == kSyntaxError) {
            // A refused model request is told once, not echoed.
            if (!TakeModelRefusal(named))
                ConsolePrint(MaskedForDisplay(LastSentText()).text());
            return;
        }
        // The hook alone deals with this error: neither the table text nor the attention sound
        // follows.
        if (error == kNoWeatherProfile) {
            if (noWeatherProfileHook != nullptr)
                noWeatherProfileHook(named.text());
            return;
        }
        if (const char* text = ServerErrorText(error)) {
            ConsolePrint(text);
        } else {
            // A number outside the table is still shown, so an error the table does not know does
            // not pass silently.
            const std::string line = "Error: unknown server error number " + std::to_string(error);
            ConsolePrint(line.c_str());
        }
        PlayMyAttention();
    } catch (...) {
        ConsolePrint("handleER - Corvane: Exception caught. Notify author.");
    }
}

void handlePI(const PacketRecord& packet)
{
    try {
        Fields f(packet.body());
        const String sender = f.next(), recipient = f.next(), hour = f.next();
        // A ping may carry one data field or three. Exactly two make the read of the third throw,
        // and no reply is sent.
        const bool timed = f.hasMore();
        const String minute = timed ? f.next() : String(), second = timed ? f.next() : String();
        if (!addressedToMe(recipient))
            return;
        PacketRecord pong;
        // Sender and recipient change places: "$PISRV:ME:12:30:05" is answered with
        // "$POME:SRV:12:30:05". The time is echoed as text and not parsed, so the other side gets
        // back exactly what it sent.
        pong.setText("$PO").addField(pilot().callsign).addField(sender).addField(hour);
        if (timed)
            pong.addField(minute).addField(second);
        // Only a reply that was really queued is reported.
        if (SendToServer(pong))
            ConsolePrint("PONG Sent");
    } catch (...) {
        ConsolePrint("****> handlePI - Corvane: Exception caught. Notify author.");
    }
}

void handlePO(const PacketRecord& packet)
{
    try {
        Fields f(packet.body());
        const String replier = f.next(), recipient = f.next();
        if (!isOwnCallsign(recipient))
            return;
        // The inner guard covers just the echoed time. A reply with no time field, or with an hour
        // and minute but no second, throws here and shows the notice, while a missing replier or
        // recipient goes to the outer guard.
        try {
            const String hour = f.next();
            // An hour with nothing after it is the mark of the client named in the message, so no
            // time is worked out.
            if (!f.hasMore()) {
                ConsolePrint(
                    ("Receiver " + replier + " is running FS2000. PING reply is buggy there.").text());
                PlayAttention();
                return;
            }
            const String minute = f.next(), second = f.next();
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            // The echoed fields are a time of day without a date or zone, and they are compared
            // with this machine's local time.
            localtime_r(&now, &local);
            String line(RoundTripSeconds(local, decimal(hour), decimal(minute), decimal(second)), "");
            line += " seconds to receive PONG";
            ConsolePrint(line.text());
        } catch (...) {
            HostShowNotice("Corvane for FS2000 is BUGGY! Can't respond to PING properly.", 2);
        }
    } catch (...) {
        ConsolePrint("****> handlePO - Corvane: Exception caught. Notify author.");
    }
}

void handleCQ(const PacketRecord& packet)
{
    try {
        Fields f(packet.body());
        const String sender = f.next(), recipient = f.next(), query = f.next();
        if (!addressedToMe(recipient))
            return;
        // Just the prefix is compared, so "INFO" is answered as well. A query that matches neither
        // branch gets no reply.
        if (std::strncmp(query.text(), "INF", 3) == 0) {
            const PilotIdentity& me = pilot();
            CCVSocket* socket = ServerSession();
            String info("PID= ");
            info += me.userId;
            info += " V3.1 IP=";
            info += localHostName().c_str();
            info += " (";
            // With no session the brackets stay empty and the rest of the answer keeps its form.
            info += socket != nullptr ? socket->localAddress() : String("");
            info += ") FSVER=Fly!2 (";
            info += me.firstName;
            info += " ";
            info += me.lastName;
            info += ")";
            PacketRecord answer;
            answer.setText("#TM").addField(me.callsign).addField(sender).addField(info);
            SendToServer(answer);
        } else if (std::strncmp(query.text(), "C?", 2) == 0) {
            // "1" + the five-digit code, a '.' after the MHz: 122.800.
            String frequency("1");
            // The source gives the digits after the leading 1, so "22800" makes "122800" before
            // the point goes in at index 3.
            frequency += frequencyCode != nullptr ? frequencyCode() : String("00000");
            frequency.insert(3, String("."));
            PacketRecord answer;
            answer.setText("$CR")
                .addField(pilot().callsign)
                .addField(sender)
                .addField("C?")
                .addField(frequency);
            SendToServer(answer);
        }
    } catch (...) {
        ConsolePrint("*****> handleCQ - Corvane: Exception caught. Notify author.");
    }
}

void handleKill(const PacketRecord& packet)
{
    try {
        Fields f(packet.body());
        const String sender = f.next(), recipient = f.next();
        if (!isOwnCallsign(recipient))
            return;
        // The session is closed before the text is read, so a removal without a text still
        // disconnects and then ends in the catch. The packet stays valid, because the dispatcher
        // took it off the queue and owns it until this handler returns. Closing also destroys the
        // socket, which is why the dispatcher compares the session again after each packet.
        CloseServerSession();
        const String text = f.next();
        ConsolePrint(("You have been removed by: " + text).text());
        PlayAttention();
    } catch (...) {
        ConsolePrint("*****> handle!! - Corvane: Exception caught. Notify author.");
    }
}
