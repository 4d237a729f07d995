// Switching to a controller station: the ATIS request, and the outside
// voice program (TeamSpeak, Roger Wilco) following the station tuned.
#pragma once

#include "core/globals.h"

struct AtcStation;

// What a private answer of the station did to the voice program.
enum VoiceSwitch : int { kVoiceNotSwitched = 0, kTeamSpeakSwitched = 1, kRogerWilcoStarted = 2 };

// Where a switch shows the tuned frequency (MHz); installed at load.
void SetTunedFrequencyHook(void (*hook)(double megahertz));

// Switches to the station (nothing for null): tunes COM 1 when asked, asks
// the station for its ATIS (UNICOM_CTR: TeamSpeak back to UNICOM), and
// remembers it as the current station.
void SwitchToStation(AtcStation* station, bool tuneRadio);
// Looks for a TeamSpeak address or a Roger Wilco hint in the station's
// answer and switches the voice program to the station's channel.
int SwitchVoiceFromAtisReply(const char* stationCallsign, const char* message);
// TeamSpeak to the channel "UNICOM" of the last TeamSpeak server.
void SwitchTeamSpeakToUnicom();
// Starts Roger Wilco on the channel; true when it was started.
bool JoinRogerWilcoChannel(const char* channel);
