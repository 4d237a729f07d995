/*
 * Forwards the voice client's calls to the ClientCore it owns, which holds the state and returns
 * the results; the one check made here is on the flags of GetTransmitTargets.
 */
#include "platform/voice/voice_client.h"

#include "platform/voice/client_core.h"

namespace platform::voice {

VoiceClient::VoiceClient() : core_(std::make_unique<ClientCore>()) {}

// Stays in this file because client_core.h is included here: a unique_ptr can destroy a ClientCore
// only where its full definition is visible.
VoiceClient::~VoiceClient() = default;

HRESULT VoiceClient::Initialize(platform::peer::ChannelCarrier* transport, VoiceMessageHandler handler,
                                void* context)
{
    return core_->initialize(transport, std::move(handler), context);
}

HRESULT VoiceClient::Connect(const DVSOUNDDEVICECONFIG* sound, const DVCLIENTCONFIG* config,
                             std::uint32_t flags)
{
    return core_->connect(sound, config, flags);
}

HRESULT VoiceClient::Disconnect(std::uint32_t flags)
{
    return core_->disconnect(flags);
}

HRESULT VoiceClient::GetClientConfig(DVCLIENTCONFIG* config) const
{
    return core_->clientConfig(config);
}

HRESULT VoiceClient::SetClientConfig(const DVCLIENTCONFIG* config)
{
    return core_->setClientConfig(config);
}

HRESULT VoiceClient::SetTransmitTargets(const DVID* targets, std::uint32_t count, std::uint32_t flags)
{
    return core_->setTransmitTargets(targets, count, flags);
}

HRESULT VoiceClient::GetTransmitTargets(DVID* targets, std::uint32_t* count, std::uint32_t flags) const
{
    // The core's call takes no flags, so a nonzero value is refused here, before targets or count
    // are touched.
    if (flags != 0)
        return DVERR_INVALIDFLAGS;
    return core_->transmitTargets(targets, count);
}

VoiceStatistics VoiceClient::GetStatistics() const
{
    return core_->statistics();
}

} // namespace platform::voice
