// The idle loop: called by the host once per frame.
#pragma once

extern "C" void DLLIdle(float frameSeconds);
