// The METAR rewrite on any text: it never reads or writes outside the
// report, and a report without the groups it rewrites stays as it was.
#include <cstdint>
#include <cstring>
#include <string>

#include "require.h"

#include "weather/metar_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string raw(reinterpret_cast<const char*>(data), size);
    const std::string text = raw.substr(0, std::strlen(raw.c_str()));
    for (const char* nearest : {"", "LFPG"}) {
        for (float elevation : {-1500.0f, 0.0f, 392.0f, 14000.0f}) {
            String report(text.c_str());
            FilterMetar(report, nearest, elevation);
            require(report.length() == static_cast<int>(std::strlen(report.text())), "length");
            const bool rewritable = text.find(" Q") != std::string::npos ||
                                    text.find(" RMK ") != std::string::npos ||
                                    text.find(" AUTO ") != std::string::npos ||
                                    (text.compare(0, 4, nearest) == 0 && std::strlen(nearest) == 4);
            require(rewritable || text == report.text(), "a report without such groups is kept");
            MetarIsStale(report, 17);
        }
    }
    return 0;
}
