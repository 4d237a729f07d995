// The connect window 'cvCN'.
#pragma once

#include "core/host.h"

void LoadConnectWindow();
int ConnectWindowEvent(Tag component, Tag event, std::uint32_t data);
