// corvane-metar-service [ADDRESS] [--port PORT] [--table FILE] [--mode MODE]:
// the METAR web service on a loopback address, for trying the plug-in's web
// weather by hand. Prints every request with the headers that matter;
// "/mode MODE" changes how it answers, "/quit", Ctrl-C or SIGTERM end it.
#include <iostream>
#include <string>

#include "support/metar_service.h"
#include "tools/server_tool.h"

namespace {

using corvane_test::MetarService;

// Reads the command line into an address, a port, a weather table and a starting mode, builds one
// MetarService from them and hands control to serveUntilQuit. Two callbacks share that service:
// one switches its mode from typed lines, the other prints the requests recorded since it last
// ran. The options are read before the service is built, so one that throws leaves nothing
// listening.
const char kUsage[] = "usage: corvane-metar-service [ADDRESS] [--port PORT] [--table FILE] [--mode MODE]\n"
                      "  ADDRESS  an address in 127.0.0.0/8 (default 127.0.0.1)\n"
                      "  --port   the port to listen on (default 80, which needs root; 0: any free port)\n"
                      "  --table  the weather table file (default: fair weather around LFPG)\n"
                      "  --mode   answer (default), stall (never answers), trickle (one byte at a time),\n"
                      "           not-found (404), empty (200 with no body)\n"
                      "Answers GET /network/metar.asp?id=STATION. Typed: /mode MODE, /quit.\n";

// Turns the false that modeByName gives for an unknown name into an exception, so that run() is
// left before the service exists.
MetarService::Mode modeNamed(const std::string& name)
{
    MetarService::Mode mode;
    if (!MetarService::modeByName(name, mode))
        throw std::invalid_argument("no mode " + name);
    return mode;
}

void run(corvane_tool::Arguments& arguments)
{
    const std::string address = arguments.address("127.0.0.1");
    int port = 80;
    auto table = corvane_test::WeatherTable::demo();
    MetarService::Mode mode = MetarService::Mode::Answer;
    // A pass has to consume an argument or throw, or the loop would not end. expectNoMore is
    // reached with something still left over.
    while (!arguments.empty()) {
        if (arguments.take("--port"))
            port = arguments.number("--port", 0, 65535);
        else if (arguments.take("--table"))
            table = corvane_test::WeatherTable::fromFile(arguments.value("--table"));
        else if (arguments.take("--mode"))
            mode = modeNamed(arguments.value("--mode"));
        else
            corvane_tool::expectNoMore(arguments);
    }
    MetarService service(address, port, table);
    service.setMode(mode);
    // Asks the service for its port, because with --port 0 the variable port still holds 0, which
    // no client could connect to.
    std::cout << "listening on http://" << address << ":" << service.port() << MetarService::kPath
              << std::endl;
    std::size_t printed = 0;
    const auto typed = [&](const std::string& line) {
        MetarService::Mode next;
        // substr(6) runs only once the six characters of "/mode " have matched, so it stays inside
        // the line: "/mode stall" gives "stall", while "/mode" alone gets the hint below.
        if (line.compare(0, 6, "/mode ") == 0 && MetarService::modeByName(line.substr(6), next)) {
            service.setMode(next);
            std::cout << "mode " << line.substr(6) << std::endl;
        } else {
            std::cout << "(understood: /mode answer|stall|trickle|not-found|empty, /quit)" << std::endl;
        }
    };
    const auto report = [&] {
        const auto requests = service.requests();
        // printed lives in run() and keeps its value between calls: with 3 printed and 5 recorded,
        // entries 3 and 4 come out.
        for (; printed < requests.size(); ++printed) {
            const auto& r = requests[printed];
            std::cout << r.method << " " << r.target << " " << r.version
                      << " (User-Agent: " << r.header("User-Agent") << ", Accept: " << r.header("Accept")
                      << ")" << std::endl;
        }
    };
    corvane_tool::serveUntilQuit(typed, report);
}

} // namespace

int main(int argc, char** argv)
{
    return corvane_tool::runTool("corvane-metar-service", kUsage, argc, argv, run);
}
