#include "traffic/traffic_list.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/console.h"
#include "core/counted_line.h"
#include "core/options.h"
#include "core/settings.h"
#include "net/fields.h"
#include "net/model_requests.h"
#include "net/packet_record.h"
#include "net/service_packets.h"
#include "net/session.h"
#include "traffic/aircraft_choice.h"
#include "traffic/own_aircraft.h"
#include "traffic/traffic_hooks.h"

namespace {

void notifyPilotsChanged(const TrafficList& list)
{
    if (trafficHooks().pilotsChanged != nullptr)
        trafficHooks().pilotsChanged(list);
}

// A flood of new callsigns would say so for every report of a pilot
// beyond the list's slots.
CountedLine listFull("Traffic list full, not shown", 60.0f);

constexpr double kNauticalMilesPerFoot = 0.00016458196;
constexpr double kArcSecondsPerDegree = 3600.0;

using Lock = std::lock_guard<std::recursive_mutex>;

// The callsign as a listed aircraft keeps it: cut to its field, so that a
// longer callsign still finds its aircraft at the next report. Written into
// `cut`, without an allocation: every report looks its pilot up.
using ListedCallsign = char[RemoteAircraft::kCallsignSize];
const char* listedCallsign(const String& callsign, ListedCallsign& cut)
{
    std::strncpy(cut, callsign.text(), sizeof cut - 1);
    cut[sizeof cut - 1] = '\0';
    return cut;
}

// "#CV" own callsign, recipient, then the given fields; nothing once this
// session's server has refused the exchange.
void sendCV(const String& recipient, std::initializer_list<const char*> fields)
{
    if (ModelRequestsRefused())
        return;
    PacketRecord packet;
    packet.setText(ModelInfoCode()).addField(pilot().callsign).addField(recipient);
    for (const char* field : fields)
        packet.addField(field);
    SendToServer(packet);
}

// "PI" from another pilot: its engine class and type code pick its model.
void handleMultiplayerType(const String& sender, Fields& fields)
{
    String type;
    bool known = true;
    try {
        ListedCallsign cut;
        trafficList().WithAircraft(listedCallsign(sender, cut), [&](RemoteAircraft* aircraft) {
            if (aircraft == nullptr)
                return;
            fields.next();
            fields.next();
            const String engine = fields.next();
            type = fields.next();
            known = aircraft->ChangeModel(type.text(), engine.firstChar());
        });
    } catch (...) {
        ConsolePrint("handleMultiplayerType: Corvane exception handled.");
        return;
    }
    if (!known)
        ConsolePrint("Unknown AI type : %s", type.text());
}

// One "@" report of another pilot:
// "@" mode letter : callsign : squawk : rating : latitude : longitude :
// altitude : knots : attitude word : pressure difference
struct PositionReport {
    String callsign;
    host::Position position{}; // arc-seconds, feet
    int knots = 0;
    Attitude attitude;
};

// Reads a report in place: every pilot's report every 5 s passes here, and
// most fields need no copy. False for the pilot's own report, whose later
// fields are not read. A missing field throws as Fields does.
bool readPositionReport(const PacketRecord& packet, PositionReport& report)
{
    Fields f = Fields::over(packet.bodyText());
    f.nextView(); // mode letter
    report.callsign = f.next();
    if (isOwnCallsign(report.callsign))
        return false;
    f.nextView(); // squawk
    f.nextView(); // rating
    const std::string_view latitude = f.nextView(), longitude = f.nextView(), altitude = f.nextView();
    report.position = {DecimalOf(latitude.data(), latitude.size()) * kArcSecondsPerDegree,
                       DecimalOf(longitude.data(), longitude.size()) * kArcSecondsPerDegree,
                       DecimalOf(altitude.data(), altitude.size())};
    // Held to what int holds rather than wrapped to another speed.
    f.next().toInt(report.knots);
    const String word = f.next();
    f.nextView(); // pressure difference
    report.attitude =
        UnpackPitchBankHeading(static_cast<std::uint32_t>(std::strtoul(word.text(), nullptr, 10)));
    return true;
}

// "nan", "inf" or a number too large would place the aircraft nowhere and
// pass the distance filter (no comparison with NaN holds): such a report is
// dropped.
bool placesSomewhere(const host::Position& position)
{
    return std::isfinite(position.lat) && std::isfinite(position.lon) && std::isfinite(position.alt);
}

// The report for a listed aircraft, or for one beyond the chosen distance
// (whose aircraft goes); false when the pilot is new and within it.
bool applyToListed(const PositionReport& report, const char* listed)
{
    const double distance =
        HostGetDistance(&ownAircraft().hostPosition, &report.position) * kNauticalMilesPerFoot;
    TrafficList& list = trafficList();
    return list.WithAircraft(listed, [&](RemoteAircraft* aircraft) {
        if (options().trafficDistance < distance) {
            list.RemoveAircraft(aircraft);
            return true;
        }
        if (aircraft != nullptr) {
            aircraft->ApplyReport(report.position, report.attitude, report.knots);
            return true;
        }
        // A pilot the list has no slot for gets no aircraft, no notice and
        // no model request.
        if (list.IsFull()) {
            listFull.count(listed);
            return true;
        }
        return false;
    });
}

// A new pilot's aircraft, listed, and its type asked for.
void addReportedAircraft(const PositionReport& report)
{
    std::unique_ptr<RemoteAircraft> created;
    try {
        created = std::make_unique<RemoteAircraft>();
    } catch (const std::bad_alloc&) {
        ShowOutOfMemory();
        return;
    }
    created->CreateReportedAircraft(report.callsign.text(), report.position, report.attitude);
    if (trafficList().AddOrMerge(std::move(created)) != nullptr)
        sendCV(report.callsign, {"PIR"});
}

} // namespace

TrafficList::~TrafficList() = default;

int TrafficList::Count() const
{
    Lock lock(lock_);
    return count_;
}

RemoteAircraft* TrafficList::At(int index) const
{
    Lock lock(lock_);
    return index >= 0 && index < count_ ? slots_[index].get() : nullptr;
}

const char* TrafficList::CallsignAt(int index) const
{
    const RemoteAircraft* aircraft = At(index);
    return aircraft != nullptr ? aircraft->callsign : "";
}

RemoteAircraft* TrafficList::FindByCallsign(const char* callsign) const
{
    if (callsign == nullptr)
        return nullptr;
    Lock lock(lock_);
    const auto found = byCallsign_.find(callsign);
    return found != byCallsign_.end() ? found->second : nullptr;
}

RemoteAircraft* TrafficList::AddOrMerge(std::unique_ptr<RemoteAircraft> aircraft)
{
    if (!aircraft)
        return nullptr;
    {
        Lock lock(lock_);
        if (RemoteAircraft* listed = FindByCallsign(aircraft->callsign)) {
            listed->position = aircraft->position;
            listed->orientation = aircraft->orientation;
            return listed;
        }
        if (count_ < kSlotCount) {
            RemoteAircraft* added = aircraft.get();
            byCallsign_.emplace(added->callsign, added);
            slots_[count_++] = std::move(aircraft);
            notifyPilotsChanged(*this);
            return added;
        }
    }
    listFull.count(aircraft->callsign);
    return nullptr;
}

void TrafficList::removeServerPilot(RemoteAircraft* aircraft)
{
    for (int index = count_ - 1; index >= 0; --index) {
        if (slots_[index].get() != aircraft)
            continue;
        if (aircraft->peerId != kNoPeerId)
            return;
        byCallsign_.erase(aircraft->callsign);
        std::move(slots_ + index + 1, slots_ + count_, slots_ + index);
        slots_[--count_].reset();
        return;
    }
}

void TrafficList::RemoveAircraft(RemoteAircraft* aircraft)
{
    if (aircraft == nullptr)
        return;
    Lock lock(lock_);
    removeServerPilot(aircraft);
    notifyPilotsChanged(*this);
}

void TrafficList::RemoveAllAircraft(bool exitMode)
{
    Lock lock(lock_);
    int kept = 0;
    for (int i = 0; i < count_; ++i) {
        if (exitMode || slots_[i]->peerId == kNoPeerId) {
            byCallsign_.erase(slots_[i]->callsign);
            slots_[i].reset();
        } else {
            slots_[kept++] = std::move(slots_[i]);
        }
    }
    count_ = kept;
    notifyPilotsChanged(*this);
}

void TrafficList::ExpireSilentAircraft()
{
    // One walk under the lock, so that a change made meanwhile by a peer
    // session's thread cannot make it count a slot twice; the lines are
    // printed after it, each just before its removal.
    std::vector<std::pair<RemoteAircraft*, std::string>> silent;
    {
        Lock lock(lock_);
        for (int i = count_ - 1; i >= 0; --i) {
            RemoteAircraft* aircraft = slots_[i].get();
            if (--aircraft->lifeCount >= 0)
                continue;
            aircraft->lifeCount = 0;
            if (aircraft->peerId == kNoPeerId)
                silent.emplace_back(aircraft, aircraft->callsign);
        }
    }
    for (const auto& [aircraft, callsign] : silent) {
        ConsolePrint("Removing acft: %s (not responding)", callsign.c_str());
        // A peer session's thread may have removed it meanwhile.
        Lock lock(lock_);
        removeServerPilot(aircraft);
    }
    // A pass that removed no one changes nothing the windows show.
    if (silent.empty())
        return;
    Lock lock(lock_);
    notifyPilotsChanged(*this);
}

void RemoveAllAircraft(bool exitMode)
{
    trafficList().RemoveAllAircraft(exitMode);
}

void handleAT(const PacketRecord& packet)
{
    try {
        PositionReport report;
        if (!readPositionReport(packet, report) || !placesSomewhere(report.position))
            return;
        ListedCallsign cut;
        const char* listed = listedCallsign(report.callsign, cut);
        if (!applyToListed(report, listed))
            addReportedAircraft(report);
    } catch (...) {
        ConsolePrint("****> handleAT - Corvane: Exception caught.");
    }
}

void handleCV(const PacketRecord& packet)
{
    try {
        Fields f(packet.body());
        const String sender = f.next();
        const String recipient = f.next();
        const String kind = f.next();
        if (!addressedToMe(recipient))
            return;
        const char* k = kind.text();
        if (std::strcmp(k, "PIR") == 0) {
            const AircraftChoice& choice = aircraftChoice();
            const char engine[2] = {EngineClassDigit(), '\0'};
            sendCV(sender, {"PI", "X", "0", engine, AircraftModelChosen() ? choice.cslType : "C172"});
        } else if (std::strcmp(k, "PI") == 0) {
            handleMultiplayerType(sender, f);
        } else if (std::strcmp(k, "VIR") == 0) {
            sendCV(sender, {"VI", "31"});
        }
    } catch (...) {
        ConsolePrint("*****> handleCV - Corvane: Exception caught. Notify author.");
    }
}

void handleDP(const PacketRecord& packet)
{
    try {
        Fields f(packet.body());
        ListedCallsign cut;
        const String callsign = listedCallsign(f.next(), cut);
        TrafficList& list = trafficList();
        const bool removed = list.WithAircraft(callsign.text(), [&](RemoteAircraft* aircraft) {
            if (aircraft == nullptr || aircraft->peerId != kNoPeerId)
                return false;
            list.RemoveAircraft(aircraft);
            return true;
        });
        if (removed)
            ConsolePrint("Removing acft: %s (left the network)", callsign.text());
    } catch (...) {
        ConsolePrint("****> handleDP - Corvane: Exception caught.");
    }
}
