/*
 * Answers the audio check in two stages: the arguments are judged first, and only an acceptable
 * call reaches checkDevices, whose verdict becomes the result code.
 */
#include "platform/voice/voice_test.h"

#include "platform/voice/audio_device.h"

namespace platform::voice {

HRESULT VoiceTest::CheckAudioSetup(const GUID* playback, const GUID* capture, void*, std::uint32_t flags)
{
    if ((flags & ~DVFLAGS_QUERYONLY) != 0)
        return DVERR_INVALIDFLAGS;
    if ((playback != nullptr && *playback != DSDEVID_DefaultVoicePlayback) ||
        (capture != nullptr && *capture != DSDEVID_DefaultVoiceCapture))
        return DVERR_INVALIDDEVICE;
    switch (checkDevices()) {
    case DeviceCheck::FullDuplex: return DV_FULLDUPLEX;
    case DeviceCheck::HalfDuplex: return DV_HALFDUPLEX;
    // Leaves the switch to share the final return with a value that matches no case.
    case DeviceCheck::Missing: break;
    }
    return DVERR_RUNSETUP;
}

} // namespace platform::voice
