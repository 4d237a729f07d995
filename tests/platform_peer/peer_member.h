// One member of a test session: a real peer object on its own loopback
// address with a handler that records what the transport reports.
#pragma once

#include "platform/peer/peer.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace peer_test {

using namespace platform::peer;

struct FoundHost {
    Guid instance;
    std::string name;
    std::string address; // "ip:port" of the sender
};

struct Events {
    PlayerId self = 0;
    std::map<PlayerId, std::string> players; // others, by the name they published
    std::vector<PlayerId> destroyed;
    std::map<PlayerId, std::uint32_t> destroyReasons;
    std::vector<PlayerId> migrations;
    std::vector<HRESULT> connects;
    std::vector<FoundHost> found;
    std::vector<HRESULT> searchEnds;
    std::map<PlayerId, std::vector<std::vector<std::uint8_t>>> received;
    std::map<PlayerId, int> infoChanges;
    int contextMismatches = 0; // a message arrived with another player's context
    int terminations = 0;
};

class Member {
  public:
    Member(std::string ip, std::string callsign);
    ~Member();

    HRESULT host();
    HRESULT join(const std::string& hostIp);
    HRESULT search(const std::string& hostIp, AsyncHandle* handle);
    HRESULT sendState(const std::vector<std::uint8_t>& bytes);

    // Waits (generously) until the recorded events satisfy done.
    bool waitFor(const std::function<bool(const Events&)>& done,
                 std::chrono::seconds deadline = std::chrono::seconds(15));
    Events events() const;

    const std::string ip;
    const std::string callsign;
    Peer peer;

  private:
    HRESULT onMessage(MessageId id, void* message);
    std::string nameOf(PlayerId id) const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Events events_;
};

// Loopback address `index` of this test process's own: a session of one
// test run never meets another run's on the fixed ports.
std::string ownAddress(int index);

Address deviceAddress(std::uint32_t port);
Address hostAddress(const std::string& ip);
ApplicationDesc searchDesc();
// A context value that names its player, to check contexts come back right.
void* contextFor(PlayerId id);

} // namespace peer_test
