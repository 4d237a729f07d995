// The pilot's own aircraft as read from the host and reported to the server.
#pragma once

// Transponder modes as the main window names them.
enum TransponderMode : int { kTransponderOff = 0, kTransponderStandby = 1, kTransponderModeA = 2, kTransponderModeC = 3 };

struct OwnAircraft {
    int transponderMode = kTransponderOff;
};

OwnAircraft& ownAircraft();

// Every connected frame: follows the COM 1 frequency.
void WatchComFrequency();
// Every 5 s while connected: reads the aircraft's state, then sends "@".
void UpdateFlyParameters();
void handlePositionUpdate();
