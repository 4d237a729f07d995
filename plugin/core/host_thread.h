// The host's thread: everything the pilot sees runs on it. Code that only
// that thread may run checks it in debug builds.
#pragma once

#include <cassert>

// Takes the calling thread as the host's (at load).
void RecordHostThread();
// True on the host's thread, and before any thread was recorded.
bool OnHostThread();

#define CORVANE_ASSERT_HOST_THREAD() assert(OnHostThread())
