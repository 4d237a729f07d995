/*
 * Splits a command line, checks that the program is a regular file and spawns it without waiting
 * for it. winExec passes the result of splitCommandLine to startResult, which calls start and
 * turns its errno into a result code. start gives each child a detached thread that reaps it, then
 * tells the observer; g_mutex guards only that observer.
 */
#include "platform/process/process.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform::process {
namespace {

std::mutex g_mutex;
StartObserver g_observer;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A quote toggles quoting and also opens a word, so "" yields an empty argument. For example, a "b
// c" "" gives three words: a, b c and an empty one. An unclosed quote runs to the end of the text.
std::vector<std::string> splitArguments(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (isBlank(c) && !quoted) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

unsigned startResult(const CommandLine& c)
{
    if (c.program.empty() || !isFile(c.program))
        return kFileNotFound;
    std::string error;
    if (!start(c.program, c.arguments, error))
        return errno == ENOMEM || errno == EAGAIN ? kOutOfResources : kBadFormat;
    return kStarted;
}

} // namespace

CommandLine splitCommandLine(const std::string& line)
{
    std::size_t pos = 0;
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    CommandLine c;
    if (pos < line.size() && line[pos] == '"') {
        const auto close = line.find('"', pos + 1);
        // Without a closing quote the rest of the line is the program and there are no arguments.
        const auto end = close == std::string::npos ? line.size() : close;
        c.program = line.substr(pos + 1, end - pos - 1);
        c.arguments = splitArguments(end < line.size() ? line.substr(end + 1) : std::string());
        return c;
    }
    std::size_t programEnd = std::string::npos, firstEnd = std::string::npos;
    // Runs one step past the last character so that the whole line is tried as well. In /opt/my
    // app -v the candidates end at 7, 11 and 14; if /opt/my app is the first that is a file, the
    // arguments start at 11. If none is, firstEnd, here 7, is used.
    for (std::size_t i = pos; i <= line.size(); ++i) {
        if (i < line.size() && !isBlank(line[i]))
            continue;
        if (i == pos || isBlank(line[i - 1]))
            continue; // a run of blanks: look at its first one only
        if (firstEnd == std::string::npos)
            firstEnd = i;
        if (isFile(line.substr(pos, i - pos))) {
            programEnd = i;
            break;
        }
    }
    if (programEnd == std::string::npos)
        programEnd = firstEnd == std::string::npos ? line.size() : firstEnd;
    c.program = line.substr(pos, programEnd - pos);
    c.arguments = splitArguments(line.substr(programEnd));
    return c;
}

bool start(const std::string& program, const std::vector<std::string>& arguments, std::string& error)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn reports a program that cannot be run as its own failure.
    const int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        // posix_spawn returns its error code, so it is stored in errno, where startResult looks
        // for it.
        errno = rc;
        error = program + ": " + std::strerror(rc);
        return false;
    }
    // Without this wait a finished child would stay a zombie.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    StartObserver observer;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Copied so that it runs without the lock and may itself call setStartObserver.
        observer = g_observer;
    }
    if (observer)
        observer(CommandLine{program, arguments});
    return true;
}

unsigned winExec(const char* commandLine, int)
{
    if (!commandLine)
        return kFileNotFound;
    return startResult(splitCommandLine(commandLine));
}

void setStartObserver(StartObserver observer)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_observer = std::move(observer);
}

} // namespace platform::process
