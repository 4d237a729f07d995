// The peer session window 'cvPS'.
#pragma once

#include "core/host.h"

int PeerSessionWindowEvent(Tag component, Tag event, std::uint32_t data);
