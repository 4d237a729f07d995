// The fixed server port on loopback. When another program on the machine
// listens on it, the test process moves into a network namespace of its
// own (user and network namespace for an ordinary user, network namespace
// for root), where only its own loopback exists.
#pragma once

#include <string>

namespace corvane_test {

// Makes the port usable for `address`; "" when it is (or the address is
// not in 127.0.0.0/8, so nothing listens for it),
// else one line naming the port and the program holding it. Must run
// before the test starts any thread; the first call decides.
std::string ServerPortProblem(const std::string& address);

// Moves the test process into a network namespace of its own (as above),
// where fixed ports of other programs are free; the reason when it cannot.
// Must run before the test starts any thread.
std::string EnterOwnNetwork();

} // namespace corvane_test
