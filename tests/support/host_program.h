// A corvane-host program fed commands on its standard input; its output
// lines go to a file of the test's folder.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace corvane_test {

class HostProgram {
  public:
    // Runs on the data folder `data` with its own settings file `name`.ini;
    // `extra` are further options. `launcher` is a command (full path first)
    // that starts the program, such as "ip netns exec NAME".
    HostProgram(const TempDir& dir, const std::string& name, const std::string& data,
                const std::vector<std::string>& extra = {}, const std::vector<std::string>& launcher = {});
    // "quit", then a kill when the program does not end.
    ~HostProgram();
    HostProgram(const HostProgram&) = delete;
    HostProgram& operator=(const HostProgram&) = delete;

    void send(const std::string& command);
    // Repeats `command` (may be empty) until an output line matches.
    bool await(const std::string& regex, double seconds, const std::string& command = "");
    // How many output lines match so far.
    int count(const std::string& regex) const;
    // The output lines that match so far, in order.
    std::vector<std::string> lines(const std::string& regex) const;
    // Ends the program at once, as a crash would.
    void kill();
    // Logs on to the first server of the connect window with the model of
    // table row `modelRow`.
    void logOn(const std::string& callsign, int modelRow);

  private:
    std::string output_;
    pid_t pid_ = -1;
    int input_ = -1;
};

// The row of the project's model table with this description; -1 for none.
int ModelTableRow(const std::string& description);

} // namespace corvane_test
