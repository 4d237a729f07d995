/*
 * Starts a host process, drives it through a pipe on its standard input and learns what it did by
 * rereading the file that takes its standard output. Each search starts at the top of that file,
 * so await is also satisfied by a line printed before the call. Process id and pipe end go
 * together: kill() gives up both and sets them to -1, after which send and the destructor do
 * nothing.
 */
#include "support/host_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace corvane_test {

HostProgram::HostProgram(const TempDir& dir, const std::string& name, const std::string& data,
                         const std::vector<std::string>& extra, const std::vector<std::string>& launcher)
    : output_(dir.file(name + ".out"))
{
    int in[2];
    // Close-on-exec keeps the write end out of the child, whose own copy would otherwise stop its
    // input from ever ending. The duplicate made on descriptor 0 does not carry the flag.
    if (pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string settings = dir.file(name + ".ini"), config = "XDG_CONFIG_HOME=" + dir.file(name);
    // The launcher comes first, so args[0] is its path when there is one. posix_spawn does not
    // search PATH, hence the full path.
    std::vector<std::string> args = launcher;
    args.insert(args.end(), {CORVANE_TEST_HOST_EXE, "--plugin", CORVANE_TEST_PLUGIN, "--data", data,
                             "--settings", settings});
    // Never the user's own work folder.
    args.insert(args.end(), {"--work", dir.file(name + "-work")});
    args.insert(args.end(), extra.begin(), extra.end());
    // Holds pointers into the strings of `args`, which must not change until the spawn.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The inherited entry is left out below, so that the child finds this variable only once.
    std::vector<std::string> env{config};
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0)
            env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // Returns the error number itself; zero means started.
    const int failed = posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    input_ = in[1];
    if (failed != 0)
        throw std::runtime_error("cannot start corvane-host");
}

HostProgram::~HostProgram()
{
    if (pid_ <= 0)
        return;
    send("quit");
    ::close(input_);
    // Waits up to 100 times 50 ms, about 5 s. Once this loop has reaped the process, the waitpid
    // after it returns -1, not 0, and nothing is killed.
    for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(pid_, nullptr, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void HostProgram::kill()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    // The id is free for reuse after the wait, so the destructor must not signal it.
    pid_ = -1;
    ::close(input_);
    input_ = -1;
}

void HostProgram::send(const std::string& command)
{
    if (input_ < 0)
        return;
    const std::string line = command + "\n";
    (void)!::write(input_, line.data(), line.size());
}

int HostProgram::count(const std::string& regex) const
{
    return static_cast<int>(lines(regex).size());
}

std::vector<std::string> HostProgram::lines(const std::string& regex) const
{
    const std::regex re(regex);
    std::ifstream in(output_);
    std::vector<std::string> matches;
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, re))
            matches.push_back(line);
    return matches;
}

bool HostProgram::await(const std::string& regex, double seconds, const std::string& command)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        // Sent again before each look at the output, about five times a second.
        if (!command.empty())
            send(command);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (count(regex) > 0)
            return true;
    }
    return false;
}

void HostProgram::logOn(const std::string& callsign, int modelRow)
{
    // These are only written to the pipe, in this order; nothing here waits for the log-on to
    // succeed.
    for (const std::string& c : std::vector<std::string>{
             "menu", "select cvAC list " + std::to_string(modelRow), "click cvAC slBn",
             "choose cvMN mp__ mp20", "choose cvMN cnmn conn", "set-text cvCN csgn " + callsign,
             "set-text cvCN user 1000", "set-text cvCN pwd_ pw", "set-text cvCN fnam A",
             "set-text cvCN lnam B", "choose cvCN ipMN 0", "click cvCN okBn"})
        send(c);
}

int ModelTableRow(const std::string& description)
{
    std::ifstream table(std::string(CORVANE_TEST_DATA) + "/CSL_ICAO.csv");
    int row = 0;
    for (std::string line; std::getline(table, line);) {
        if (line.empty())
            continue;
        // The comma makes the whole first field match: "A32" does not find a row that begins
        // "A320,". Empty lines are skipped without taking a row number.
        if (line.compare(0, description.size() + 1, description + ",") == 0)
            return row;
        ++row;
    }
    return -1;
}

} // namespace corvane_test
