// Packet text as the test servers read and write it: the fields of a line
// and the lines that simulated pilots send.
#pragma once

#include <string>
#include <vector>

namespace corvane_test {

// The fields of a packet's body, split at every ':' with empty fields kept.
// The body follows the three-character code of a '#' or '$' packet and the
// first character of every other packet; a line shorter than its code has
// one empty field.
std::vector<std::string> packetFields(const std::string& line);
// Field `index` of packetFields, or "" when the line has fewer fields.
std::string packetField(const std::string& line, std::size_t index);
// The three-character code of a '#' or '$' packet, else the first character.
std::string packetCode(const std::string& line);

// What one pilot's "@" report carries.
struct PositionReport {
    char transponderLetter = 'N';
    std::string callsign;
    int squawk = 1200;
    double latitude = 0, longitude = 0;      // degrees, north and east positive
    double altitude = 0;                     // feet
    double groundSpeed = 0;                  // knots
    double pitch = 0, bank = 0, heading = 0; // degrees
};

// The "@" line of a report, attitude packed into one word.
std::string positionLine(const PositionReport& report);
// The attitude word: pitch in bits 22-31, bank in 12-21, heading in 2-11,
// each an angle wrapped into [0, 360) and scaled to 0..1023.
unsigned attitudeWord(double pitch, double bank, double heading);

// The "#CV" "PI" answer of `from` to `to`: engine class digit and type code.
std::string aircraftInfoLine(const std::string& from, const std::string& to, char engineClass,
                             const std::string& type);

} // namespace corvane_test
