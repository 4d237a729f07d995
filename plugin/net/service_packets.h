// The server's service packets: errors, pings, ping replies, client
// queries and the removal from the network.
#pragma once

#include <ctime>

#include "net/packet_record.h"

// "$ER" error: sender, recipient, error number.
void handleER(const PacketRecord& packet);
// "$PI" ping: sender, recipient, then data the answer echoes.
void handlePI(const PacketRecord& packet);
// "$PO" ping reply: replier, recipient, then the echoed time of sending.
void handlePO(const PacketRecord& packet);
// "$CQ" query: sender, recipient, query.
void handleCQ(const PacketRecord& packet);
// "$!!" removal: sender, recipient, text for the pilot.
void handleKill(const PacketRecord& packet);

// What "$ER" 9 (no weather for the station asked) calls with the station
// it names ("" when none); installed at load.
void SetNoWeatherProfileHook(void (*hook)(const char* station));

// Where "$CQ" "C?" reads the tuned COM 1 frequency as five digits
// (122.800 gives "22800"); installed at load.
void SetFrequencyCodeSource(String (*source)());

// True for the pilot's own callsign (exact, case-sensitive).
bool isOwnCallsign(const String& callsign);
// True for packets to the pilot: its callsign, everyone ("*") or every
// pilot ("*P").
bool addressedToMe(const String& recipient);

// The text "$ER" shows for an error number of the table (0 to 13), or null.
const char* ServerErrorText(long number);
// A packet text as "$ER" 4 shows it: the password field of a log-on masked.
String MaskedForDisplay(const String& packetText);
// Seconds from the time of day hour:minute:second to `now`. A reply that
// arrives after local midnight for a ping sent before it is a day later,
// not a negative time.
double RoundTripSeconds(const std::tm& now, long hour, long minute, long second);
