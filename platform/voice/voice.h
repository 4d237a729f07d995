// The peer voice library: a voice server, a voice client and the audio
// set-up check, carried over the peer transport's voice channel, and the
// choice of sound devices or WAV files.
#pragma once

#include "platform/voice/audio_device.h"
#include "platform/voice/voice_client.h"
#include "platform/voice/voice_defs.h"
#include "platform/voice/voice_server.h"
#include "platform/voice/voice_test.h"
