// The browser view of corvane-host, driven over real loopback HTTP against
// the real plug-in in the real stand-in host.
#include "host/web_server.h"
#include "host/web_ui.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "support/plugin_fixture.h"
#include "support/test_server.h"

namespace {

using corvane_test::kWait;
using json = nlohmann::json;

// One HTTP exchange on a fresh connection to 127.0.0.1:port.
class HttpConnection {
  public:
    // A socket or connect failure is not reported here. It leaves connected_ false, so send()
    // returns false and parseReply() of the empty text gives status 0, which fails the caller's
    // status check.
    explicit HttpConnection(int port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~HttpConnection()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // The destructor closes fd_, so a copy would close the same descriptor a second time, perhaps
    // after the number had gone to another connection.
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    bool send(const std::string& bytes)
    {
        return connected_ && ::send(fd_, bytes.data(), bytes.size(), 0) > 0;
    }
    // Reads until `done` holds for what came so far, the peer closes, or the time-out.
    std::string readUntil(const std::function<bool(const std::string&)>& done, double seconds = kWait)
    {
        // The steady clock keeps the time-out right even if the system time is set while waiting.
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // `done` is asked before any read and sees all bytes since the connection opened, not just
        // the new ones. A later call with a condition that already holds therefore returns at
        // once.
        while (!done(received_) && std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            // Waiting in slices of 100 ms brings the loop back to its deadline check when the peer
            // is silent. A poll error also takes this path and is retried until the time-out.
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buf[8192];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            // Zero means the peer closed, a negative value an error. Both end the wait with what
            // has come so far, so the caller must judge the text itself.
            if (n <= 0)
                break;
            received_.append(buf, static_cast<std::size_t>(n));
        }
        return received_;
    }
    std::string& received() { return received_; }

  private:
    int fd_ = -1;
    bool connected_ = false;
    std::string received_;
};

// Status 0 stands for a reply without a readable HTTP/1.1 status line, such as an empty one after
// a time-out.
struct HttpReply {
    int status = 0;
    std::string body;
};

// Splits a raw reply by position only: "HTTP/1.1 403 ..." gives 403, because atoi stops at the
// blank after the digits. The body is whatever follows the first empty line, with no transfer
// encoding undone and no check against Content-Length.
HttpReply parseReply(const std::string& raw)
{
    HttpReply r;
    if (raw.compare(0, 9, "HTTP/1.1 ") == 0)
        r.status = std::atoi(raw.c_str() + 9);
    const auto blank = raw.find("\r\n\r\n");
    if (blank != std::string::npos)
        r.body = raw.substr(blank + 4);
    return r;
}

class WebUiHost : public corvane_test::PluginHost {
  protected:
    WebUiHost() : PluginHost(corvane_test::Linking::Dynamic, {corvane_test::OwnLoopbackAddress(0)}) {}
    // The order matters: the base class brings up the host, the WebUi is built on that host, and
    // the server is built on the WebUi.
    void SetUp() override
    {
        PluginHost::SetUp();
        ui_ = std::make_unique<host::WebUi>(host(), std::string(CORVANE_TEST_DATA) + "/ui",
                                            host::hostMapSources(host()));
        server_ = std::make_unique<host::WebServer>(*ui_);
        std::string error;
        // Port 0 lets the system pick a free port, so the real number has to be read back
        // afterwards. self() and request() depend on it.
        ASSERT_TRUE(server_->start(0, error)) << error;
        port_ = server_->port();
    }
    // Taken down in the reverse order of SetUp(), since the server holds a reference to the WebUi
    // and the WebUi was built on the host.
    void TearDown() override
    {
        server_.reset();
        ui_.reset();
        PluginHost::TearDown();
    }

    std::string self() const { return "127.0.0.1:" + std::to_string(port_); }
    // One request; the event stream is read up to its first event.
    HttpReply request(const std::string& method, const std::string& path, const std::string& extraHeaders,
                      const std::string& body = "")
    {
        // No Host header is added, so that a test can leave it out or send two. Each line in
        // extraHeaders must end in \r\n, because Content-Length follows directly. "Connection:
        // close" is what ends the read for ordinary paths, whose `done` condition never holds.
        HttpConnection c(port_);
        c.send(method + " " + path + " HTTP/1.1\r\n" + extraHeaders +
               "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // The event stream stays open after its first event, so waiting for the peer to close
        // would use up the whole time-out.
        const bool stream = path == "/api/events";
        return parseReply(c.readUntil([stream](const std::string& s) {
            // A refusal counts as complete once its header has ended, as no event will follow.
            // With a 200, reading goes on to the empty line that ends an event, searched for only
            // behind the header (head + 4).
            const auto head = s.find("\r\n\r\n");
            return stream && head != std::string::npos &&
                   (s.compare(0, 12, "HTTP/1.1 200") != 0 || s.find("\n\n", head + 4) != std::string::npos);
        }));
    }
    // Sends the headers of the page's own request, with an Origin that matches Host. A 202 says
    // only that the action was accepted, so tests must wait for its effect separately.
    HttpReply post(const json& action)
    {
        return request("POST", "/api/action",
                       "Host: " + self() + "\r\nOrigin: http://" + self() +
                           "\r\nContent-Type: application/json\r\n",
                       action.dump());
    }
    json state()
    {
        const HttpReply r = request("GET", "/api/state", "Host: " + self() + "\r\n");
        EXPECT_EQ(r.status, 200) << r.body;
        // With exceptions turned off, a body that is not JSON yields a discarded value instead of
        // throwing out of the test.
        return json::parse(r.body, nullptr, false);
    }
    // The result points into `window`, so the caller must keep that json alive; a temporary would
    // leave it dangling. It is null if no component has the tag, hence the ASSERT_NE before each
    // use.
    static const json* component(const json& window, const std::string& tag)
    {
        for (const auto& c : window["components"])
            if (c["tag"] == tag)
                return &c;
        return nullptr;
    }

    std::unique_ptr<host::WebUi> ui_;
    std::unique_ptr<host::WebServer> server_;
    int port_ = 0;
};

TEST_F(WebUiHost, RequestsNotAddressedToTheLoopbackPageAreRefused)
{
    const std::string port = std::to_string(port_);
    const struct {
        const char* name;
        std::string headers;
        int status;
    } cases[] = {
        {"own host", "Host: 127.0.0.1:" + port + "\r\n", 200},
        {"localhost", "Host: localhost:" + port + "\r\n", 200},
        {"own origin", "Host: 127.0.0.1:" + port + "\r\nOrigin: http://127.0.0.1:" + port + "\r\n", 200},
        {"no host", "", 403},
        {"foreign host", "Host: evil.example\r\n", 403},
        {"rebound name", "Host: evil.example:" + port + "\r\n", 403},
        {"other port", "Host: 127.0.0.1:1\r\n", 403},
        {"foreign origin", "Host: 127.0.0.1:" + port + "\r\nOrigin: http://evil.example\r\n", 403},
        {"opaque origin", "Host: 127.0.0.1:" + port + "\r\nOrigin: null\r\n", 403},
        {"origin on another port", "Host: 127.0.0.1:" + port + "\r\nOrigin: http://127.0.0.1:1\r\n", 403},
        {"two hosts", "Host: 127.0.0.1:" + port + "\r\nHost: evil.example\r\n", 403},
    };
    // Each of the 11 header sets is tried on a page, the state and the event stream, which makes
    // 33 requests on connections of their own. The rule must hold for each path alike.
    for (const auto& c : cases)
        for (const char* path : {"/", "/api/state", "/api/events"}) {
            const HttpReply r = request("GET", path, c.headers);
            EXPECT_EQ(r.status, c.status) << c.name << " " << path;
        }

    // A foreign page's action is refused before anything is queued.
    const HttpReply r =
        request("POST", "/api/action",
                "Host: " + self() + "\r\nOrigin: http://evil.example\r\nContent-Type: application/json\r\n",
                R"({"do":"menu"})");
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(ui_->pending(), 0u);
    // Running some frames would give a wrongly accepted action time to open the main window, so
    // the check below covers its effect as well as the queue.
    frames(3);
    EXPECT_FALSE(host().isWindowOpen('cvMN'));
}

TEST_F(WebUiHost, StateShowsAnOpenedWindowWithItsComponentsButNoPassword)
{
    EXPECT_FALSE(state()["sections"].contains("window cvMN"));
    openConnectWindow(corvane_test::Pilot());
    // A copy held for the rest of the test, since the pointers from component() lead into it.
    const json s = state()["sections"];
    ASSERT_TRUE(s.contains("window cvMN")) << s.dump();
    const json& main = s["window cvMN"];
    EXPECT_EQ(main["title"], "Corvane");

    const json* console = component(main, "hist");
    ASSERT_NE(console, nullptr);
    EXPECT_EQ((*console)["kind"], "list");
    EXPECT_EQ((*console)["columns"], json::parse(R"([{"width":1024,"title":"History"}])"));
    EXPECT_EQ((*console)["rows"][1][0], "Please choose your aircraft now");

    const json* distance = component(main, "mp__");
    ASSERT_NE(distance, nullptr);
    EXPECT_EQ((*distance)["kind"], "popup");
    // Items count from 0, so index 4 is the 40 nm entry. The action test below posts the same
    // index and expects the distance 40.
    EXPECT_EQ((*distance)["items"][4], json::parse(R"({"tag":"mp40","text":"40 nm"})"));
    const json* menu = component(main, "cnmn");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ((*menu)["items"][0]["tag"], "conn");
    const json* weather = component(main, "idnt");
    ASSERT_NE(weather, nullptr);
    EXPECT_EQ((*weather)["check"], 1);

    ASSERT_TRUE(s.contains("window cvCN"));
    const json* callsign = component(s["window cvCN"], "csgn");
    ASSERT_NE(callsign, nullptr);
    EXPECT_EQ((*callsign)["text"], "ABC");
    const json* password = component(s["window cvCN"], "pwd_");
    ASSERT_NE(password, nullptr);
    EXPECT_EQ((*password)["text"], "");
    // The page learns how many characters were typed, here 6, but gets an empty text.
    EXPECT_EQ((*password)["masked"], 6);
    // Searches the dump of all sections, so the password would also be found outside its own
    // field.
    EXPECT_EQ(s.dump().find("secret"), std::string::npos);
}

TEST_F(WebUiHost, PostedActionsBecomeTheHostEventsOfTheScriptCommands)
{
    corvane_test::TestServer server(corvane_test::OwnLoopbackAddress(0));
    ASSERT_EQ(post({{"do", "menu"}}).status, 202);
    ASSERT_TRUE(waitForConsole("Please choose your aircraft now$"));

    ASSERT_EQ(post({{"do", "choose"}, {"window", "cvMN"}, {"tag", "mp__"}, {"item", 4}}).status, 202);
    ASSERT_TRUE(waitForConsole("Changed MP distance to: 40$"));
    EXPECT_EQ(settingsValue("MPDistance"), "40");

    ASSERT_EQ(post({{"do", "check"}, {"window", "cvMN"}, {"tag", "idnt"}, {"state", 0}}).status, 202);
    // Posted right behind the check action without waiting between them. The opening of cvCN then
    // shows that the later action has run, and only after that is the AutoWeather setting read.
    ASSERT_EQ(post({{"do", "choose"}, {"window", "cvMN"}, {"tag", "cnmn"}, {"item", 0}}).status, 202);
    ASSERT_TRUE(host().waitForOutput("^window: open cvCN$", kWait));
    EXPECT_EQ(settingsValue("AutoWeather"), "0");

    // Connect waits while the aircraft window is open.
    ASSERT_EQ(post({{"do", "close"}, {"window", "cvAC"}}).status, 202);
    ASSERT_TRUE(host().waitForOutput("^window: close cvAC$", kWait));
    // Typed text keeps its blanks; Connect then logs on with it.
    for (const auto& [tag, text] : {std::pair{"csgn", "WEB12"}, {"user", "77"}, {"pwd_", "pw"}})
        ASSERT_EQ(post({{"do", "text"}, {"window", "cvCN"}, {"tag", tag}, {"text", text}}).status, 202);
    ASSERT_EQ(post({{"do", "click"}, {"window", "cvCN"}, {"tag", "okBn"}}).status, 202);
    // The logon line carries the three typed texts: callsign WEB12, user 77 and password pw.
    EXPECT_TRUE(awaitLine(server, "^#APWEB12:SERVER:77:pw:"));

    // Enter in the command line hands the plug-in the text as the page had it.
    ASSERT_EQ(post({{"do", "enter"}, {"window", "cvMN"}, {"tag", "text"}, {"text", " .msg XYZ hi "}}).status,
              202);
    // Not a dot-command with its leading blank: it goes out on the tuned
    // frequency as typed.
    EXPECT_TRUE(awaitLine(server, "^#TMWEB12:@\\d+: \\.msg XYZ hi $"));

    // A value control takes the value and shows it in its label, as set-value does.
    ASSERT_EQ(post({{"do", "value"}, {"window", "cvMN"}, {"tag", "atco"}, {"value", 100}}).status, 202);

    // A refused command is reported the way a script's is.
    ASSERT_EQ(post({{"do", "click"}, {"window", "cvXX"}, {"tag", "okBn"}}).status, 202);
    EXPECT_TRUE(host().waitForOutput("^host: click: window cvXX is not open$", kWait));
    EXPECT_EQ(host().window('cvMN')->find('atco')->value, 100);
    EXPECT_EQ(host().window('cvMN')->find('atcv')->text, "100");
}

TEST_F(WebUiHost, MalformedActionsAreRefusedAndNothingIsQueued)
{
    // The bodies are raw strings, so \n reaches the server as a JSON escape and becomes a line
    // break only when parsed. The cases cover broken JSON, wrong types, missing members, a
    // five-character window name and numbers out of range, such as state 2 or row -2.
    const struct {
        const char* body;
        int status;
    } cases[] = {
        {"", 400},
        {"not json", 400},
        {"[1,2]", 400},
        {R"({"do":5})", 400},
        {R"({"do":"launch"})", 400},
        {R"({"do":"click","window":"cvMN"})", 400},
        {R"({"do":"click","window":"cvMNX","tag":"MINI"})", 400},
        {R"({"do":"click","window":"cv\nN","tag":"MINI"})", 400},
        {R"({"do":"text","window":"cvMN","tag":"text","text":"two\nlines"})", 400},
        {R"({"do":"text","window":"cvMN","tag":"text"})", 400},
        {R"({"do":"check","window":"cvMN","tag":"idnt","state":2})", 400},
        {R"({"do":"choose","window":"cvMN","tag":"mp__","item":"mp40"})", 400},
        {R"({"do":"select","window":"cvMN","tag":"hist","row":-2})", 400},
    };
    for (const auto& c : cases) {
        // No Origin is sent here, and the answer is still 400 rather than 403: a request without
        // that header gets as far as the check of its body.
        const HttpReply r = request("POST", "/api/action",
                                    "Host: " + self() + "\r\nContent-Type: application/json\r\n", c.body);
        EXPECT_EQ(r.status, c.status) << c.body;
    }
    // The body is a valid action, which leaves the content type as the only reason to refuse it.
    EXPECT_EQ(request("POST", "/api/action", "Host: " + self() + "\r\nContent-Type: text/plain\r\n",
                      R"({"do":"menu"})")
                  .status,
              415);
    // One byte over the limit. Blanks alone are not JSON either, so 413 instead of 400 shows that
    // the size is judged before the content.
    EXPECT_EQ(request("POST", "/api/action", "Host: " + self() + "\r\nContent-Type: application/json\r\n",
                      std::string(host::WebUi::kMaxBody + 1, ' '))
                  .status,
              413);
    EXPECT_EQ(ui_->pending(), 0u);
    // The paths go out exactly as written; many HTTP clients would resolve the ".." before
    // sending.
    for (const char* path : {"/../CMakeLists.txt", "/cvMain.win", "/%2e%2e/x.js", "/nothing.js"})
        EXPECT_EQ(request("GET", path, "Host: " + self() + "\r\n").status, 404) << path;
    // Shows that files are served at all, without which the 404s above would prove little.
    EXPECT_EQ(request("GET", "/app.js", "Host: " + self() + "\r\n").status, 200);
}

TEST_F(WebUiHost, TheEventStreamSendsTheWholeStateThenOnlyWhatChanged)
{
    openMainWindow();
    ASSERT_TRUE(host().isWindowOpen('cvAC'));
    // Uses a connection of its own because request() closes after the first event, while this test
    // needs the same stream to go on.
    HttpConnection events(port_);
    ASSERT_TRUE(events.send("GET /api/events HTTP/1.1\r\nHost: " + self() + "\r\n\r\n"));
    const auto hasEvents = [](std::size_t n) {
        return [n](const std::string& s) {
            std::size_t count = 0;
            for (auto at = s.find("data: "); at != std::string::npos; at = s.find("data: ", at + 1))
                ++count;
            return count >= n;
        };
    };
    const std::string first = events.readUntil(hasEvents(1));
    ASSERT_NE(first.find("\"window cvAC\":{"), std::string::npos) << first;
    EXPECT_NE(first.find("\"window cvMN\":{"), std::string::npos);

    run("close cvAC");
    const std::string removal = "\"removed\":[\"window cvAC\"]";
    const std::string all =
        events.readUntil([&](const std::string& s) { return s.find(removal) != std::string::npos; });
    // readUntil() returns everything since the connection opened, so the part already seen is cut
    // off to leave only what came after the close.
    const std::string later = all.substr(first.size());
    EXPECT_NE(later.find(removal), std::string::npos) << later;
    EXPECT_EQ(later.find("\"window cvMN\":{"), std::string::npos) << "an unchanged window is not sent again";
}

// The host in a work folder of the test's own, where the plug-in's METAR
// file lands, so that the weather it sets reaches the host.
class WebUiMap : public WebUiHost {
  protected:
    void SetUp() override
    {
        // Must come before the base SetUp(), so that host and plug-in already find the test's own
        // folder when they start.
        setenv("XDG_STATE_HOME", dir_.file("state").c_str(), 1);
        WebUiHost::SetUp();
        std::string error;
        ASSERT_TRUE(host().enterWorkDir(error)) << error;
    }
    json map() { return state()["sections"]["map"]; }
};

TEST_F(WebUiMap, ShowsNearbyAirportsTheWeatherAndWindsSetAndTheControllers)
{
    host().setUserPosition(49.0097, 2.5479, 392);
    corvane_test::TestServer server(corvane_test::OwnLoopbackAddress(0));
    connect(corvane_test::Pilot(), 0);
    ASSERT_TRUE(server.waitForLine("^#APABC:", kWait));

    const json before = map();
    ASSERT_FALSE(before["airports"].empty());
    EXPECT_EQ(before["airports"][0]["ident"], "LFPG");
    EXPECT_EQ(before["airports"][0]["name"], "Paris Charles de Gaulle");
    // A tolerance of 0.0001 degrees is about 11 m of latitude.
    EXPECT_NEAR(before["airports"][0]["lat"].get<double>(), 49.0097, 1e-4);
    EXPECT_NEAR(before["airports"][0]["lon"].get<double>(), 2.5479, 1e-4);
    for (const auto& a : before["airports"])
        EXPECT_NE(a["ident"], "KJFK") << "an airport across the ocean is not near";
    EXPECT_EQ(before["weather"]["metar"], "");
    ASSERT_EQ(before["weather"]["winds"].size(), static_cast<std::size_t>(host::kWindLayerCount));
    EXPECT_TRUE(before["controllers"].empty());

    char day[3];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // The report's time is in UTC (the Z), so its day must be the UTC day too. On the 7th the text
    // becomes "071230Z"; the local day could differ around midnight.
    gmtime_r(&now, &utc);
    std::snprintf(day, sizeof day, "%02d", utc.tm_mday);
    server.sendLine(std::string("$ARSERVER:ABC:METAR:LFPG ") + day + "1230Z 24010KT 9999 FEW030 18/12 Q1013");
    server.sendLine("#WDSERVER:ABC:12000:5000:270:35:40:0:70000:45000:300:80:90:0:"
                    "0:0:0:0:0:0:0:0:0:0:0:0");
    // The frequency is sent as 19000 and expected below as "119.000": a leading 1 is put back and
    // the point set after three digits.
    server.sendLine("%LFPG_TWR:19000:x:5:6");
    ASSERT_TRUE(waitForConsole("======> Local Winds Updated"));
    // The winds' console message does not tell that the report has reached the host, so this polls
    // for it separately, for at most 100 rounds of 0.05 s, about 5 s.
    for (int i = 0; i < 100 && host().weather().station.empty(); ++i)
        runFor(0.05);
    ASSERT_EQ(host().weather().station, "LFPG");
    run("choose cvMN atc_ atcd");

    const json after = map();
    EXPECT_EQ(after["weather"]["metar"], host().weather().report);
    EXPECT_EQ(after["weather"]["metar"].get<std::string>().compare(0, 5, "LFPG "), 0) << after["weather"];
    const json& winds = after["weather"]["winds"];
    ASSERT_EQ(winds.size(), static_cast<std::size_t>(host::kWindLayerCount));
    EXPECT_EQ(winds[0], json::parse(R"({"altitude":3000,"direction":270,"knots":35})"));
    // The altitude 60000 lies between the 45000 and 70000 of the second wind group sent, so it
    // shows that group's 300 degrees and 80 knots.
    EXPECT_EQ(winds[14], json::parse(R"({"altitude":60000,"direction":300,"knots":80})"));
    std::vector<std::string> controllers;
    for (const auto& c : after["controllers"])
        controllers.push_back(c["callsign"].get<std::string>() + " " + c["frequency"].get<std::string>());
    // The comparison covers order as well as content. UNICOM_CTR is expected first although this
    // test's server never sent it.
    EXPECT_EQ(controllers, (std::vector<std::string>{"UNICOM_CTR 122.800", "LFPG_TWR 119.000"}));
}

TEST(WebUiDiff, SendsChangedAndNewSectionsAndNamesRemovedOnes)
{
    // The values are JSON texts that go into the message unquoted: "[5]" becomes an array there,
    // not a string.
    const host::Sections before{{"a", "1"}, {"b", "2"}, {"c", "3"}};
    EXPECT_EQ(host::WebUi::diff(before, before), "");
    // Two empty sets still give a full message, while two equal filled ones give an empty string.
    EXPECT_EQ(host::WebUi::diff({}, {}), R"({"sections":{},"removed":[]})");
    // Here a is unchanged and left out, b has a new value, d is new, and c is missing from the
    // second set and so only named.
    EXPECT_EQ(host::WebUi::diff(before, {{"a", "1"}, {"b", "[5]"}, {"d", "{}"}}),
              R"({"sections":{"b":[5],"d":{}},"removed":["c"]})");
}

} // namespace
