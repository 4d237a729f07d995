// The plug-in's entry points, as the host calls them.
#pragma once

#include "sdk/host_api.h"

#define CORVANE_EXPORT extern "C" __attribute__((visibility("default")))

CORVANE_EXPORT int DLLInitPrivate(host::OpTable table, int referenceNumber);
CORVANE_EXPORT int DLLGetSDKVersion();
CORVANE_EXPORT int DLLGetReferenceNumber();
CORVANE_EXPORT int DLLInit(host::PluginCallbacks* callbacks, host::PluginInfo* info);
CORVANE_EXPORT void DLLKill();
