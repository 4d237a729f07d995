/*
 * Keeps one session object for the fuzz targets; the first function that needs it sets up the
 * network namespace, then the folder of links, then the host, and a failed plug-in load or window
 * command aborts the process. RestartFuzzHost replaces the host alone, so a reference obtained
 * earlier from FuzzHost dangles afterwards, while the data folder keeps its changes. Splitting
 * input into lines does not touch the session.
 */
#include "fuzz_host.h"

#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>

#include "app/plugin.h"
#include "host/host_state.h"

namespace corvane_fuzz {

namespace fs = std::filesystem;

namespace {

// Discards everything: the host's output would only slow the run.
class NullBuffer : public std::streambuf {
  protected:
    // Returning the character reports a successful write; the inherited version reports failure,
    // which would put the stream in an error state.
    int overflow(int c) override { return c; }
};

struct Session {
    // The second unshare adds a user namespace, which lets an unprivileged process create the
    // network one. Linux refuses that from a multi-threaded process, so the session has to begin
    // before other threads do.
    Session()
    {
        // Only a loopback device, and it is down: every connection the
        // plug-in tries fails at once.
        if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            std::perror("unshare: a network namespace of its own is needed");
            std::abort();
        }
        char pattern[] = "/tmp/corvane-fuzz-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        root = pattern;
        data = root + "/data";
        fs::create_directory(data);
        for (const auto& entry : fs::directory_iterator(CORVANE_FUZZ_DATA))
            fs::create_symlink(entry.path(), fs::path(data) / entry.path().filename());
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        // The plug-in opens its model table in the current folder.
        if (chdir(data.c_str()) != 0) {
            std::perror("chdir");
            std::abort();
        }
        start();
    }
    ~Session()
    {
        host.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    void start()
    {
        // Assigning the new host directly would construct it while the old one still lived; the
        // reset ends the old one first.
        host.reset();
        host::HostOptions options;
        options.dataDir = data;
        options.settingsFile = root + "/host.ini";
        options.out = &quiet;
        host = std::make_unique<host::StandInHost>(options);
        const host::PluginExports exports{&DLLInitPrivate, &DLLGetSDKVersion, &DLLGetReferenceNumber,
                                          &DLLInit, &DLLKill};
        std::string error;
        if (!host->load(exports, error)) {
            std::fprintf(stderr, "loading the plug-in failed: %s\n", error.c_str());
            std::abort();
        }
        if (!host->execute("menu", error)) {
            std::fprintf(stderr, "opening the main window failed: %s\n", error.c_str());
            std::abort();
        }
    }

    // The order matters: host is declared last and destroyed first, so the stream and buffer it
    // writes to outlive it.
    NullBuffer sink;
    std::ostream quiet{&sink};
    std::string root, data;
    std::unique_ptr<host::StandInHost> host;
};

Session& session()
{
    static Session s;
    return s;
}

} // namespace

host::StandInHost& FuzzHost()
{
    return *session().host;
}

const std::string& FuzzDataDir()
{
    return session().data;
}

host::StandInHost& RestartFuzzHost()
{
    session().start();
    return *session().host;
}

void ForgetRecordedOutput()
{
    host::StandInHost::Impl& d = FuzzHost().impl();
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        d.soundsPlayed.clear();
        d.notices.clear();
        d.alerts.clear();
        d.objectRequests.clear();
    }
    std::lock_guard<std::mutex> lock(d.outMutex);
    d.lines.clear();
    d.matchCursor = 0;
}

std::vector<std::string> SplitLines(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> lines;
    const char* text = reinterpret_cast<const char*>(data);
    std::size_t start = 0;
    // Running to i == size also emits the text after the last newline: "a\nb\n" gives "a", "b" and
    // "", and empty input gives one empty line.
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || text[i] == '\n') {
            const std::string line(text + start, i - start);
            lines.push_back(line.substr(0, std::strlen(line.c_str())));
            start = i + 1;
        }
    }
    return lines;
}

} // namespace corvane_fuzz
