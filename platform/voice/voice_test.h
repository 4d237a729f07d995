// The audio set-up check: whether this computer can take part in voice.
#pragma once

#include "platform/voice/voice_defs.h"

namespace platform::voice {

class VoiceTest {
  public:
    // playback, capture: null or the default voice devices (any other is
    // DVERR_INVALIDDEVICE). Answers DV_FULLDUPLEX, DV_HALFDUPLEX when the
    // two devices cannot be open together, or DVERR_RUNSETUP when either
    // cannot be opened. There is no wizard to show: the check never asks
    // the pilot anything, with or without DVFLAGS_QUERYONLY.
    HRESULT CheckAudioSetup(const GUID* playback, const GUID* capture, void* window, std::uint32_t flags);
};

} // namespace platform::voice
