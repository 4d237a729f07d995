#include "atc/text_messages.h"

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

void showPrivate(String sender, const String& message)
{
    sender.toUpper();
    ConsolePrint((String("[PRIVATE <") + sender + ">] " + message).text());
    PlayMyAttention();
    AtcTuning& tuning = atcList().tuning;
    if (!tuning.atisExpected || !equals(sender, tuning.currentStation.callsign))
        return;
    tuning.atisExpected = false;
    static const char* const results[] = {"****> FAILED to switch Voice Client to ",
                                          "----> switched TeamSpeak to ", "----> switched Roger Wilco to "};
    const int result = SwitchVoiceFromAtisReply(tuning.currentStation.callsign, message.text());
    ConsolePrint((String(results[result >= 0 && result <= 2 ? result : 0]) + sender).text());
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
