#include "peer_member.h"

#include "platform/peer/address.h"
#include "support/server_socket.h"

#include <gtest/gtest.h>

namespace peer_test {

std::string ownAddress(int index)
{
    return corvane_test::OwnLoopbackAddress(index);
}

Address deviceAddress(std::uint32_t port)
{
    Address a;
    a.SetSP(CLSID_DP8SP_TCPIP);
    a.addDword(DPNA_KEY_TRAVERSALMODE, DPNA_TRAVERSALMODE_PORTRECOMMENDED);
    a.addDword(DPNA_KEY_PORT, port);
    return a;
}

Address hostAddress(const std::string& ip)
{
    Address a = deviceAddress(kHostPort);
    a.addString(DPNA_KEY_HOSTNAME, Widen(ip));
    return a;
}

ApplicationDesc searchDesc()
{
    ApplicationDesc desc;
    desc.guidApplication = kApplicationGuid;
    return desc;
}

void* contextFor(PlayerId id)
{
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x1000 + id));
}

Member::Member(std::string ipText, std::string name)
    : ip(std::move(ipText)), callsign(std::move(name)), peer(ip)
{
    EXPECT_EQ(peer.Initialize([this](MessageId id, void* m) { return onMessage(id, m); },
                              DPNINITIALIZE_DISABLEPARAMVAL),
              S_OK);
    PlayerInfo info;
    info.infoFlags = DPNINFO_NAME | DPNINFO_DATA;
    info.name = Widen(callsign);
    info.data.assign(48, 0);
    std::copy(callsign.begin(), callsign.end(), info.data.begin());
    EXPECT_EQ(peer.SetPeerInfo(info, DPNSETPEERINFO_SYNC), S_OK);
}

Member::~Member()
{
    peer.Close();
}

HRESULT Member::host()
{
    ApplicationDesc desc = searchDesc();
    desc.flags = kHostSessionFlags;
    desc.maxPlayers = kMaxPlayers;
    desc.sessionName = Widen(callsign + "_Fly!2");
    return peer.Host(desc, deviceAddress(kHostPort));
}

HRESULT Member::join(const std::string& hostIp)
{
    AsyncHandle handle = 0;
    return peer.Connect(searchDesc(), hostAddress(hostIp), deviceAddress(kDevicePort), nullptr, 0, nullptr,
                        nullptr, &handle, 0);
}

HRESULT Member::search(const std::string& hostIp, AsyncHandle* handle)
{
    const Address target = hostIp.empty() ? deviceAddress(kHostPort) : hostAddress(hostIp);
    return peer.EnumHosts(searchDesc(), &target, deviceAddress(kDevicePort), nullptr, 0, 0xFFFFFFFF, 200, 0,
                          nullptr, handle, 0);
}

HRESULT Member::sendState(const std::vector<std::uint8_t>& bytes)
{
    return peer.SendTo(DPNID_ALL_PLAYERS_GROUP, bytes.data(), static_cast<std::uint32_t>(bytes.size()), 60,
                       nullptr, nullptr, DPNSEND_NOCOMPLETE | DPNSEND_NOLOOPBACK);
}

bool Member::waitFor(const std::function<bool(const Events&)>& done, std::chrono::seconds deadline)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return done(events_); });
}

Events Member::events() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

std::string Member::nameOf(PlayerId id) const
{
    std::uint32_t size = 0;
    if (peer.GetPeerInfo(id, nullptr, &size, 0) != DPNERR_BUFFERTOOSMALL)
        return {};
    PlayerInfo info;
    if (peer.GetPeerInfo(id, &info, &size, 0) != S_OK)
        return {};
    return Narrow(info.name);
}

HRESULT Member::onMessage(MessageId id, void* message)
{
    // Calls back into the peer before taking our lock, as the plug-in does.
    std::string name;
    if (id == DPN_MSGID_CREATE_PLAYER)
        name = nameOf(static_cast<MsgCreatePlayer*>(message)->dpnidPlayer);
    std::lock_guard<std::mutex> lock(mutex_);
    switch (id) {
    case DPN_MSGID_CREATE_PLAYER: {
        auto* m = static_cast<MsgCreatePlayer*>(message);
        m->playerContext = contextFor(m->dpnidPlayer);
        if (name == callsign)
            events_.self = m->dpnidPlayer;
        else
            events_.players[m->dpnidPlayer] = name;
        break;
    }
    case DPN_MSGID_DESTROY_PLAYER: {
        auto* m = static_cast<MsgDestroyPlayer*>(message);
        events_.contextMismatches += m->playerContext != contextFor(m->dpnidPlayer);
        events_.destroyed.push_back(m->dpnidPlayer);
        events_.destroyReasons[m->dpnidPlayer] = m->reason;
        events_.players.erase(m->dpnidPlayer);
        break;
    }
    case DPN_MSGID_HOST_MIGRATE:
        events_.migrations.push_back(static_cast<MsgHostMigrate*>(message)->dpnidNewHost);
        break;
    case DPN_MSGID_CONNECT_COMPLETE:
        events_.connects.push_back(static_cast<MsgConnectComplete*>(message)->hResultCode);
        break;
    case DPN_MSGID_ENUM_HOSTS_RESPONSE: {
        auto* m = static_cast<MsgEnumHostsResponse*>(message);
        const std::string host = Narrow(m->senderAddress->string(DPNA_KEY_HOSTNAME).value_or(u""));
        const std::uint32_t port = m->senderAddress->dword(DPNA_KEY_PORT).value_or(0);
        events_.found.push_back({m->applicationDescription->guidInstance,
                                 Narrow(m->applicationDescription->sessionName),
                                 host + ":" + std::to_string(port)});
        break;
    }
    case DPN_MSGID_ASYNC_OP_COMPLETE:
        events_.searchEnds.push_back(static_cast<MsgAsyncOpComplete*>(message)->hResultCode);
        break;
    case DPN_MSGID_RECEIVE: {
        auto* m = static_cast<MsgReceive*>(message);
        events_.contextMismatches += m->playerContext != contextFor(m->dpnidSender);
        events_.received[m->dpnidSender].emplace_back(m->data, m->data + m->size);
        break;
    }
    case DPN_MSGID_PEER_INFO: {
        auto* m = static_cast<MsgPeerInfo*>(message);
        events_.infoChanges[m->dpnidPeer]++;
        break;
    }
    case DPN_MSGID_TERMINATE_SESSION: events_.terminations++; break;
    default: break;
    }
    changed_.notify_all();
    return S_OK;
}

} // namespace peer_test
