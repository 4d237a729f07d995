// The plug-in's only way into the host: Host... wrappers that call through
// the copy of the host's operation table made by DLLInitPrivate.
#pragma once

#include "sdk/host_api.h"

using host::Tag;

// The kept copy of the host's table (all null until DLLInitPrivate).
void* const* HostTable();

#define CORVANE_HOST_WRAPPER(slot, name, result, params)                                                     \
    template <class... Args> inline result Host##name(Args... args)                                          \
    {                                                                                                        \
        return reinterpret_cast<host::name##Fn>(HostTable()[slot])(args...);                                 \
    }
CORVANE_HOST_OPS(CORVANE_HOST_WRAPPER)
#undef CORVANE_HOST_WRAPPER
