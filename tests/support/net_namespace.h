// A local network of a test's own: network namespaces, one per member, on
// a switch that lives in namespaces and sockets of the test alone, so that
// searches broadcast on it reach the members and nothing else. Needs root
// and the `ip` program; tests skip without them (NamespaceLan::unavailable).
//
// Everything is removed when the object goes; names that a test killed
// before its end left behind are removed when the next one starts.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace corvane_test {

// A program run in the background for a test; killed by its id when the
// object goes, and also when the test process dies.
class Daemon {
  public:
    explicit Daemon(const std::vector<std::string>& args);
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;
    bool running() const;

  private:
    pid_t pid_ = -1;
    int input_ = -1;
};

// Runs a program to its end; its exit code, or -1 when it could not run.
// The program's output is dropped.
int RunProgram(const std::vector<std::string>& args);

// The full path of a program found in the usual system folders; "" when
// there is none.
std::string FindProgram(const std::string& name);

class NamespaceLan {
  public:
    // How the members are plugged in.
    enum class Wiring {
        // veth pairs on a bridge in a namespace of its own.
        Bridge,
        // tap devices on VDE switches: member 0 on a switch of its own,
        // the others on a second one, the two joined through wirefilter
        // with `linkDelay` (wirefilter's delay text, e.g. "60+40").
        DelayedVde,
    };

    // Why the network cannot be made here ("" when it can): not root, no
    // `ip`, and for DelayedVde no vde_switch, vde_plug2tap or wirefilter.
    static std::string unavailable(Wiring wiring = Wiring::Bridge);

    // Members 0..count-1 get 10.77.0.1.. on interface eth0 (/24).
    // Throws std::runtime_error naming the step that failed.
    NamespaceLan(const TempDir& dir, int count, Wiring wiring = Wiring::Bridge,
                 const std::string& linkDelay = "");
    ~NamespaceLan();
    NamespaceLan(const NamespaceLan&) = delete;
    NamespaceLan& operator=(const NamespaceLan&) = delete;

    std::string address(int member) const;
    std::string name(int member) const;
    // "ip netns exec NAME": runs a program inside the member's namespace.
    std::vector<std::string> launcher(int member) const;
    // Runs a program inside the member's namespace; its exit code.
    int run(int member, std::vector<std::string> args) const;

  private:
    void make(const std::string& step, const std::vector<std::string>& args);
    void plugVde(const TempDir& dir, const std::string& linkDelay);
    void removeAll();

    std::string ip_;
    std::string prefix_;
    std::vector<std::string> namespaces_;
    std::vector<std::unique_ptr<Daemon>> daemons_;
    int count_ = 0;
};

} // namespace corvane_test
