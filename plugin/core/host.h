// The plug-in's only way into the host: Host... wrappers that call through
// the copy of the host's operation table made by DLLInitPrivate.
#pragma once

#include "sdk/host_api.h"

using host::Tag;

// The kept copy of the host's table (all null until DLLInitPrivate).
void* const* HostTable();
// Copies the host's table; a null table leaves the copy as it is.
void KeepHostTable(host::OpTable table);
// The plug-in id obtained from the host at DLLInit.
int PluginId();
void SetPluginId(int id);

#define CORVANE_HOST_WRAPPER(slot, name, result, params)                                                     \
    template <class... Args> inline result Host##name(Args... args)                                          \
    {                                                                                                        \
        return reinterpret_cast<host::name##Fn>(HostTable()[slot])(args...);                                 \
    }
CORVANE_HOST_OPS(CORVANE_HOST_WRAPPER)
#undef CORVANE_HOST_WRAPPER

// Height of a list row the plug-in adds, in the host's units.
constexpr int kListRowHeight = 12;
// How long the plug-in's short notices stay on screen.
constexpr int kNoticeSeconds = 2;
