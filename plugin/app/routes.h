// The roof's routing: which code goes to which handler, and which higher
// floor hears what a lower one reports. Installed once at load.
#pragma once

void InstallRoutes();

// Shows in the windows what changed since the last frame (the pilot popup
// and the ATC window are refilled once per frame at most, whatever number of
// pilots and controllers came and went); called by the idle loop at the end
// of each frame.
void RefreshChangedWindows();
