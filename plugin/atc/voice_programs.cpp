#include "atc/voice_programs.h"

#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <thread>
#include <vector>

#include "core/password.h"

extern char** environ;

namespace {

// The registry of this machine: the file "registry" in the plug-in's
// folder, one "HKEY_LOCAL_MACHINE\<key>=<default value>" a line.
std::string registryFile()
{
    const std::string folder = PluginFolder();
    return folder.empty() ? folder : folder + "/registry";
}

// Starts the program without a shell; a detached thread reaps it so that
// it leaves no zombie behind.
bool startProgram(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

} // namespace

bool ReadRogerWilcoPath(std::string& path)
{
    const std::string file = registryFile();
    if (file.empty())
        return false;
    std::ifstream in(file);
    const std::string prefix = std::string("HKEY_LOCAL_MACHINE\\") + kRogerWilcoKey + "=";
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, prefix.size(), prefix) != 0)
            continue;
        path = line.substr(prefix.size());
        // The value is read into a buffer of kRogerWilcoPathSize bytes.
        if (path.size() >= static_cast<std::size_t>(kRogerWilcoPathSize))
            path.resize(kRogerWilcoPathSize - 1);
        return !path.empty();
    }
    return false;
}

bool RunRogerWilco(const char* verb, const char* channel, ProgramWindow)
{
    std::string path;
    if (!ReadRogerWilcoPath(path))
        return false;
    std::vector<std::string> arguments{path, verb};
    std::size_t commandLength = path.size() + 1 + arguments[1].size();
    if (channel != nullptr) {
        arguments.emplace_back(channel);
        commandLength += 1 + arguments[2].size();
    }
    if (commandLength >= static_cast<std::size_t>(kRogerWilcoPathSize))
        return false;
    return startProgram(arguments);
}
