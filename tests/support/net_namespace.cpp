/*
 * Builds a private network with `ip` commands and keeps helper programs running for it. External
 * programs start through spawn: RunProgram waits for the exit code, while Daemon keeps the process
 * and the write end of its standard input. The NamespaceLan constructor clears leftovers of dead
 * processes, then makes namespaces, interfaces and addresses in that order, and for DelayedVde
 * joins the taps through daemons. Each namespace is recorded as soon as it exists, so that
 * removeAll can undo a partial build as well as a finished one.
 */
#include "support/net_namespace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <stdexcept>
#include <thread>

namespace corvane_test {

namespace {

// Test namespaces are "cvt" + the test's process id + a member number
// ("m0", "m1", ...) or "br" for the bridge.
constexpr char kPrefix[] = "cvt";
constexpr char kNetnsFolder[] = "/run/netns";

// Starts `args` with standard output and errors dropped; `input` becomes
// its standard input (-1: /dev/null). With `orphanDies` the program is
// killed when this process ends.
pid_t spawn(const std::vector<std::string>& args, int input, bool orphanDies)
{
    // The argument array is built before the fork, since an allocation in the child could hang on
    // a lock that another thread held. The pointers lead into `copy`, which must not change after
    // this.
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // The parent may end between fork and prctl, and then no signal would come; a changed parent
    // id shows that case.
    if (orphanDies && (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent))
        _exit(127);
    const int null = ::open("/dev/null", O_RDWR);
    dup2(input >= 0 ? input : null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and the unwritten stream buffers that the child copied from
    // the test process.
    _exit(127);
}

bool processAlive(long pid)
{
    // Signal 0 delivers nothing and only checks the id; EPERM means that the process exists but
    // belongs to another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

} // namespace

std::string FindProgram(const std::string& name)
{
    // PATH is not consulted, so the result does not depend on the environment of the test run.
    for (const char* folder : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        const std::string path = std::string(folder) + "/" + name;
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return "";
}

int RunProgram(const std::vector<std::string>& args)
{
    const pid_t pid = spawn(args, -1, false);
    if (pid < 0)
        return -1;
    int status = 0;
    // A program ended by a signal has no exit code and counts as -1.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

Daemon::Daemon(const std::vector<std::string>& args)
{
    // A console on standard input that never ends: the VDE programs stop
    // at its end.
    int console[2];
    // Close-on-exec keeps the write end out of programs started later; a stray copy would hold
    // this daemon's input open.
    if (pipe2(console, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    const int read = fcntl(console[0], F_DUPFD, 3); // without O_CLOEXEC, for the child
    pid_ = spawn(args, read, true);
    ::close(read);
    ::close(console[0]);
    input_ = console[1];
    if (pid_ < 0)
        throw std::runtime_error("cannot start " + args.front());
}

Daemon::~Daemon()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        // Reaps the child, so that it is gone, with its open files, before the destructor returns.
        waitpid(pid_, nullptr, 0);
    }
    if (input_ >= 0)
        ::close(input_);
}

bool Daemon::running() const
{
    // With WNOHANG, waitpid gives 0 only while the child runs. Once it has ended the call reaps it
    // and gives its id, and later calls give -1.
    return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0;
}

std::string NamespaceLan::unavailable(Wiring wiring)
{
    if (geteuid() != 0)
        return "network namespaces need root";
    if (FindProgram("ip").empty())
        return "the ip program (package iproute2) is missing";
    if (wiring == Wiring::DelayedVde)
        for (const char* program : {"vde_switch", "vde_plug2tap", "wirefilter"})
            if (FindProgram(program).empty())
                return std::string(program) + " (package vde2) is missing";
    if (access("/dev/net/tun", R_OK | W_OK) != 0 && wiring == Wiring::DelayedVde)
        return "no /dev/net/tun for tap devices";
    return "";
}

NamespaceLan::NamespaceLan(const TempDir& dir, int count, Wiring wiring, const std::string& linkDelay)
    : ip_(FindProgram("ip")), prefix_(kPrefix + std::to_string(getpid())), count_(count)
{
    // Namespaces of tests that died before their end.
    std::error_code error;
    // "cvt4711m0" and "cvt4711br" both yield process 4711. Namespaces of a living process stay, so
    // that test runs side by side do not remove each other's.
    const std::regex ours(std::string("^") + kPrefix + "([0-9]+)(m[0-9]+|br)$");
    // With the error code, a missing folder gives an empty loop instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(kNetnsFolder, error)) {
        const std::string name = entry.path().filename().string();
        std::smatch m;
        if (std::regex_match(name, m, ours) && !processAlive(std::stol(m[1].str())))
            RunProgram({ip_, "netns", "delete", name});
    }
    try {
        const std::string bridge = prefix_ + "br";
        if (wiring == Wiring::Bridge) {
            make("bridge namespace", {ip_, "netns", "add", bridge});
            namespaces_.push_back(bridge);
            make("bridge", {ip_, "-n", bridge, "link", "add", "br0", "type", "bridge"});
            make("bridge up", {ip_, "-n", bridge, "link", "set", "br0", "up"});
        }
        for (int i = 0; i < count; ++i) {
            const std::string member = name(i), port = "p" + std::to_string(i);
            make("namespace " + member, {ip_, "netns", "add", member});
            namespaces_.push_back(member);
            make("loopback of " + member, {ip_, "-n", member, "link", "set", "lo", "up"});
            if (wiring == Wiring::Bridge) {
                // Made inside the bridge's namespace, one end moved to the
                // member's: no interface ever shows in the machine's own.
                make("veth of " + member, {ip_, "-n", bridge, "link", "add", port, "type", "veth", "peer",
                                           "name", "eth0", "netns", member});
                make("bridge port " + port, {ip_, "-n", bridge, "link", "set", port, "master", "br0", "up"});
            } else {
                make("tap of " + member, {ip_, "-n", member, "tuntap", "add", "dev", "eth0", "mode", "tap"});
            }
            make("address of " + member,
                 {ip_, "-n", member, "addr", "add", address(i) + "/24", "broadcast", "+", "dev", "eth0"});
            make("eth0 of " + member + " up", {ip_, "-n", member, "link", "set", "eth0", "up"});
        }
        // The taps must exist by now, because each plug opens its member's eth0.
        if (wiring == Wiring::DelayedVde)
            plugVde(dir, linkDelay);
    } catch (...) {
        // No destructor runs for an object whose constructor throws, so the cleanup has to happen
        // here.
        removeAll();
        throw;
    }
}

void NamespaceLan::plugVde(const TempDir& dir, const std::string& linkDelay)
{
    const std::string near = dir.file("switch0"), far = dir.file("switch1");
    for (const std::string& sw : {near, far}) {
        daemons_.push_back(
            std::make_unique<Daemon>(std::vector<std::string>{FindProgram("vde_switch"), "-s", sw}));
        // The switch needs a moment to create its control socket, and the filter and the plugs can
        // only connect after that. The wait ends after 100 * 20 ms = 2 seconds.
        for (int i = 0; i < 100 && !std::filesystem::exists(sw + "/ctl"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!std::filesystem::exists(sw + "/ctl"))
            throw std::runtime_error("vde_switch did not start on " + sw);
    }
    std::vector<std::string> filter{FindProgram("wirefilter"), "-v", near + ":" + far};
    if (!linkDelay.empty())
        filter.insert(filter.end(), {"-d", linkDelay});
    daemons_.push_back(std::make_unique<Daemon>(filter));
    for (int i = 0; i < count_; ++i) {
        std::vector<std::string> plug = launcher(i);
        // Member 0 gets "ip netns exec cvt4711m0 vde_plug2tap -s .../switch0 eth0". The switch is
        // reached by a file path, which works across network namespaces. Only traffic between
        // member 0 and the others crosses the filter; members 1 and up share a switch and see no
        // delay among themselves.
        plug.insert(plug.end(), {FindProgram("vde_plug2tap"), "-s", i == 0 ? near : far, "eth0"});
        daemons_.push_back(std::make_unique<Daemon>(plug));
    }
    // Gives a program that fails at its start the time to exit, so that running() can tell.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const auto& d : daemons_)
        if (!d->running())
            throw std::runtime_error("a VDE program ended at its start");
}

NamespaceLan::~NamespaceLan()
{
    removeAll();
}

void NamespaceLan::removeAll()
{
    // Daemons go first: a process still inside a namespace would keep it alive after its name is
    // deleted.
    daemons_.clear();
    for (const std::string& n : namespaces_)
        RunProgram({ip_, "netns", "delete", n});
    namespaces_.clear();
}

void NamespaceLan::make(const std::string& step, const std::vector<std::string>& args)
{
    if (RunProgram(args) != 0)
        throw std::runtime_error("cannot make the test network: " + step);
}

std::string NamespaceLan::address(int member) const
{
    return "10.77.0." + std::to_string(member + 1);
}

std::string NamespaceLan::name(int member) const
{
    return prefix_ + "m" + std::to_string(member);
}

std::vector<std::string> NamespaceLan::launcher(int member) const
{
    return {ip_, "netns", "exec", name(member)};
}

int NamespaceLan::run(int member, std::vector<std::string> args) const
{
    std::vector<std::string> all = launcher(member);
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(all);
}

} // namespace corvane_test
