// corvane-test-server: a network server on a loopback address for trying the
// plug-in by hand, in one of three modes:
//   plain: prints every line the pilot sends ("< LINE") and sends every line
//     typed on standard input, with CR LF; "/close" closes the connection;
//   --demo: the network around an airport, with pilots flying circuits and
//     approaches, controllers and weather (and the METAR web service);
//   --load N: N pilots near the user, each reporting every 5 seconds.
// "/quit", Ctrl-C or SIGTERM end it; the end of standard input does not, so
// the server can run in the background.
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "support/demo_network.h"
#include "support/metar_service.h"
#include "support/pilot_load.h"
#include "support/test_server.h"
#include "tools/server_tool.h"

namespace {

using corvane_test::TestServer;

// Sets up one TestServer and, depending on the options, attaches a weather table, a METAR web
// service, a demo network or a load of pilots to it. run() decides the mode first, since the mode
// settles which further options are accepted, then builds the parts in order, with the server
// first because the network and the load are handed a reference to it. All modes end in serve(),
// which passes typed lines to the client and prints what the server has received until the tool is
// told to quit.
const char kUsage[] =
    "usage: corvane-test-server [ADDRESS] [--weather FILE] [--independent]\n"
    "       corvane-test-server --demo [ADDRESS] [--metar-port PORT] [--airport LFPG|KSFO] [--independent]\n"
    "       corvane-test-server --load N [ADDRESS] [--interval SECONDS] [--independent]\n"
    "  ADDRESS      an address in 127.0.0.0/8 (default 127.0.0.1); the server listens on port 6809\n"
    "  --weather    answer \"$AX\" and \"#WX\" from a weather table file\n"
    "  --independent behave as servers written independently of this project: refuse packets\n"
    "               they do not know (\"#CV\" among them) with \"$ER\" 004 naming no packet, sent\n"
    "               after the pilot's next line; greet the pilot at log-on with private messages\n"
    "               from SERVER, one empty; answer \"$AX\" and \"#WX\" for a station without\n"
    "               weather with \"$ER\" 009 naming it; answer an ATIS request to a controller\n"
    "               with \"$CR\" lines (V voice, T text, Z log-off time, E end)\n"
    "  --demo       pilots flying circuits and approaches around LFPG, two controllers, weather\n"
    "  --metar-port also serve the METAR web service on ADDRESS:PORT\n"
    "  --airport    the demo's airport (default LFPG; KSFO is where FlightGear has scenery)\n"
    "  --load N     N pilots (1 to 1000) near the user, each an \"@\" every 5 seconds (or --interval)\n"
    "Lines typed are sent to the pilot; /close closes its connection, /quit ends the server.\n";

// Runs the console for a server that is already set up. The two callbacks keep their state in this
// function's locals, captured by reference, which is sound because serveUntilQuit is called while
// they are in scope.
void serve(TestServer& server)
{
    std::size_t printed = 0;
    int connections = 0;
    bool connected = false;
    const auto typed = [&](const std::string& line) {
        if (line == "/close")
            server.closeClient();
        else if (!server.sendLine(line))
            std::cout << "(no client: not sent)" << std::endl;
    };
    // The order gives a readable log: a new connection is announced before its lines, and the end
    // of a connection after the last lines it sent.
    const auto report = [&] {
        // Compares a count and not just hasClient(), so that a client which left and was replaced
        // between two reports is still announced.
        if (server.connectionCount() != connections) {
            connections = server.connectionCount();
            std::cout << "client connected" << std::endl;
        }
        corvane_tool::printNew(server.lines(), printed, "< ");
        const bool now = server.hasClient();
        // Reports the change from connected to not connected, so the message appears once and not
        // on every later call without a client.
        if (connected && !now)
            std::cout << "connection closed" << std::endl;
        connected = now;
    };
    corvane_tool::serveUntilQuit(typed, report);
}

// The airports the demo can be played at.
const corvane_test::Airport kDemoAirports[] = {
    {"LFPG", 49.0097, 2.5478, 392},
    {"KSFO", 37.6190, -122.3749, 13},
};

void run(corvane_tool::Arguments& arguments)
{
    // Taken before anything else because the branches below test demo to decide whether an option
    // belongs to the chosen mode.
    const bool demo = arguments.take("--demo");
    // Stays 0 unless --load is given. As the lowest accepted number is 1, load > 0 is the test for
    // load mode.
    int load = 0;
    if (!demo && arguments.take("--load"))
        load = arguments.number("--load", 1, corvane_test::PilotLoad::kMaxPilots);
    const std::string address = arguments.address("127.0.0.1");
    // -1 stands for no METAR service. The option accepts 1 to 65535, so the test metarPort > 0
    // below cannot mistake a given port for the default.
    int metarPort = -1;
    double interval = 5.0;
    std::string weather;
    bool independent = false;
    corvane_test::DemoOptions demoOptions;
    // An option of another mode fails its branch's condition and falls through to expectNoMore:
    // --weather together with --demo is refused in this way, as is --interval without --load.
    while (!arguments.empty()) {
        if (arguments.take("--independent"))
            independent = true;
        else if (demo && arguments.take("--metar-port"))
            metarPort = arguments.number("--metar-port", 1, 65535);
        else if (demo && arguments.take("--airport")) {
            const std::string icao = arguments.value("--airport");
            // Points into the constant array kDemoAirports, so it stays valid after the loop. Null
            // after the loop means that no airport has that name.
            const corvane_test::Airport* found = nullptr;
            for (const corvane_test::Airport& a : kDemoAirports)
                found = a.icao == icao ? &a : found;
            if (found == nullptr)
                throw std::invalid_argument("--airport takes LFPG or KSFO");
            demoOptions.airport = *found;
        } else if (load > 0 && arguments.take("--interval"))
            interval = arguments.number("--interval", 1, 3600);
        else if (!demo && load == 0 && arguments.take("--weather"))
            weather = arguments.value("--weather");
        else
            corvane_tool::expectNoMore(arguments);
    }

    // Declared before network and pilots, which refer to it, so that it is destroyed after them.
    TestServer server(address);
    if (independent)
        server.setStyle(corvane_test::ServerStyle::Independent);
    std::cout << "listening on " << address << ":" << corvane_test::kServerPort
              << (independent ? " (independent style)" : "") << std::endl;
    if (!weather.empty())
        server.setWeather(corvane_test::WeatherTable::fromFile(weather));
    std::unique_ptr<corvane_test::MetarService> metar;
    if (metarPort > 0) {
        metar = std::make_unique<corvane_test::MetarService>(address, metarPort,
                                                             corvane_test::WeatherTable::demo());
        std::cout << "METAR web service on http://" << address << ":" << metar->port()
                  << corvane_test::MetarService::kPath << "?id=" << demoOptions.airport.icao << std::endl;
    }
    // At most one of these two is filled, and plain mode leaves both null. They are declared out
    // here so that the simulated traffic lives until serve() returns, not just to the end of the
    // branch that creates it.
    std::unique_ptr<corvane_test::DemoNetwork> network;
    std::unique_ptr<corvane_test::PilotLoad> pilots;
    if (demo) {
        network = std::make_unique<corvane_test::DemoNetwork>(server, demoOptions);
        std::cout << "demo around " << demoOptions.airport.icao << ":";
        for (const std::string& callsign : network->pilotCallsigns())
            std::cout << " " << callsign;
        for (const auto& controller : network->controllers())
            std::cout << " " << controller.callsign;
        std::cout << std::endl;
    } else if (load > 0) {
        pilots = std::make_unique<corvane_test::PilotLoad>(server, load, interval);
        std::cout << load << " pilots, each reporting every " << interval << " s" << std::endl;
    }
    serve(server);
}

} // namespace

int main(int argc, char** argv)
{
    return corvane_tool::runTool("corvane-test-server", kUsage, argc, argv, run);
}
