// The roof's routing: which code goes to which handler, and which higher
// floor hears what a lower one reports. Installed once at load.
#pragma once

void InstallRoutes();
