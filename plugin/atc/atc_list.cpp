/*
 * Keeps the controller stations heard from the network and finds them by callsign or frequency. A
 * "%" packet goes through handlePERCENT, which renews a known station or builds a record for Add;
 * "#DA" goes through handleDA to Remove. The slots own the records while a map holds plain
 * pointers to them, so Add and removeAt must change both together. The packet handlers mark the
 * ATC window stale when the list changes rather than refill it themselves.
 */
#include "atc/atc_list.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "atc/atc_window.h"
#include "atc/voice_switch.h"
#include "core/console.h"
#include "core/host_thread.h"
#include "net/fields.h"
#include "net/packet_record.h"

namespace {

// Null counts as empty text. At most size - 1 characters are kept, so a callsign of 70 characters
// is listed with its first 63.
void copyCut(char* field, int size, const char* text)
{
    std::strncpy(field, text != nullptr ? text : "", static_cast<std::size_t>(size) - 1);
    field[size - 1] = '\0';
}

// The frequency of the digits of a "%" packet: "1" before them and a '.'
// after the third character, so "22800" is 122.8 and "2" is 12.
float frequencyOfDigits(const String& digits)
{
    String text("1");
    text += digits;
    // With three characters or fewer there is no decimal part to split off: "22" gives 122, and
    // empty digits leave just 1.
    if (text.length() > 3)
        text.insert(3, String("."));
    return static_cast<float>(std::strtod(text.text(), nullptr));
}

int leadingInteger(const String& text)
{
    int value = 0;
    return text.toInt(value);
}

std::unique_ptr<AtcStation> makeUnicom()
{
    auto unicom = std::make_unique<AtcStation>();
    unicom->setCallsign(kUnicomCallsign);
    unicom->frequency = 122.8f;
    unicom->value4 = 1000;
    unicom->value5 = 1;
    unicom->timeToLive = AtcStation::kTimeToLive;
    unicom->setFrequencyCode("22800");
    return unicom;
}

} // namespace

void AtcStation::setCallsign(const char* text)
{
    copyCut(callsign, kCallsignSize, text);
}

void AtcStation::setFrequencyCode(const char* text)
{
    copyCut(frequencyCode, kFrequencyCodeSize, text);
}

AtcStation* AtcList::at(int index) const
{
    return index >= 0 && index < count_ ? slots_[index].get() : nullptr;
}

AtcStation* AtcList::Add(std::unique_ptr<AtcStation> station)
{
    if (!station)
        return nullptr;
    if (AtcStation* listed = FindByCallsign(station->callsign)) {
        listed->frequency = station->frequency;
        return listed;
    }
    if (count_ >= kSlotCount)
        return nullptr;
    station->listIndex = count_;
    // The map comes first because its insertion can throw; slots_ and count_ are then still
    // untouched. It also needs the station before the move empties the pointer. Moving the owner
    // does not move the record, so the stored address stays valid.
    byCallsign_[station->callsign] = station.get();
    slots_[count_] = std::move(station);
    return slots_[count_++].get();
}

AtcStation* AtcList::FindByCallsign(const char* callsign) const
{
    if (callsign == nullptr)
        return nullptr;
    // Listed callsigns are cut to their field; a longer one must still find
    // its station at the next "%".
    char listed[AtcStation::kCallsignSize];
    copyCut(listed, AtcStation::kCallsignSize, callsign);
    const auto found = byCallsign_.find(listed);
    return found != byCallsign_.end() ? found->second : nullptr;
}

AtcStation* AtcList::FindByFrequency(float megahertz) const
{
    // Exact comparison works for equal decimal values: "122.800" read from a packet and the
    // constant 122.8f round to the same float.
    for (int i = 0; i < count_; ++i)
        if (slots_[i]->frequency == megahertz)
            return slots_[i].get();
    return nullptr;
}

void AtcList::removeAt(int index)
{
    // The key is read from the record, so the map entry must go before the slot is overwritten or
    // reset.
    byCallsign_.erase(slots_[index]->callsign);
    // Closes the gap and keeps the order. With four stations and index 1, slots 2 and 3 move down
    // to 1 and 2, then slot 3 is reset and the count is 3.
    for (int i = index; i < count_ - 1; ++i)
        slots_[i] = std::move(slots_[i + 1]);
    slots_[--count_].reset();
}

bool AtcList::Remove(const char* callsign)
{
    const AtcStation* station = FindByCallsign(callsign);
    if (station == nullptr)
        return false;
    // Slots are compared by address, not by callsign. Unlike Expire and Clear, this walk includes
    // entry 0.
    for (int i = count_ - 1; i >= 0; --i)
        if (slots_[i].get() == station)
            removeAt(i);
    return true;
}

void AtcList::Expire()
{
    // Walks downwards so that a removal shifts only entries already aged; upwards, the one after a
    // removed station would be skipped.
    for (int i = count_ - 1; i >= 1; --i) {
        // A life of 12 is 11 after the first pass and reaches 0 at the twelfth, which removes the
        // station unless a "%" has restored it.
        if (--slots_[i]->timeToLive > 0)
            continue;
        // The line is built before the removal, which frees the callsign.
        ConsolePrint((String("Removing ATC: ") + slots_[i]->callsign + " (expired)").text());
        removeAt(i);
    }
}

void AtcList::Clear()
{
    for (int i = count_ - 1; i >= 1; --i)
        removeAt(i);
}

AtcStation* FindAtcStationByCallsign(const char* callsign)
{
    return atcList().FindByCallsign(callsign);
}

AtcStation* FindAtcStationByFrequency(float megahertz)
{
    return atcList().FindByFrequency(megahertz);
}

void ExpireAtcStations()
{
    atcList().Expire();
}

void ClearAtcList()
{
    atcList().Clear();
}

void handlePERCENT(const PacketRecord& packet)
{
    CORVANE_ASSERT_HOST_THREAD();
    AtcList& list = atcList();
    try {
        if (list.unicomPending) {
            std::unique_ptr<AtcStation> unicom;
            try {
                // A failure here costs only the pseudo-station: unicomPending stays set, so the
                // next "%" tries again, and this packet is still handled.
                unicom = makeUnicom();
            } catch (const std::bad_alloc&) {
                ShowOutOfMemory();
            }
            if (unicom) {
                list.unicomPending = false;
                // Added before the packet's own station, so that in an empty list it takes entry
                // 0.
                AtcStation* listed = list.Add(std::move(unicom));
                MarkAtcWindowStale();
                SwitchToStation(listed, true);
            }
        }
        Fields f(packet.body());
        const String callsign = f.next();
        // A repeated "%" only renews the life. The remaining fields are not read, and the window
        // is not marked because nothing it shows has changed.
        if (AtcStation* known = list.FindByCallsign(callsign.text())) {
            known->timeToLive = AtcStation::kTimeToLive;
            return;
        }
        const String digits = f.next();
        // The third field is unused but must be consumed, or value4 and value5 would each be read
        // one field too early.
        f.next();
        const String value4 = f.next(), value5 = f.next();
        std::unique_ptr<AtcStation> station;
        try {
            station = std::make_unique<AtcStation>();
        } catch (const std::bad_alloc&) {
            ShowOutOfMemory();
            return;
        }
        station->setCallsign(callsign.text());
        station->frequency = frequencyOfDigits(digits);
        station->value4 = leadingInteger(value4);
        station->value5 = leadingInteger(value5);
        station->timeToLive = AtcStation::kTimeToLive;
        station->setFrequencyCode(digits.text());
        // A full list returns null and the record is freed, so there is nothing new to show.
        if (list.Add(std::move(station)) != nullptr)
            MarkAtcWindowStale();
    } catch (...) {
        ConsolePrint("handlePERCENT - Corvane: Exception caught. Notify author.");
    }
}

void handleDA(const PacketRecord& packet)
{
    CORVANE_ASSERT_HOST_THREAD();
    try {
        Fields f(packet.body());
        const String callsign = f.next();
        if (atcList().Remove(callsign.text()))
            MarkAtcWindowStale();
    } catch (...) {
        ConsolePrint("handleDA - Corvane: Exception caught. Notify author.");
    }
}
