/*
 * Splits packet lines and writes the ones simulated pilots send. packetCode and packetFields test
 * the first character in the same way, so the code and the body fit together without overlap.
 */
#include "support/packet_text.h"

#include <cmath>
#include <cstdio>

namespace corvane_test {

std::vector<std::string> packetFields(const std::string& line)
{
    // "#CVAB:CD" has the fields "AB" and "CD"; "@N:AB" has "N" and "AB".
    const std::size_t start = !line.empty() && (line[0] == '#' || line[0] == '$') ? 3 : 1;
    std::vector<std::string> fields;
    if (line.size() <= start)
        return {""};
    std::string::size_type from = start, colon;
    while ((colon = line.find(':', from)) != std::string::npos) {
        fields.push_back(line.substr(from, colon - from));
        from = colon + 1;
    }
    fields.push_back(line.substr(from));
    return fields;
}

std::string packetField(const std::string& line, std::size_t index)
{
    const std::vector<std::string> fields = packetFields(line);
    return index < fields.size() ? fields[index] : std::string();
}

std::string packetCode(const std::string& line)
{
    if (!line.empty() && (line[0] == '#' || line[0] == '$'))
        return line.substr(0, 3);
    return line.substr(0, 1);
}

// -90 wraps to 270 and becomes 270 * 1024 / 360 = 768. A tiny negative angle can round to 360 when
// wrapped; the cap keeps its 1024 from spilling into the neighbouring bits.
static unsigned attitudeField(double degrees)
{
    double wrapped = std::fmod(degrees, 360.0);
    if (wrapped < 0)
        wrapped += 360.0;
    const auto field = static_cast<unsigned>(wrapped * 1024.0 / 360.0);
    return field > 1023 ? 1023 : field;
}

unsigned attitudeWord(double pitch, double bank, double heading)
{
    return attitudeField(pitch) << 22 | attitudeField(bank) << 12 | attitudeField(heading) << 2;
}

std::string positionLine(const PositionReport& r)
{
    char text[256];
    // The squawk is printed in decimal, so its four digits must be held as a decimal number. Text
    // beyond 255 characters is cut.
    std::snprintf(text, sizeof text, "@%c:%s:%04d:1:%.5f:%.5f:%.0f:%.0f:%u:0", r.transponderLetter,
                  r.callsign.c_str(), r.squawk, r.latitude, r.longitude, r.altitude, r.groundSpeed,
                  attitudeWord(r.pitch, r.bank, r.heading));
    return text;
}

std::string aircraftInfoLine(const std::string& from, const std::string& to, char engineClass,
                             const std::string& type)
{
    return "#CV" + from + ":" + to + ":PI:X:0:" + std::string(1, engineClass) + ":" + type;
}

} // namespace corvane_test
