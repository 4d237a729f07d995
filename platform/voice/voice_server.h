// The voice host of a peer voice session. The computer that hosts the peer
// session runs one; it admits the clients (its own included) and keeps them
// told of each other. Voice does not pass through it.
#pragma once

#include "platform/voice/voice_defs.h"

#include <memory>

namespace platform::voice {

class ServerCore;

class VoiceServer {
  public:
    VoiceServer();
    // Stops a running session as StopSession(0) would.
    ~VoiceServer();
    VoiceServer(const VoiceServer&) = delete;
    VoiceServer& operator=(const VoiceServer&) = delete;

    // transport: the peer object whose voice channel carries the session.
    // The handler gets DVMSGID_CREATEVOICEPLAYER and DVMSGID_DELETEVOICEPLAYER
    // (or only the ids in messageMask when one is given).
    HRESULT Initialize(platform::peer::ChannelCarrier* transport, VoiceMessageHandler handler,
                       void* context = nullptr, const std::uint32_t* messageMask = nullptr,
                       std::uint32_t maskCount = 0);
    // Refuses any compression type but DPVCTGUID_TRUESPEECH
    // (DVERR_COMPRESSIONNOTSUPPORTED) and any session type but peer.
    HRESULT StartSession(const DVSESSIONDESC* desc, std::uint32_t flags);
    // The lowest remaining member becomes the voice host (it receives
    // DVMSGID_LOCALHOSTSETUP); with DVFLAGS_NOHOSTMIGRATE the session ends for all.
    HRESULT StopSession(std::uint32_t flags);
    HRESULT GetSessionDesc(DVSESSIONDESC* desc) const;

  private:
    friend class ClientCore;
    std::unique_ptr<ServerCore> core_;
};

} // namespace platform::voice
