/*
 * Puts the world's files and settings in place before loading the plug-in, then steps its frames
 * and reads back the METAR file it wrote.
 */
#include "weather_fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane_test {

void WeatherHost::SetUp()
{
    prepare();
    setenv("XDG_STATE_HOME", dir_.file("state").c_str(), 1);
    // An empty airports() leaves airports.csv as it is.
    if (!airports().empty()) {
        std::filesystem::remove(data_ + "/airports.csv");
        writeFile(data_ + "/airports.csv", airports());
    }
    presetSettings(settings());
    load();
    std::string error;
    ASSERT_TRUE(host().enterWorkDir(error)) << error;
}

void WeatherHost::seconds(int count)
{
    for (int i = 0; i < count; ++i)
        host().frame(1.0f);
}

std::string WeatherHost::metarFile() const
{
    // A missing file yields an empty string, which tests use to show nothing was written.
    std::ifstream in(host_->workDir() + "/METAR/CVMetarTemp.txt", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace corvane_test
