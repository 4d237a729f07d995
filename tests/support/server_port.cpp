/*
 * Decides whether a test can use the fixed server port and, when another process holds it, moves
 * the test process into a fresh network namespace. decide probes with a trial bind, looks in /proc
 * for the holder, switches the namespace and probes again; an empty string means success all the
 * way through. The order matters: the holder can be looked up only before the switch, because
 * /proc/net/tcp then shows the new namespace.
 */
#include "support/server_port.h"

#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/server_socket.h"

namespace corvane_test {
namespace {

// 0 when a listener could be bound to address:port, else the errno. An
// entry that is no loopback address has nothing to bind: 0.
int bindError(const std::string& address)
{
    sockaddr_in where{};
    try {
        where = loopbackAddress(address, kServerPort);
    } catch (const std::exception&) {
        return 0;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A failed socket() is reported like a failed bind; decide acts on EADDRINUSE alone and lets
    // every other error pass as no problem.
    if (fd < 0)
        return errno;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The errno is kept before close, which could overwrite it. With SO_REUSEADDR, leftovers of
    // finished connections do not count as in use, but a live listener still does.
    const int error = ::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// The socket inode of a listener on the port, from /proc/net/tcp.
std::string listenerInode()
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    char port[8];
    // The table writes ports as four hexadecimal digits: 6809 becomes ":1A99", which is compared
    // with the last five characters of the local address. State "0A" is a listening socket.
    std::snprintf(port, sizeof port, ":%04X", kServerPort);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
            inode;
        if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == port)
            return inode;
    }
    return {};
}

// "name (pid N)" of the process holding the socket, or a plain notice.
std::string holderOf(const std::string& inode)
{
    // A process's fd entries for sockets are links with the text "socket:[inode]". With an empty
    // inode nothing matches and the plain notice is returned.
    const std::string wanted = "socket:[" + inode + "]";
    if (DIR* processes = opendir("/proc")) {
        while (dirent* p = readdir(processes)) {
            if (p->d_name[0] < '0' || p->d_name[0] > '9')
                continue;
            const std::string fdDir = std::string("/proc/") + p->d_name + "/fd";
            // The fd folders of other users' processes usually cannot be opened by an ordinary
            // user; those are skipped, so the holder may stay unnamed.
            DIR* fds = opendir(fdDir.c_str());
            if (fds == nullptr)
                continue;
            bool found = false;
            while (dirent* f = readdir(fds)) {
                char target[64] = "";
                const std::string link = fdDir + "/" + f->d_name;
                // readlink adds no terminating zero, so the text is built from the returned
                // length; entries that are no links give -1 and are passed over.
                const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
                if (n > 0 && wanted == std::string(target, static_cast<std::size_t>(n))) {
                    found = true;
                    break;
                }
            }
            closedir(fds);
            if (found) {
                std::string name;
                std::ifstream(std::string("/proc/") + p->d_name + "/comm") >> name;
                closedir(processes);
                return name + " (pid " + p->d_name + ")";
            }
        }
        closedir(processes);
    }
    return "another program";
}

bool writeFile(const char* path, const std::string& text)
{
    // No O_CREAT: the files written here are the kernel's own and must exist already. The text
    // goes out in one write because an id map has to be given in a single call.
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

bool bringLoopbackUp()
{
    // The socket carries no traffic; it is just a handle for the interface ioctls. In a new
    // network namespace "lo" starts out down, and no loopback address works until it is up.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    // Added to the flags just read, so that the interface's other flags stay as they are.
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

// The same user and group ids inside as outside, so files keep their owner.
std::string enterOwnNetwork()
{
    if (geteuid() == 0) {
        if (unshare(CLONE_NEWNET) != 0)
            return std::strerror(errno);
    } else {
        // Read before unshare, because inside the new user namespace the ids are unmapped until
        // the maps below are written.
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return std::strerror(errno);
        // An ordinary user may write gid_map only after setgroups is denied. The result is not
        // checked: where it mattered, the gid_map write fails and is reported.
        writeFile("/proc/self/setgroups", "deny");
        // Inside id, outside id and count: user 1000 writes "1000 1000 1", which maps that one id
        // to itself.
        if (!writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
            !writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
            return "the user namespace's id maps could not be written";
    }
    return bringLoopbackUp() ? std::string() : "loopback could not be brought up";
}

// True when this process itself listens on address:port (a test's own
// server made before the check): nothing else is in the way then.
bool ownListener(const std::string& address)
{
    sockaddr_in where{};
    try {
        where = loopbackAddress(address, kServerPort);
    } catch (const std::exception&) {
        return false;
    }
    char local[16];
    std::snprintf(local, sizeof local, "%08X:%04X", where.sin_addr.s_addr, kServerPort);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, at, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> at >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (state != "0A" || at != local)
            continue;
        const std::string wanted = "socket:[" + inode + "]";
        if (DIR* fds = opendir("/proc/self/fd")) {
            bool found = false;
            while (dirent* f = readdir(fds)) {
                char target[64] = "";
                const std::string link = std::string("/proc/self/fd/") + f->d_name;
                const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
                found = found || (n > 0 && wanted == std::string(target, static_cast<std::size_t>(n)));
            }
            closedir(fds);
            if (found)
                return true;
        }
    }
    return false;
}

std::string decide(const std::string& address)
{
    const int error = bindError(address);
    if (error != EADDRINUSE || ownListener(address))
        return {};
    const std::string holder = holderOf(listenerInode());
    const std::string why = enterOwnNetwork();
    // Probed again, since success means that the port can be bound, not merely that the namespace
    // was entered.
    if (why.empty() && bindError(address) == 0)
        return {};
    return "port " + std::to_string(kServerPort) + " is held by " + holder +
           " and no network namespace of the test's own is available (" +
           (why.empty() ? "still taken" : why) + ")";
}

} // namespace

std::string EnterOwnNetwork()
{
    return enterOwnNetwork();
}

std::string ServerPortProblem(const std::string& address)
{
    // Worked out once per process: a later call with another address gets the first call's result
    // without a new probe.
    static const std::string problem = decide(address);
    return problem;
}

} // namespace corvane_test
