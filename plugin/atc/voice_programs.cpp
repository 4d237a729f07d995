#include "atc/voice_programs.h"

#include <cstdint>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "platform/registry/registry.h"

namespace registry = platform::registry;

namespace {

// A registry key opened for reading, closed when it goes.
class OpenKey {
  public:
    OpenKey(registry::Key root, const char* subKey)
        : opened_(registry::openKey(root, subKey, &key_) == registry::kSuccess)
    {
    }
    ~OpenKey()
    {
        if (opened_)
            registry::closeKey(key_);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;

    bool opened() const { return opened_; }
    registry::Key key() const { return key_; }

  private:
    registry::Key key_ = 0;
    bool opened_;
};

// The default value of the key; false when the key or the value is missing,
// empty, or longer than the path buffer holds.
bool readRogerWilcoPath(std::string& path)
{
    const OpenKey key(registry::kLocalMachine, kRogerWilcoKey);
    if (!key.opened())
        return false;
    // A path longer than the buffer is refused rather than cut, since a
    // cut path could name another program.
    char value[kRogerWilcoPathSize] = {};
    std::uint32_t size = sizeof value;
    if (registry::queryValue(key.key(), nullptr, value, &size) != registry::kSuccess)
        return false;
    path = value;
    return !path.empty();
}

} // namespace

bool RunRogerWilco(const char* verb, const char* channel)
{
    std::string path;
    if (!readRogerWilcoPath(path))
        return false;
    std::vector<std::string> arguments{verb};
    std::size_t commandLength = path.size() + 1 + arguments[0].size();
    if (channel != nullptr) {
        arguments.emplace_back(channel);
        commandLength += 1 + arguments[1].size();
    }
    if (commandLength >= static_cast<std::size_t>(kRogerWilcoPathSize))
        return false;
    // The window state a program starts in means nothing here; the program
    // and each argument go apart, so no blank or quote of the channel
    // splits or joins them.
    std::string error;
    return platform::process::start(path, arguments, error);
}
