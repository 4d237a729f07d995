/*
 * Hands the calls of the public voice host class on to the ServerCore it owns and returns that
 * object's results unchanged, so argument checks and session state have to be looked for there.
 */
#include "platform/voice/voice_server.h"

#include "platform/voice/server_core.h"

namespace platform::voice {

VoiceServer::VoiceServer() : core_(std::make_unique<ServerCore>()) {}

// Defaulted here and not in the header, because unique_ptr can delete a ServerCore only where its
// full definition is known.
VoiceServer::~VoiceServer() = default;

HRESULT VoiceServer::Initialize(platform::peer::ChannelCarrier* transport, VoiceMessageHandler handler,
                                void* context, const std::uint32_t* messageMask, std::uint32_t maskCount)
{
    return core_->initialize(transport, std::move(handler), context, messageMask, maskCount);
}

HRESULT VoiceServer::StartSession(const DVSESSIONDESC* desc, std::uint32_t flags)
{
    return core_->start(desc, flags);
}

HRESULT VoiceServer::StopSession(std::uint32_t flags)
{
    return core_->stop(flags);
}

HRESULT VoiceServer::GetSessionDesc(DVSESSIONDESC* desc) const
{
    return core_->sessionDesc(desc);
}

} // namespace platform::voice
