/*
 * Carries what the transport's threads learn about the other members over to their aircraft in the
 * traffic list. RecordState, RecordInfoChange and MarkDestroyed only store data and raise flags in
 * a member's slot; DLLIdleWhatsNewAt acts on them later. Add seats a member and takes over an
 * aircraft already listed under its callsign; otherwise CreateNewPlayerAircraft makes one. The
 * slot index doubles as the aircraft's peer id, which shows whether a traffic entry still belongs
 * to the member. The peer lock is recursive, since these steps call one another while holding it.
 */
#include "peer/cdp_player_list.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "core/console.h"
#include "peer/peer_session.h"
#include "peer/session_window.h"
#include "traffic/aircraft_choice.h"
#include "traffic/traffic_list.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// The position's three values, advanced along the line through the last
// two applied messages to the member's present moment.
void advance(host::Position& working, const PeerStateRecord& incoming, const PeerStateRecord& previous,
             std::uint32_t memberNow)
{
    const std::uint32_t dt = incoming.tick - previous.tick;
    // Messages are accepted only with a later tick, so dt is never 0; a
    // zero would make the line undefined.
    if (dt == 0)
        return;
    // The signed difference lets a present moment before the previous message count as negative
    // time. With ticks 1000 and 1100, latitudes 10 and 20 and a present moment of 1120, elapsed is
    // 120 and the result 10 + 10 / 100 * 120 = 22.
    const double elapsed = static_cast<std::int32_t>(memberNow - previous.tick);
    double* out[] = {&working.lat, &working.lon, &working.alt};
    const double from[] = {previous.position.lat, previous.position.lon, previous.position.alt};
    const double to[] = {incoming.position.lat, incoming.position.lon, incoming.position.alt};
    for (int i = 0; i < 3; ++i)
        *out[i] = from[i] + (to[i] - from[i]) / dt * elapsed;
}

// Whether a message with `tick` is newer than the one waiting, or else the
// one last applied. Ticks wrap after 49.7 days, so they are compared by
// their difference.
bool isNewer(const PeerPlayer& player, std::uint32_t tick)
{
    if (!player.newState && !player.applied)
        return true;
    // A waiting message sets the mark, so a late older one can't overwrite it. If the latest tick
    // is 0xFFFFFFF0 and the new one 0x10, the difference is 32 and the message counts as newer; an
    // equal tick gives 0 and is refused.
    const std::uint32_t latest = player.newState ? player.incoming.tick : player.previous.tick;
    return static_cast<std::int32_t>(tick - latest) > 0;
}

} // namespace

std::string ModelFileOf(const PeerPlayerData& data)
{
    // Without a NUL in the 24 bytes, building the string would read on into the position behind
    // them.
    const void* end = std::memchr(data.modelFile, '\0', sizeof data.modelFile);
    if (end == nullptr)
        return "";
    return data.modelFile;
}

std::string NarrowText(const std::u16string& text, std::size_t chars)
{
    std::string narrow;
    for (char16_t unit : text) {
        if (unit == 0 || narrow.size() >= chars)
            break;
        narrow += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    return narrow;
}

std::u16string WidenText(const std::string& text, std::size_t chars)
{
    std::u16string wide;
    for (char c : text) {
        if (wide.size() >= chars)
            break;
        // Going through unsigned char keeps bytes from 0x80 up positive: 0xE9 becomes U+00E9,
        // where a signed char would be extended to 0xFFE9.
        wide += static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    return wide;
}

std::uint32_t PeerTickCount()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

CDPPlayerList::~CDPPlayerList()
{
    // The aircraft live in the traffic list, so freeing the slots alone would leave them listed
    // there.
    RemoveAll();
}

PeerPlayer* CDPPlayerList::at(int slot) const
{
    if (slot < 0 || slot >= kMaxPeerPlayers)
        return nullptr;
    return slots_[slot].get();
}

PeerPlayer* CDPPlayerList::First() const
{
    for (const auto& player : slots_)
        if (player)
            return player.get();
    return nullptr;
}

int CDPPlayerList::Add(std::unique_ptr<PeerPlayerRecord> record, const std::string& address, bool host)
{
    Lock lock(peerLock());
    if (!record)
        return -1;
    int slot = 0;
    while (slot < kMaxPeerPlayers && slots_[slot])
        ++slot;
    if (slot == kMaxPeerPlayers)
        return -1;
    auto player = std::make_unique<PeerPlayer>();
    // The cut name, not the record's full one, is the key by which the aircraft is looked up.
    player->name = NarrowText(record->name, kPeerNameChars);
    player->record = std::move(record);
    player->address = address.substr(0, 127);
    player->host = host;
    PeerPlayer& added = *player;
    slots_[slot] = std::move(player);
    ++count_;
    // A callsign already shown (a server pilot) becomes this member's.
    added.hasAircraft = trafficList().WithAircraft(added.name.c_str(), [slot](RemoteAircraft* aircraft) {
        if (aircraft == nullptr)
            return false;
        aircraft->SetPeerId(slot);
        return true;
    });
    if (!added.hasAircraft)
        newPlayersPending = true;
    RefreshPlayers();
    return slot;
}

bool CDPPlayerList::createAircraft(PeerPlayer& player, int slot)
{
    char model[sizeof(PeerPlayerData::modelFile)] = "";
    const std::string file = ModelFileOf(player.record->data);
    std::strncpy(model, file.c_str(), sizeof model - 1);
    MapPeerModel(model, static_cast<int>(sizeof model));
    auto aircraft = std::make_unique<RemoteAircraft>();
    aircraft->CreatePeerAircraft(player.name.c_str(), model, player.record->data.position);
    // A callsign listed already keeps its entry, which this member takes.
    RemoteAircraft* listed = trafficList().AddOrMerge(std::move(aircraft));
    if (listed == nullptr)
        return false;
    listed->SetPeerId(slot);
    player.hasAircraft = true;
    return true;
}

void CDPPlayerList::dropAircraft(PeerPlayer& player, int slot)
{
    if (!player.hasAircraft)
        return;
    player.hasAircraft = false;
    trafficList().WithAircraft(player.name.c_str(), [slot](RemoteAircraft* aircraft) {
        // Another member with the same callsign may have taken the entry over since; its id then
        // differs and the aircraft stays with that member.
        if (aircraft == nullptr || aircraft->peerId != slot)
            return;
        aircraft->SetPeerId(kNoPeerId);
        trafficList().RemoveAircraft(aircraft);
    });
}

void CDPPlayerList::CreateNewPlayerAircraft()
{
    Lock lock(peerLock());
    for (int slot = 0; slot < kMaxPeerPlayers; ++slot) {
        PeerPlayer* player = slots_[slot].get();
        if (player == nullptr || player->hasAircraft)
            continue;
        if (!createAircraft(*player, slot))
            continue;
        ConsolePrint("MESH : Pilot %s joined the session", player->name.c_str());
        PlayMyAttention();
    }
    newPlayersPending = false;
}

void CDPPlayerList::ChangeAircraft(PeerPlayer& player, int slot)
{
    // The old entry has to go first: AddOrMerge would keep it for the same callsign and the new
    // model would be lost. If creation then fails, the member is left without an aircraft and
    // hasAircraft stays false.
    dropAircraft(player, slot);
    if (!createAircraft(player, slot))
        return;
    ConsolePrint("MESH : Pilot %s changed his aircraft", player.name.c_str());
    PlayAttention();
}

// Places the member where it should be now, not where it was when it sent. clockOffset turns local
// ticks into the member's: a first message with tick 5000 arriving at 20000 gives 15000, and one
// with tick 5100 arriving at 20130 then has a lag of 30.
void CDPPlayerList::applyState(PeerPlayer& player, int slot, std::uint32_t now)
{
    PeerStateRecord working = player.incoming;
    const PeerStateRecord& incoming = player.incoming;
    // The member's clock is compared with the moment its message arrived, not
    // with this frame: the wait for the frame (up to one frame) would
    // otherwise stay in the offset and every drawn position would trail.
    const std::uint32_t waited = std::min<std::uint32_t>(PeerTickCount() - player.arrival, kLongestWait);
    const std::uint32_t arrived = now - waited;
    if (player.clockAligned) {
        const auto lag = static_cast<std::int32_t>(arrived - incoming.tick - player.clockOffset);
        advance(working.position, incoming, player.previous, now - player.clockOffset);
        // The ring holds the last 20 lags and lagSum their total, so the lag being replaced is
        // subtracted first. A total beyond 1500 either way, an average of 75 ms, realigns the
        // clock; the position computed above still used the old offset.
        player.lagSum -= player.lags[player.lagPosition];
        player.lags[player.lagPosition] = lag;
        player.lagSum += lag;
        player.lagPosition = (player.lagPosition + 1) % PeerPlayer::kLagSamples;
        if (std::llabs(player.lagSum) > kLagLimit) {
            std::memset(player.lags, 0, sizeof player.lags);
            player.lagSum = 0;
            player.clockOffset = arrived - incoming.tick;
        }
    } else {
        player.clockOffset = arrived - incoming.tick;
        player.clockAligned = true;
    }
    trafficList().WithAircraft(player.name.c_str(), [&](RemoteAircraft* aircraft) {
        if (aircraft != nullptr && aircraft->peerId == slot)
            aircraft->ApplyPeerState(working);
    });
    // The message is kept as received, not as the advanced copy, so the next line runs between
    // positions the member reported.
    player.previous = player.incoming;
    player.applied = true;
}

void CDPPlayerList::DLLIdleWhatsNew()
{
    DLLIdleWhatsNewAt(PeerTickCount());
}

void CDPPlayerList::DLLIdleWhatsNewAt(std::uint32_t now)
{
    Lock lock(peerLock());
    for (int slot = 0; slot < kMaxPeerPlayers; ++slot) {
        PeerPlayer* player = slots_[slot].get();
        if (player == nullptr)
            continue;
        // A member gets one step per call: a waiting state comes before changed information, and
        // that before removal. Flags passed over stay set for a later call.
        if (player->newState) {
            if (player->hasAircraft)
                applyState(*player, slot, now);
            // Cleared even without an aircraft: such a state is dropped, and the clock is aligned
            // with the first one applied.
            player->newState = false;
        } else if (player->infoChanged) {
            ChangeAircraft(*player, slot);
            player->infoChanged = false;
        } else if (player->destroyed) {
            Remove(slot);
        }
    }
}

void CDPPlayerList::RecordState(int slot, const std::uint8_t* data, std::size_t size)
{
    Lock lock(peerLock());
    PeerPlayer* player = at(slot);
    // The first four bytes are the tick, so a shorter message can't be ordered; one longer than
    // the record would overrun it.
    if (player == nullptr || data == nullptr || size < 4 || size > sizeof(PeerStateRecord))
        return;
    std::uint32_t tick = 0;
    std::memcpy(&tick, data, sizeof tick);
    if (!isNewer(*player, tick))
        return;
    // A shorter message leaves the rest of the record as it was.
    std::memcpy(&player->incoming, data, size);
    player->arrival = PeerTickCount();
    player->newState = true;
}

void CDPPlayerList::RecordInfoChange(int slot, const PeerPlayerData& data)
{
    Lock lock(peerLock());
    PeerPlayer* player = at(slot);
    if (player == nullptr)
        return;
    player->record->data = data;
    player->infoChanged = true;
}

void CDPPlayerList::MarkDestroyed(int slot)
{
    Lock lock(peerLock());
    // The removal waits for DLLIdleWhatsNewAt, so the aircraft isn't touched here.
    if (PeerPlayer* player = at(slot))
        player->destroyed = true;
}

void CDPPlayerList::Remove(int slot)
{
    Lock lock(peerLock());
    try {
        PeerPlayer* player = at(slot);
        if (player != nullptr) {
            --count_;
            ConsolePrint("MESH : Pilot %s QUIT the session", player->name.c_str());
            dropAircraft(*player, slot);
            slots_[slot].reset();
        }
        RefreshPlayers();
    } catch (...) {
        ConsolePrint("MESH : EXCEPTION caught in CDPPlayerList::Remove( )");
    }
}

void CDPPlayerList::RemoveAll()
{
    Lock lock(peerLock());
    for (int slot = 0; slot < kMaxPeerPlayers; ++slot) {
        if (!slots_[slot])
            continue;
        dropAircraft(*slots_[slot], slot);
        slots_[slot].reset();
    }
    count_ = 0;
    ClearPlayers();
}
