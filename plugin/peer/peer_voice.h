// PeerVoice: speech among the members of a peer session, over the session's
// own transport. The session's host runs the voice server; every member,
// the host included, runs a client connected to it.
//
// Locks: the voice lock guards the members below and the calls on the
// client and server. The connect-result handler takes the peer lock first,
// then the voice lock; nothing takes them in the other order. The objects
// are released outside the voice lock, since releasing waits for a handler
// that may be waiting for it.
#pragma once

#include "core/globals.h"

#include <memory>
#include <mutex>

#include "platform/peer/channel.h"
#include "platform/voice/voice.h"

class PeerVoice {
  public:
    explicit PeerVoice(platform::peer::ChannelCarrier* transport);
    ~PeerVoice();
    PeerVoice(const PeerVoice&) = delete;
    PeerVoice& operator=(const PeerVoice&) = delete;

    platform::voice::HRESULT Start(bool asHost);
    void SetSending(bool on);

    platform::voice::HRESULT HandleClientMessage(std::uint32_t id, void* message);
    platform::voice::HRESULT HandleServerMessage(std::uint32_t id, void* message);

  private:
    void applySending();

    platform::peer::ChannelCarrier* transport_;
    platform::voice::DVSESSIONDESC sessionDesc_{};
    platform::voice::DVCLIENTCONFIG clientConfig_{};
    platform::voice::DVSOUNDDEVICECONFIG soundConfig_{};
    std::unique_ptr<platform::voice::VoiceServer> server_;
    std::unique_ptr<platform::voice::VoiceClient> client_;
    bool serverRunning_ = false;
    bool clientConnected_ = false;
    bool sending_ = false; // the 'Voice activation' box starts unticked
    mutable std::recursive_mutex voiceLock_;
};

// The key command registered for peer voice; nothing acts on it.
void RegisterVoiceKeyCommand();
