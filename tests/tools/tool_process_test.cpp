// The tools as programs: their help, their report of a port they cannot
// take, and their end on "/quit" and on signals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/line_client.h"
#include "support/metar_service.h"
#include "support/server_socket.h"

namespace corvane_test {
namespace {

// Runs the tools as child processes and judges them by their printed lines, their exit codes and,
// for the demo, by what clients receive from it. ToolProcess forks and executes a tool, while a
// reader thread splits its output into lines of a log. Tests first wait for a line in that log,
// then type, send a signal or connect, and at the end ask for the exit code. The destructor kills
// a tool that has not been seen to end, so a failed test leaves none behind.
constexpr double kWait = 10.0;

// A tool started with pipes for its standard input and its output (standard
// output and error together), the output kept as lines.
class ToolProcess {
  public:
    explicit ToolProcess(const std::vector<std::string>& arguments)
    {
        int input[2], output[2];
        // O_CLOEXEC keeps these descriptors out of the tool and of tools started later, where a
        // stray copy could hold a pipe open. The copies made by dup2() do not carry the flag, so
        // the child's standard streams survive execv().
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe() failed");
        // Built before the fork, so an empty argument list throws from at(0) in the parent and no
        // child is started.
        const std::string program = std::string(CORVANE_TOOLS_DIR) + "/" + arguments.at(0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(input[0], STDIN_FILENO);
            ::dup2(output[1], STDOUT_FILENO);
            ::dup2(output[1], STDERR_FILENO);
            std::vector<char*> argv;
            for (const std::string& a : arguments)
                argv.push_back(const_cast<char*>(a.c_str()));
            // execv() needs a null pointer at the end. It returns only when the program cannot be
            // started; _exit() then ends the child with 127, without running the exit handlers
            // copied from the test program.
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        input_ = input[1];
        output_ = output[0];
        // The loop ends when read() returns 0, which needs every write end of the pipe closed. The
        // parent has closed its own above, and the child's go when the child ends.
        reader_ = std::thread([this] {
            // Keeps the start of a line that is cut between two chunks until its rest arrives.
            std::string partial;
            char chunk[1024];
            ssize_t got;
            while ((got = ::read(output_, chunk, sizeof chunk)) > 0)
                for (std::string& line : takeLines(partial, chunk, static_cast<std::size_t>(got)))
                    log_.add(std::move(line));
        });
    }
    ~ToolProcess()
    {
        // Once exitCode() has reaped the child, its pid may belong to another process, so it must
        // not be signalled again. SIGKILL cannot be caught, so the waitpid() after it returns.
        if (!exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(input_);
        // Joined after the child is gone, since its open output would keep the thread in read(),
        // and before output_ is closed, since the thread still reads from it.
        reader_.join();
        ::close(output_);
    }
    void type(const std::string& line)
    {
        // The tools act on completed lines only, so without the line end the text would stay
        // pending.
        const std::string typed = line + "\n";
        EXPECT_EQ(::write(input_, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    }
    // Use it only before exitCode() has seen the end, as the pid is no longer the tool's after
    // that.
    void signal(int number) { ::kill(pid_, number); }
    bool waitForLine(const std::string& regex, std::string* line = nullptr)
    {
        return log_.waitForLine(regex, kWait, line);
    }
    // Everything it printed so far, for failure messages.
    std::string output() const
    {
        std::string all;
        for (const std::string& line : log_.lines())
            all += line + "\n";
        return all;
    }
    // The exit code, or -1 when it did not end in time (or ended by a signal).
    int exitCode()
    {
        // Meant to be asked once: after the child has been reaped, waitpid() finds no such child,
        // and a second call returns -1 after the full wait.
        const auto end = std::chrono::steady_clock::now() + waitDuration(kWait);
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            // With WNOHANG waitpid() returns 0 while the tool still runs, so the time limit is
            // kept even when it hangs.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // exited_ stays false here, so the destructor kills the tool that did not end.
        return -1;
    }

  private:
    pid_t pid_ = -1;
    int input_ = -1, output_ = -1;
    bool exited_ = false;
    LineLog log_;
    std::thread reader_;
};

TEST(Tools, AnswerHelpAndRefuseWrongArguments)
{
    const struct {
        std::vector<std::string> arguments;
        int code;
        const char* line;
    } cases[] = {
        {{"corvane-test-server", "--help"}, 0, "^usage: corvane-test-server \\[ADDRESS\\]"},
        {{"corvane-relay-server", "--help"}, 0, "^usage: corvane-relay-server"},
        {{"corvane-metar-service", "--help"}, 0, "^usage: corvane-metar-service"},
        {{"corvane-test-server", "--help"}, 0, "^  --independent behave as servers written independently"},
        {{"corvane-relay-server", "--help"}, 0, "^  --independent  behave as servers written independently"},
        {{"corvane-test-server", "--load", "1001"}, 2, "--load takes a number from 1 to 1000, not 1001"},
        {{"corvane-test-server", "--bogus"}, 2, "unexpected argument --bogus"},
        {{"corvane-metar-service", "--mode", "sleepy"}, 2, "no mode sleepy"},
        {{"corvane-test-server", "10.1.2.3"}, 1, "only loopback addresses, not 10\\.1\\.2\\.3"},
    };
    for (const auto& c : cases) {
        ToolProcess tool(c.arguments);
        EXPECT_TRUE(tool.waitForLine(c.line)) << c.arguments.back();
        EXPECT_EQ(tool.exitCode(), c.code) << c.arguments.back();
    }
}

TEST(Tools, NameTheReasonAPortCannotBeTaken)
{
    const std::string address = OwnLoopbackAddress(0);
    // Port 0 lets the system pick a free port. The service holds it until the test ends, so both
    // tools find it in use.
    MetarService taken(address, 0);
    const struct {
        std::vector<std::string> arguments;
        const char* reason;
    } cases[] = {
        {{"corvane-metar-service", address, "--port", std::to_string(taken.port())},
         "cannot listen on .*: Address already in use"},
        {{"corvane-test-server", "--demo", address, "--metar-port", std::to_string(taken.port())},
         "cannot listen on .*: Address already in use"},
    };
    for (const auto& c : cases) {
        ToolProcess tool(c.arguments);
        EXPECT_TRUE(tool.waitForLine(c.reason)) << c.arguments[0];
        EXPECT_EQ(tool.exitCode(), 1) << c.arguments[0];
    }
}

TEST(Tools, NameTheReasonALowPortIsRefused)
{
    const std::string address = OwnLoopbackAddress(0);
    // The tool inherits the effective user of this process, so asking here tells what it will be
    // allowed to do.
    if (::geteuid() == 0)
        GTEST_SKIP()
            << "running as root: every port may be taken, so the refusal of a low port cannot be shown";
    ToolProcess low({"corvane-metar-service", address, "--port", "80"});
    EXPECT_TRUE(low.waitForLine("Permission denied \\(ports below 1024 need root\\)"));
    EXPECT_EQ(low.exitCode(), 1);
}

TEST(Tools, EndOnQuitAndOnSignals)
{
    const std::string address = OwnLoopbackAddress(1);
    const struct {
        std::vector<std::string> arguments;
        int signal; // 0: typed /quit
    } cases[] = {
        {{"corvane-test-server", address}, 0},
        {{"corvane-test-server", "--load", "10", address}, SIGTERM},
        {{"corvane-relay-server", address}, SIGINT},
        {{"corvane-test-server", address, "--independent"}, SIGTERM},
        {{"corvane-relay-server", address, "--independent"}, SIGTERM},
        {{"corvane-metar-service", address, "--port", "0"}, SIGTERM},
    };
    for (const auto& c : cases) {
        ToolProcess tool(c.arguments);
        // The signal must not come earlier: before the tool has set its handlers, the default
        // action would end it without "stopped".
        ASSERT_TRUE(tool.waitForLine("^listening on ")) << c.arguments[1] << ":\n" << tool.output();
        if (c.signal == 0)
            tool.type("/quit");
        else
            tool.signal(c.signal);
        EXPECT_TRUE(tool.waitForLine("^stopped$")) << c.arguments[1];
        // Code 0 shows that the tool handled the signal and returned normally. Had the signal
        // itself ended it, exitCode() would give -1.
        EXPECT_EQ(tool.exitCode(), 0) << c.arguments[1];
    }
}

TEST(Tools, TheDemoServesPilotsControllersAndTheWebService)
{
    const std::string address = OwnLoopbackAddress(2);
    int metarPort;
    {
        // A port that is free now, for the demo's web service.
        MetarService probe(address, 0);
        // Only the number leaves this block. The probe is destroyed at its end, which releases the
        // port for the demo.
        metarPort = probe.port();
    }

    ToolProcess demo({"corvane-test-server", "--demo", address, "--metar-port", std::to_string(metarPort)});
    // Connecting before the demo has started would be refused, so its announcement is awaited
    // first.
    ASSERT_TRUE(demo.waitForLine("^demo around LFPG: AFR1234 .* LFPG_TWR LFPG_APP$"));
    LineClient pilot(address, kServerPort);
    pilot.sendLine("#APABC:SERVER:1234:secret:1:9:3:Ann Lee EGLL");
    EXPECT_TRUE(demo.waitForLine("^< #APABC:"));
    EXPECT_TRUE(pilot.waitForLine("^%LFPG_APP:21150:", kWait));
    EXPECT_TRUE(pilot.waitForLine("^@N:AFR1234:2143:1:", kWait));
    // No controller program is connected here: the demo itself answers for LFPG_APP.
    pilot.sendLine("$CQABC:LFPG_APP:ATIS");
    EXPECT_TRUE(pilot.waitForLine("^#TMLFPG_APP:ABC:Voice room ", kWait));

    LineClient web(address, metarPort);
    web.sendLine("GET /network/metar.asp?id=LFPG HTTP/1.0");
    web.sendLine("User-Agent: Mozilla/3.0 (compatible)");
    // An empty line ends the headers of an HTTP request, so the request is complete only now.
    web.sendLine("");
    EXPECT_TRUE(web.waitForLine("^HTTP/1\\.0 200 OK$", kWait));
    demo.type("/quit");
    EXPECT_EQ(demo.exitCode(), 0);
}

} // namespace
} // namespace corvane_test
