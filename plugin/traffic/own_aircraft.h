// The pilot's own aircraft as read from the host and reported to the server
// in "@" position packets; the COM 1 watch and the small conversions other
// parts use (frequency code, transponder code text, attitude word).
#pragma once

#include "core/globals.h"

#include <cstdint>

#include "core/host.h"
#include "text/string.h"
#include "traffic/attitude_word.h"

// Transponder modes as the main window names them.
enum TransponderMode : int {
    kTransponderOff = 0,
    kTransponderStandby = 1,
    kTransponderModeA = 2,
    kTransponderModeC = 3
};

struct OwnAircraft {
    char transponderLetter = 0; // 'S', 'N' or 'Y'; 0 until the first read
    float transponderCode = 0;
    float latitude = 0;    // degrees, north positive
    float longitude = 0;   // degrees, east positive, in (-180, 180]
    float altitude = 0;    // feet, the host's altitude minus the altitude offset
    float groundSpeed = 0; // knots
    host::Position hostPosition{};
    bool radioWatchArmed = true;
    host::ObjectRef userObject{};
    // The transponder query, kept from one query to the next so that its
    // receiver field remembers the transponder once found.
    host::Message message{};

    int transponderMode = kTransponderOff;
    float lastComFrequency = 118.0f;
    host::ObjectRef lastUserObject{};
};

// Refreshes the own aircraft from the host; nothing changes while the host
// has no pilot aircraft ready.
void UpdateFlyParameters();
// Queues the own "@" report while connected, then runs the expiry passes of
// the ATC list and the traffic list.
void handlePositionUpdate();
// Queries the transponder, updates the mode shown, returns the letter.
char ReadTransponder();
// COM 1 in MHz rounded to 2 decimals; a newly tuned frequency of an ATC
// station on line switches the voice channel to it.
float WatchComFrequency();
// Tunes COM 1; the change this causes only re-arms the watch.
void TuneComRadio(float megahertz);
// The tuned COM 1 frequency as five digits: 122.800 gives "22800".
String ComFrequencyCode();
// The transponder code as four digits: 7 gives "0007".
String TransponderCodeText();
// The host's attitude of the pilot's aircraft as the attitude word, in
// unsigned decimal.
String PackPitchBankHeading();

// Rounds a frequency to 2 decimals by its magnitude (so 122.7999 is 122.80).
double RoundFrequency(double megahertz);
