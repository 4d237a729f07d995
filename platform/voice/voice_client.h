// A member's voice client. Every member, the voice host included, runs one;
// it joins the voice host found at the transport's host player.
//
// Messages to the handler (on the library's threads, never with a lock of
// the library held): DVMSGID_CONNECTRESULT once per Connect;
// DVMSGID_RECORDSTART and DVMSGID_RECORDSTOP when sending starts and stops;
// DVMSGID_CREATEVOICEPLAYER and DVMSGID_DELETEVOICEPLAYER as members come and
// go; DVMSGID_HOSTMIGRATED when the voice host moves, preceded by
// DVMSGID_LOCALHOSTSETUP when it moves here; DVMSGID_SESSIONLOST.
//
// Sending: while the configuration asks for voice activation, frames the
// energy detector marks as speech go to the transmit targets (none at
// first; DVID_ALLPLAYERS for every member); silence is not sent. With
// DVCLIENTCONFIG_ECHOSUPPRESSION nothing is sent while others are heard;
// with DVSOUNDCONFIG_HALFDUPLEX nothing is heard while this computer sends.
//
// Disconnect stops sending and delivering at once: no message is delivered
// once it returns, except one a handler was already running on another
// thread. Destroying the client waits for that too; after the destructor no
// handler runs. Neither may be called from inside this client's handler,
// nor while holding a lock that the handler takes.
#pragma once

#include "platform/voice/voice_defs.h"

#include <memory>

namespace platform::voice {

class ClientCore;

class VoiceClient {
  public:
    VoiceClient();
    ~VoiceClient();
    VoiceClient(const VoiceClient&) = delete;
    VoiceClient& operator=(const VoiceClient&) = delete;

    HRESULT Initialize(platform::peer::ChannelCarrier* transport, VoiceMessageHandler handler,
                       void* context = nullptr);
    // Opens the sound devices and asks the voice host to admit this member;
    // DV_OK when under way, the outcome comes as DVMSGID_CONNECTRESULT
    // (with DVFLAGS_SYNC the call also waits for it).
    HRESULT Connect(const DVSOUNDDEVICECONFIG* sound, const DVCLIENTCONFIG* config, std::uint32_t flags);
    HRESULT Disconnect(std::uint32_t flags);
    HRESULT GetClientConfig(DVCLIENTCONFIG* config) const;
    HRESULT SetClientConfig(const DVCLIENTCONFIG* config);
    // count 0: send to no one.
    HRESULT SetTransmitTargets(const DVID* targets, std::uint32_t count, std::uint32_t flags);
    // On entry *count is the room in targets; on return the number of targets.
    HRESULT GetTransmitTargets(DVID* targets, std::uint32_t* count, std::uint32_t flags) const;

    VoiceStatistics GetStatistics() const;

  private:
    std::unique_ptr<ClientCore> core_;
};

} // namespace platform::voice
