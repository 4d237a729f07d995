/*
 * Runs this computer's side of a peer session: hosting, searching, joining, leaving and sending
 * its own position. Init must come first, since hosting, searching and connecting give up without
 * a transport. Searches and connection attempts report back through HandleMessage on the
 * transport's threads, which stores arrivals in the player list and the list of found sessions
 * under the peer lock. Disconnect closes the transport before it clears those lists and then makes
 * a fresh one, so another session can begin without a new Init.
 */
#include "peer/cdplay_session.h"

#include <algorithm>
#include <cstring>

#include "core/console.h"
#include "core/host.h"
#include "core/options.h"
#include "core/settings.h"
#include "core/windows.h"
#include "peer/peer_session.h"
#include "peer/peer_voice.h"
#include "peer/session_window.h"
#include "traffic/aircraft_choice.h"

namespace pp = platform::peer;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr std::size_t kSessionNameChars = 49;
constexpr std::size_t kHostNameChars = 19;
constexpr std::size_t kFoundNameChars = 127;

struct ResultLine {
    HRESULT result;
    const char* line;
};

constexpr ResultLine kHostFailures[] = {
    {pp::E_INVALIDARG, "MESH : FAILED to create host session - INVALID PARAM"},
    {pp::DPNERR_PORTINUSE, "MESH : FAILED to create host session - Port 6073 in use"},
    {pp::DPNERR_INVALIDDEVICEADDRESS, "MESH : FAILED to create host session - INVALID ADDRESS"},
};
constexpr ResultLine kSearchFailures[] = {
    {pp::E_INVALIDARG, "MESH : host session query FAILED, DPNERR_INVALIDPARAM"},
    {pp::DPNERR_ENUMQUERYTOOLARGE, "MESH : host session query FAILED, DPNERR_ENUMQUERYTOOLARGE"},
    {pp::DPNERR_INVALIDDEVICEADDRESS, "MESH : host session query FAILED, DPNERR_INVALIDDEVICEADDRESS"},
    {pp::DPNERR_INVALIDFLAGS, "MESH : host session query FAILED, DPNERR_INVALIDFLAGS"},
    {pp::DPNERR_INVALIDHOSTADDRESS, "MESH : host session query FAILED, DPNERR_INVALIDHOSTADDRESS"},
};
constexpr ResultLine kSendFailures[] = {
    {pp::E_INVALIDARG, "g_pDP->SendTo(), DPNERR_INVALIDPARAM"},
    {pp::DPNERR_CONNECTIONLOST, "g_pDP->SendTo(), DPNERR_CONNECTIONLOST"},
    {pp::DPNERR_INVALIDFLAGS, "g_pDP->SendTo(), DPNERR_INVALIDFLAGS"},
    {pp::DPNERR_INVALIDPLAYER, "g_pDP->SendTo(), DPNERR_INVALIDPLAYER"},
};

// Prints the line of a listed failure. Success and codes outside the table print nothing, so a
// result may be passed in untested.
template <std::size_t N> void printResult(const ResultLine (&table)[N], HRESULT result)
{
    for (const ResultLine& row : table)
        if (row.result == result) {
            ConsolePrint(row.line);
            return;
        }
}

// The NAT resolver user string: the setting's value, its default the one
// every copy of the program shares.
std::u16string natUserString()
{
    // The default is narrowed once, on the first call. The device address and the answer to a
    // resolver query both get their string here, so they follow the same setting.
    static const std::string builtIn = NarrowText(pp::kNatResolverUserString, kNatUserStringSize - 1);
    char text[kNatUserStringSize] = "";
    ReadSettingString(kNatUserStringKey, text, kNatUserStringSize, builtIn.c_str());
    return WidenText(text, kNatUserStringSize - 1);
}

pp::ApplicationDesc applicationDesc()
{
    pp::ApplicationDesc desc;
    desc.size = pp::kApplicationDescSize;
    desc.guidApplication = pp::kApplicationGuid;
    return desc;
}

// The slot a player context carries; -1 for none.
int slotOf(void* context)
{
    // Contexts hold the slot plus one, so a null context, as a member without a slot has, gives
    // -1, which the player list ignores. Slot 0 travels as 1.
    return static_cast<int>(reinterpret_cast<std::intptr_t>(context)) - 1;
}
void* contextOf(int slot)
{
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(slot) + 1);
}

// Fewer than 48 bytes leave the rest at its defaults and more are cut off: 24 bytes bring a model
// file and leave the position at its default.
PeerPlayerData playerDataOf(const pp::PlayerInfo& info)
{
    PeerPlayerData data;
    // A member may publish no data at all.
    if (!info.data.empty())
        std::memcpy(&data, info.data.data(), std::min(info.data.size(), sizeof data));
    return data;
}

} // namespace

bool AddressText(const pp::Address& address, std::string& text)
{
    const auto host = address.string(pp::DPNA_KEY_HOSTNAME);
    const auto port = address.dword(pp::DPNA_KEY_PORT);
    if (!host || !port)
        return false;
    text = NarrowText(*host, 255) + ":" + std::to_string(*port);
    return true;
}

CDPlaySession::CDPlaySession(const char* callsign, std::string localAddress)
    : localAddress_(std::move(localAddress))
{
    localName = callsign != nullptr ? callsign : "";
    localNameWide = WidenText(localName, pp::kMaxNameChars);
    idleTimers().peerSendInterval = rate * 0.001f;
}

// The voice goes before the transport because it was given a plain pointer to it. The peer lock
// isn't taken here: HandleMessage takes it on the transport's threads, and a Close waiting for
// such a handler would then never return.
CDPlaySession::~CDPlaySession()
{
    if (peer_)
        peer_->CancelAsyncOperation(0, pp::DPNCANCEL_ALL_OPERATIONS);
    if (natResolver_)
        natResolver_->Close();
    voice_.reset();
    if (peer_)
        peer_->Close();
    // Only now: until Close returns, a message still arriving (a host
    // migration, a connect result) writes these on the transport's worker.
    connectHandle_ = searchHandle_ = 0;
    searching = inSession = hosting = false;
    peer_.reset();
    natResolver_.reset();
}

// The handler captures this object by its address, so the object must stay in place until the
// transport is closed.
HRESULT CDPlaySession::makeTransport()
{
    peer_ = std::make_unique<pp::Peer>(localAddress_);
    return peer_->Initialize([this](pp::MessageId id, void* message) { return HandleMessage(id, message); },
                             pp::DPNINITIALIZE_DISABLEPARAMVAL);
}

HRESULT CDPlaySession::Init(bool voice)
{
    if (peer_)
        peer_->Close();
    peer_.reset();
    voiceEnabled = voice;
    const HRESULT hr = makeTransport();
    if (pp::Failed(hr))
        return hr;
    // The resolver is optional: if it can't start, natEnabled is turned off and the result stays
    // that of the transport. One that already exists is kept.
    if (natEnabled && !natResolver_ && pp::Failed(StartNatResolver()))
        natEnabled = false;
    return hr;
}

HRESULT CDPlaySession::StartNatResolver()
{
    if (natResolver_)
        natResolver_->Close();
    natResolver_ = std::make_unique<pp::NatResolver>(localAddress_);
    HRESULT hr = natResolver_->Initialize(
        [this](pp::MessageId id, void* message) { return HandleMessage(id, message); },
        pp::DPNINITIALIZE_DISABLEPARAMVAL);
    if (pp::Succeeded(hr))
        hr = natResolver_->Start(nullptr, 0, 0);
    std::uint32_t count = 0;
    // The first call passes no buffer, to learn the count. DPNERR_BUFFERTOOSMALL is therefore the
    // expected answer when there are addresses, and the second call fetches them.
    if (pp::Succeeded(hr))
        hr = natResolver_->GetAddresses(nullptr, &count, 0);
    if (hr == pp::DPNERR_BUFFERTOOSMALL) {
        std::vector<pp::Address> addresses(count);
        hr = natResolver_->GetAddresses(addresses.data(), &count, 0);
        for (std::uint32_t i = 0; pp::Succeeded(hr) && i < count; ++i) {
            std::string text;
            // An address without host or port is skipped; the others are joined as
            // "host:port,host:port" for the device address.
            if (!AddressText(addresses[i], text))
                continue;
            if (!natResolverList.empty())
                natResolverList += u",";
            natResolverList += WidenText(text, text.size());
        }
    }
    if (pp::Failed(hr))
        natResolver_.reset();
    return hr;
}

HRESULT CDPlaySession::buildDeviceAddress(std::uint32_t port)
{
    // Starting from an empty address keeps parts of an earlier call out. Each step below runs only
    // if the one before succeeded, so the result is the first failure.
    deviceAddress_ = pp::Address();
    HRESULT hr = deviceAddress_.SetSP(pp::CLSID_DP8SP_TCPIP);
    if (natEnabled && pp::Succeeded(hr)) {
        if (!natResolverList.empty())
            hr = deviceAddress_.addString(pp::DPNA_KEY_NAT_RESOLVER, natResolverList);
        if (pp::Succeeded(hr))
            hr = deviceAddress_.addString(pp::DPNA_KEY_NAT_RESOLVER_USER_STRING, natUserString());
    }
    if (pp::Succeeded(hr))
        hr = deviceAddress_.addDword(pp::DPNA_KEY_TRAVERSALMODE, pp::DPNA_TRAVERSALMODE_PORTRECOMMENDED);
    if (pp::Succeeded(hr))
        hr = deviceAddress_.addDword(pp::DPNA_KEY_PORT, port);
    return hr;
}

void CDPlaySession::buildRemoteAddress(const std::string& host)
{
    remoteAddress_ = pp::Address();
    remoteAddress_.SetSP(pp::CLSID_DP8SP_TCPIP);
    remoteAddress_.addDword(pp::DPNA_KEY_TRAVERSALMODE, pp::DPNA_TRAVERSALMODE_PORTRECOMMENDED);
    remoteAddress_.addDword(pp::DPNA_KEY_PORT, pp::kHostPort);
    // With no host typed the host name is left out, and a DirectPlay search then goes out as a
    // broadcast on the local network.
    if (!host.empty())
        remoteAddress_.addString(pp::DPNA_KEY_HOSTNAME, WidenText(host, kHostNameChars));
}

void CDPlaySession::startVoice(bool asHost)
{
    voice_.reset();
    if (!peer_)
        return;
    voice_ = std::make_unique<PeerVoice>(peer_.get());
    voice_->SetSending(PeerVoiceActivation());
    voice_->Start(asHost);
}

HRESULT CDPlaySession::UpdatePeerInfo()
{
    if (!peer_)
        return pp::DPNERR_UNINITIALIZED;
    host::ObjectRef user{};
    HostGetUserObject(&user);
    PeerPlayerData data;
    HostGetObjectPosition(&user, &data.position);
    const std::string model = std::string(aircraftChoice().peerModel) + ".cvx";
    // The buffer starts zeroed and at most 23 characters are copied, so the text ends with a NUL,
    // which ModelFileOf requires at the other end; longer names are cut.
    std::strncpy(data.modelFile, model.c_str(), sizeof data.modelFile - 1);
    playerInfo.size = pp::kPlayerInfoSize;
    playerInfo.infoFlags = pp::DPNINFO_NAME | pp::DPNINFO_DATA;
    playerInfo.name = localNameWide;
    // The struct's bytes go out as they lie in memory, so its 48-byte layout is part of what
    // members must agree on.
    playerInfo.data.assign(reinterpret_cast<const std::uint8_t*>(&data),
                           reinterpret_cast<const std::uint8_t*>(&data) + sizeof data);
    playerInfo.playerFlags = 0;
    return peer_->SetPeerInfo(playerInfo, pp::DPNSETPEERINFO_SYNC);
}

void CDPlaySession::StartHosting()
{
    // The player information is set before the session exists, so members can read name and model
    // as soon as they see this player.
    if (!peer_ || pp::Failed(UpdatePeerInfo()) || pp::Failed(buildDeviceAddress(pp::kHostPort)))
        return;
    pp::ApplicationDesc desc = applicationDesc();
    desc.flags = pp::kHostSessionFlags;
    desc.maxPlayers = pp::kMaxPlayers;
    desc.sessionName = WidenText(localName + "_Fly!2", kSessionNameChars);
    const HRESULT hr = peer_->Host(desc, deviceAddress_, nullptr, 0);
    if (pp::Failed(hr)) {
        printResult(kHostFailures, hr);
        return;
    }
    hosting = true;
    inSession = true;
    SetStatus("* Hosting *");
    if (voiceEnabled)
        startVoice(true);
    ConsolePrint("MESH : host session created on YOUR COMPUTER, players can connect the session !");
}

HRESULT CDPlaySession::SearchSessions()
{
    Lock lock(peerLock());
    // A second request during a search succeeds without starting another, which would overwrite
    // the handle CancelSearch needs.
    if (searching)
        return pp::S_OK;
    if (!peer_)
        return pp::DPNERR_UNINITIALIZED;
    if (FoundSessions != nullptr)
        FoundSessions->sessions.clear();
    const pp::ApplicationDesc desc = applicationDesc();
    HRESULT hr = buildDeviceAddress(pp::kDevicePort);
    if (pp::Failed(hr))
        return hr;
    char typed[kLastP2PDirectIpSize] = "";
    HostGetFieldText(kPeerSessionWindow, 'IpEd', typed, kLastP2PDirectIpSize);
    buildRemoteAddress(typed);
    // The count 0xFFFFFFFF repeats the query without end, so searchHandle_ is kept to stop it.
    // Answers arrive in HandleMessage as DPN_MSGID_ENUM_HOSTS_RESPONSE.
    hr = peer_->EnumHosts(desc, &remoteAddress_, deviceAddress_, nullptr, 0, 0xFFFFFFFF, 0, 0, nullptr,
                          &searchHandle_, 0);
    printResult(kSearchFailures, hr);
    if (pp::Succeeded(hr))
        searching = true;
    return hr;
}

void CDPlaySession::CancelSearch()
{
    if (searchHandle_ != 0 && searching && peer_) {
        if (pp::Succeeded(peer_->CancelAsyncOperation(searchHandle_, 0)))
            searchHandle_ = 0;
    }
    searching = false;
}

// The text is first taken as the name of a found session, whose description and sender address are
// then used as received. If none matches, it is taken as a host name and tried on the host port.
void CDPlaySession::ConnectTo(const char* text)
{
    if (!peer_ || text == nullptr)
        return;
    if (pp::Failed(UpdatePeerInfo()) || pp::Failed(buildDeviceAddress(pp::kDevicePort)))
        return;
    const std::u16string wanted = WidenText(text, kFoundNameChars);
    const FoundSession* found = nullptr;
    if (FoundSessions != nullptr)
        for (const auto& session : FoundSessions->sessions)
            if (session->name == wanted)
                found = session.get();
    pp::ApplicationDesc desc = applicationDesc();
    pp::Address host;
    if (found != nullptr) {
        desc = found->description;
        host = found->sender;
    } else {
        host.SetSP(pp::CLSID_DP8SP_TCPIP);
        host.addDword(pp::DPNA_KEY_PORT, pp::kHostPort);
        host.addString(pp::DPNA_KEY_HOSTNAME, WidenText(text, kHostNameChars));
    }
    const HRESULT hr =
        peer_->Connect(desc, host, deviceAddress_, nullptr, 0, nullptr, nullptr, &connectHandle_, 0);
    // Success here only means that the attempt has begun; inSession is set when
    // DPN_MSGID_CONNECT_COMPLETE reports a good outcome.
    if (pp::Succeeded(hr))
        SetStatus("* Try Connecting *");
}

void CDPlaySession::endSessionPlayers()
{
    if (g_pDPPlayerList != nullptr)
        g_pDPPlayerList->RemoveAll();
    ClearPlayers();
}

HRESULT CDPlaySession::Disconnect()
{
    if (!inSession && !hosting)
        return pp::S_OK;
    try {
        // The peer lock isn't held from here until Close has returned: a handler waiting for the
        // lock could block a Close that waits for the handler.
        inSession = false;
        if (peer_)
            peer_->CancelAsyncOperation(0, pp::DPNCANCEL_ALL_OPERATIONS);
        connectHandle_ = searchHandle_ = 0;
        searching = false;
        voice_.reset();
        hosting = false;
        // After Close the transport delivers no further message, so the
        // lists below are this thread's alone.
        if (peer_)
            peer_->Close();
        peer_.reset();
        {
            Lock lock(peerLock());
            endSessionPlayers();
            if (FoundSessions != nullptr)
                FoundSessions->sessions.clear();
        }
        ConsolePrint("MESH : Disconnected from current session");
        SetStatus("Disconnected");
        // A closed transport is replaced at once, ready for the next host, search or connect, and
        // the voice choice for it is read again from the check box.
        voiceEnabled = HostGetCheckState(kMainWindow, 'iP2P') != 0;
        const HRESULT hr = makeTransport();
        if (pp::Failed(hr))
            return hr;
        if (natEnabled && !natResolver_ && pp::Failed(StartNatResolver()))
            natEnabled = false;
    } catch (...) {
        ConsolePrint("MESH : EXCEPTION caught in CDPlaySession::Disconnect( )");
    }
    return pp::S_OK;
}

// Starts voice as a client when a connection is made; StartHosting is the one place that starts it
// as host. A false flag only clears inSession.
void CDPlaySession::SetConnected(bool flag)
{
    inSession = flag;
    if (voiceEnabled && flag)
        startVoice(false);
    if (inSession) {
        // A search runs until cancelled; it has no more to find.
        CancelSearch();
        PlayMyAttention();
    }
}

void CDPlaySession::SendPosition()
{
    if (g_pDPPlayerList == nullptr || g_pDPPlayerList->count() <= 0 || !peer_)
        return;
    host::ObjectRef user{};
    HostGetUserObject(&user);
    HostGetObjectVelocity(&user, &positionMessage.velocity);
    HostGetObjectOrientation(&user, &positionMessage.orientation);
    HostGetObjectPosition(&user, &positionMessage.position);
    // Receivers order messages by this tick and advance the position from it, so it is read right
    // after the position.
    positionMessage.tick = PeerTickCount();
    // The group includes this computer, hence DPNSEND_NOLOOPBACK; DPNSEND_NOCOMPLETE asks for no
    // completion message. A message still queued after sendTimeout milliseconds is dropped instead
    // of arriving late.
    const HRESULT hr =
        peer_->SendTo(pp::DPNID_ALL_PLAYERS_GROUP, &positionMessage, sizeof positionMessage, sendTimeout,
                      nullptr, nullptr, pp::DPNSEND_NOCOMPLETE | pp::DPNSEND_NOLOOPBACK);
    printResult(kSendFailures, hr);
    if (!HostIsWindowOpen(kPeerSessionWindow))
        return;
    // The lock keeps the first member from being removed while its id is read. The figure shown is
    // the send queue of that one member.
    Lock lock(peerLock());
    const PeerPlayer* first = g_pDPPlayerList->First();
    std::uint32_t messages = 0, bytes = 0;
    if (first != nullptr && pp::Succeeded(peer_->GetSendQueueInfo(first->record->id, &messages, &bytes, 0)))
        HostSetComponentValue(kPeerSessionWindow, 'paPr', static_cast<int>(messages));
}

void CDPlaySession::SetRate(int milliseconds)
{
    rate = static_cast<std::uint16_t>(milliseconds);
    idleTimers().peerSendInterval = rate * 0.001f;
    // A message may wait 60 percent of the interval: a rate of 200 gives 120 ms. At 10 the product
    // is 6 and is raised to 10. DirectPlay takes 0 as no time limit, which this floor rules out.
    sendTimeout = static_cast<std::uint32_t>(rate * 0.6);
    if (sendTimeout < 10)
        sendTimeout = 10;
}

HRESULT CDPlaySession::fetchPlayerInfo(PeerPlayerId id, pp::PlayerInfo& info) const
{
    std::uint32_t size = 0;
    HRESULT hr;
    // Asking without a buffer yields the size, with DPNERR_BUFFERTOOSMALL as the wanted answer;
    // the question is repeated while the player is still connecting. Any other success brought no
    // usable size and becomes E_FAIL.
    do
        hr = peer_->GetPeerInfo(id, nullptr, &size, 0);
    while (hr == pp::DPNERR_CONNECTING);
    if (hr != pp::DPNERR_BUFFERTOOSMALL)
        return pp::Failed(hr) ? hr : pp::E_FAIL;
    return peer_->GetPeerInfo(id, &info, &size, 0);
}

HRESULT CDPlaySession::onCreatePlayer(pp::MsgCreatePlayer& message)
{
    pp::PlayerInfo info;
    if (!peer_ || pp::Failed(fetchPlayerInfo(message.dpnidPlayer, info)))
        return pp::S_OK;
    // The transport marks this computer; a member may well share its callsign.
    if (info.playerFlags & pp::DPNPLAYER_LOCAL) {
        // This id lets onPeerInfo skip this computer's own changes and the migration message tell
        // whether it became the host.
        localPlayerId = message.dpnidPlayer;
        return pp::S_OK;
    }
    auto record = std::make_unique<PeerPlayerRecord>();
    record->id = message.dpnidPlayer;
    record->name = info.name;
    record->data = playerDataOf(info);
    pp::Address address;
    std::string text;
    if (pp::Succeeded(peer_->GetPeerAddress(message.dpnidPlayer, &address, 0)))
        AddressText(address, text);
    if (g_pDPPlayerList == nullptr)
        return pp::S_OK;
    const int slot =
        g_pDPPlayerList->Add(std::move(record), text, (info.playerFlags & pp::DPNPLAYER_HOST) != 0);
    // The transport hands this context back with the member's later messages, which is how they
    // find the slot. With no free slot it stays unset and those messages are ignored.
    if (slot >= 0)
        message.playerContext = contextOf(slot);
    return pp::S_OK;
}

HRESULT CDPlaySession::onPeerInfo(const pp::MsgPeerInfo& message)
{
    if (message.dpnidPeer == localPlayerId || !peer_ || g_pDPPlayerList == nullptr)
        return pp::S_OK;
    pp::PlayerInfo info;
    if (pp::Succeeded(fetchPlayerInfo(message.dpnidPeer, info)))
        g_pDPPlayerList->RecordInfoChange(slotOf(message.playerContext), playerDataOf(info));
    return pp::S_OK;
}

void CDPlaySession::onEnumResponse(const pp::MsgEnumHostsResponse& message)
{
    if (FoundSessions == nullptr || message.applicationDescription == nullptr ||
        message.senderAddress == nullptr)
        return;
    auto& sessions = FoundSessions->sessions;
    const std::uint64_t answer = ++FoundSessions->answers;
    // A running search gets answers from the same session repeatedly; the instance GUID recognises
    // it, and only its place in the order of answers is renewed.
    for (const auto& session : sessions)
        if (session->description.guidInstance == message.applicationDescription->guidInstance) {
            session->lastAnswer = answer;
            return;
        }
    auto found = std::make_unique<FoundSession>();
    found->description = *message.applicationDescription;
    found->name = message.applicationDescription->sessionName;
    found->sender = *message.senderAddress;
    found->lastAnswer = answer;
    const std::string name = NarrowText(found->name, kFoundNameChars);
    const bool full = sessions.size() >= CFoundSessions::kMaxFoundSessions;
    // A full list gives up the session that has been silent longest: with last answers 7, 12 and
    // 9, the one with 7 goes. The shown list is then rebuilt, because appending a name couldn't
    // take that entry away.
    if (full)
        sessions.erase(std::min_element(sessions.begin(), sessions.end(), [](const auto& a, const auto& b) {
            return a->lastAnswer < b->lastAnswer;
        }));
    sessions.push_back(std::move(found));
    if (full)
        ShowFoundSessions();
    else
        AddFoundSession(name.c_str());
    PlayMyAttention();
}

// Called on the transport's threads. The cases that change shared lists or flags take the peer
// lock themselves, and since it is recursive the player list's methods can take it again.
// Unhandled messages are answered with S_OK.
HRESULT CDPlaySession::HandleMessage(pp::MessageId id, void* message)
{
    if (message == nullptr)
        return pp::S_OK;
    try {
        switch (id) {
        case pp::DPN_MSGID_CONNECT_COMPLETE: {
            Lock lock(peerLock());
            if (static_cast<const pp::MsgConnectComplete*>(message)->hResultCode != pp::S_OK)
                break;
            SetConnected(true);
            ConsolePrint("MESH : Connection to distant HOST SUCCEEDED");
            ShowSearching(false);
            SetStatus("* Connected to Host session *");
            break;
        }
        case pp::DPN_MSGID_ENUM_HOSTS_RESPONSE: {
            Lock lock(peerLock());
            onEnumResponse(*static_cast<const pp::MsgEnumHostsResponse*>(message));
            break;
        }
        case pp::DPN_MSGID_HOST_MIGRATE:
            if (static_cast<const pp::MsgHostMigrate*>(message)->dpnidNewHost == localPlayerId) {
                {
                    Lock lock(peerLock());
                    hosting = true;
                    SetStatus("* Hosting * (migration)");
                }
                ConsolePrint("MESH : You are the new HOST ! (DPN_MSGID_HOST_MIGRATE) ");
            } else {
                ConsolePrint(
                    "MESH : HOST MIGRATION, it's not for you this time ;-) (DPN_MSGID_HOST_MIGRATE) ");
            }
            break;
        case pp::DPN_MSGID_TERMINATE_SESSION: {
            Lock lock(peerLock());
            endSessionPlayers();
            SetConnected(false);
            break;
        }
        case pp::DPN_MSGID_NAT_RESOLVER_QUERY: {
            const auto* query = static_cast<const pp::MsgNatResolverQuery*>(message);
            // S_OK accepts the query of another computer; a different or absent user string is
            // refused with E_FAIL.
            return query->userString != nullptr && natUserString() == query->userString ? pp::S_OK
                                                                                        : pp::E_FAIL;
        }
        case pp::DPN_MSGID_CREATE_PLAYER: {
            Lock lock(peerLock());
            return onCreatePlayer(*static_cast<pp::MsgCreatePlayer*>(message));
        }
        case pp::DPN_MSGID_DESTROY_PLAYER: {
            Lock lock(peerLock());
            if (g_pDPPlayerList != nullptr)
                g_pDPPlayerList->MarkDestroyed(
                    slotOf(static_cast<pp::MsgDestroyPlayer*>(message)->playerContext));
            break;
        }
        case pp::DPN_MSGID_PEER_INFO: {
            Lock lock(peerLock());
            return onPeerInfo(*static_cast<const pp::MsgPeerInfo*>(message));
        }
        case pp::DPN_MSGID_RECEIVE: {
            const auto* received = static_cast<const pp::MsgReceive*>(message);
            Lock lock(peerLock());
            // RecordState copies the bytes under the lock, so the transport's buffer isn't needed
            // once this message is answered.
            if (g_pDPPlayerList != nullptr)
                g_pDPPlayerList->RecordState(slotOf(received->playerContext), received->data, received->size);
            break;
        }
        default: break;
        }
    } catch (const std::bad_alloc&) {
        // An arrival that cannot be recorded is dropped.
    }
    return pp::S_OK;
}
