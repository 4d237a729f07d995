#include "traffic/attitude_word.h"

#include <cmath>

#include "core/host.h"

namespace {

// Single precision, as the attitude word has always been computed.
const float kFieldsPerDegree = 2.8444445f;

// One 10-bit field, computed in single precision so that whole angles give
// whole fields (90 degrees is exactly 256). An angle just below 0 wraps to
// 360 in single precision, which is field 0 again, not a carry into the
// neighbouring field.
std::uint32_t field(float degrees)
{
    const float wrapped = static_cast<float>(HostWrapDegrees(degrees));
    // An attitude the host cannot give as a number (infinite, NaN) is level:
    // converting it to an integer is undefined.
    if (!std::isfinite(wrapped))
        return 0;
    return static_cast<std::uint32_t>(wrapped * kFieldsPerDegree) & 0x3FF;
}

} // namespace

std::uint32_t PackAttitudeDegrees(float pitch, float heading, float bank)
{
    return (field(pitch) << 22) | (field(bank) << 12) | (field(heading) << 2);
}
