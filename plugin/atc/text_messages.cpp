#include "atc/text_messages.h"

#include <chrono>
#include <cstring>

#include "atc/atc_list.h"
#include "atc/voice_switch.h"
#include "core/console.h"
#include "core/host_thread.h"
#include "core/settings.h"
#include "net/fields.h"
#include "net/packet_record.h"
#include "net/service_packets.h"

namespace {

constexpr const char* kGuard = "@2150";

bool equals(const String& text, const char* other)
{
    return std::strcmp(text.text(), other) == 0;
}

// A server's greeting comes as several private messages at once: they
// draw one personal alert, not one each.
constexpr std::chrono::seconds kGreetingBurst{2};
constexpr const char* kServerSender = "SERVER";

// The first answer of the station awaited (sender in upper case) switches
// the voice program to its channel.
void switchVoiceOnAnswer(const String& sender, const String& answer)
{
    AtcTuning& tuning = atcList().tuning;
    if (!tuning.atisExpected || !equals(sender, tuning.currentStation.callsign))
        return;
    tuning.atisExpected = false;
    static const char* const results[] = {"****> FAILED to switch Voice Client to ",
                                          "----> switched TeamSpeak to ", "----> switched Roger Wilco to "};
    const int result = SwitchVoiceFromAtisReply(tuning.currentStation.callsign, answer.text());
    ConsolePrint((String(results[result >= 0 && result <= 2 ? result : 0]) + sender).text());
}

// True when a message of the server belongs to the burst of an earlier one.
bool inServerBurst()
{
    static std::chrono::steady_clock::time_point last{};
    const auto now = std::chrono::steady_clock::now();
    const bool burst = last != std::chrono::steady_clock::time_point{} && now - last < kGreetingBurst;
    last = now;
    return burst;
}

void showPrivate(String sender, const String& message)
{
    // An empty message (a greeting's blank line) shows nothing.
    if (message.length() == 0)
        return;
    sender.toUpper();
    ConsolePrint((String("[PRIVATE <") + sender + ">] " + message).text());
    if (!equals(sender, kServerSender) || !inServerBurst())
        PlayMyAttention();
    switchVoiceOnAnswer(sender, message);
}

// Frequencies joined by '&': guard parts are shown each, the first part on
// the current station's frequency shows the message and ends the walk.
void showOnFrequencies(const String& recipient, String sender, const String& message)
{
    Fields parts(recipient, '&');
    while (parts.hasMore()) {
        const String part = parts.next();
        if (equals(part, kGuard)) {
            ConsolePrint((String("[ON GUARD] ") + message).text());
            PlayAttention();
            continue;
        }
        if (!equals(part.mid(1, part.length()), atcList().tuning.currentStation.frequencyCode))
            continue;
        sender.toUpper();
        ConsolePrint((sender + ": " + message).text());
        const char* own = pilot().callsign;
        if (std::strncmp(message.text(), own, std::strlen(own)) == 0)
            PlayMyAttention();
        else
            PlayAttention();
        return;
    }
}

} // namespace

void handleTM(const PacketRecord& packet)
{
    CORVANE_ASSERT_HOST_THREAD();
    try {
        Fields f(packet.body());
        // The text is everything after the recipient, ':' included.
        const String sender = f.next(), recipient = f.next(), message = f.rest();
        if (isOwnCallsign(recipient)) {
            showPrivate(sender, message);
        } else if (equals(recipient, "*") || equals(recipient, "*P")) {
            ConsolePrint(message.text());
            PlayAttention();
        } else if (recipient.firstChar() == '@') {
            showOnFrequencies(recipient, sender, message);
        } else {
            ConsolePrint((String("[???] ") + message).text());
            PlayAttention();
        }
    } catch (...) {
        ConsolePrint("****> handleTM - Corvane: Exception caught.");
    }
}

void handleCR(const PacketRecord& packet)
{
    CORVANE_ASSERT_HOST_THREAD();
    try {
        Fields f(packet.body());
        const String sender = f.next(), recipient = f.next(), query = f.next();
        if (!isOwnCallsign(recipient) || !equals(query, "ATIS"))
            return;
        const String kind = f.next(), text = f.rest();
        String station = sender;
        station.toUpper();
        if (equals(kind, "T"))
            ConsolePrint((String("[ATIS <") + station + ">] " + text).text());
        else if (equals(kind, "V"))
            switchVoiceOnAnswer(station, text);
    } catch (...) {
        ConsolePrint("****> handleCR - Corvane: Exception caught.");
    }
}
