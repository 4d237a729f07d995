// The browser view's server on real loopback sockets: it keeps its port to
// itself and goes on answering the page while other connections are held.
#include "host/web_server.h"
#include "host/web_ui.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/host_probe.h"
#include "support/plugin_fixture.h"

namespace {

using corvane_test::kWait;
using Clock = std::chrono::steady_clock;

// A TCP connection to 127.0.0.1:port from the address `source`, held open
// until destroyed; it reads only when asked.
class HeldConnection {
  public:
    HeldConnection(int port, const std::string& source)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{}, to{};
        from.sin_family = to.sin_family = AF_INET;
        inet_pton(AF_INET, source.c_str(), &from.sin_addr);
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
                     ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~HeldConnection()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    HeldConnection(const HeldConnection&) = delete;
    HeldConnection& operator=(const HeldConnection&) = delete;

    bool connected() const { return connected_; }
    bool send(const std::string& bytes)
    {
        return connected_ && ::send(fd_, bytes.data(), bytes.size(), 0) > 0;
    }
    // What arrives until `until` is in it, the server closes, or `seconds` pass.
    std::string read(const std::string& until, double seconds)
    {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (received_.find(until) == std::string::npos && !closed_ && Clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                closed_ = true;
            else
                received_.append(buffer, static_cast<std::size_t>(n));
        }
        return received_;
    }
    bool closedByServer(double seconds)
    {
        read("\x01never", seconds);
        return closed_;
    }

  private:
    int fd_ = -1;
    bool connected_ = false, closed_ = false;
    std::string received_;
};

// The view of a host without a plug-in, served on a free port.
class WebServerTest : public ::testing::Test {
  protected:
    WebServerTest()
        : host_(corvane_test::optionsIn(dir_, out_)),
          ui_(host_, std::string(CORVANE_TEST_DATA) + "/ui", host::hostMapSources(host_)), server_(ui_)
    {
    }
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(server_.start(0, error)) << error;
    }
    std::string get(const std::string& path) const
    {
        return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_.port()) + "\r\n\r\n";
    }

    corvane_test::TempDir dir_;
    std::ostringstream out_;
    host::StandInHost host_;
    host::WebUi ui_;
    host::WebServer server_;
};

std::string statusOf(const std::string& reply)
{
    return reply.compare(0, 9, "HTTP/1.1 ") == 0 ? reply.substr(9, 3) : "none";
}

TEST_F(WebServerTest, ASecondServerOnTheSamePortIsRefusedAndTheFirstGoesOn)
{
    host::WebServer second(ui_);
    std::string error;
    EXPECT_FALSE(second.start(server_.port(), error)) << "two servers would answer one page in turn";
    EXPECT_NE(error.find("the port is taken"), std::string::npos) << error;
    for (int i = 0; i < 4; ++i) {
        HeldConnection page(server_.port(), "127.0.0.1");
        ASSERT_TRUE(page.send(get("/api/state")));
        EXPECT_EQ(statusOf(page.read("\r\n\r\n", kWait)), "200");
    }
}

TEST_F(WebServerTest, HeldConnectionsAndUnreadStreamsLeaveThePageAnswering)
{
    std::vector<std::unique_ptr<HeldConnection>> idle, streams;
    for (int i = 0; i < 50; ++i)
        idle.push_back(std::make_unique<HeldConnection>(server_.port(), "127.0.0.1"));
    // Ten streams from the page's own address, five from each of four others.
    std::vector<std::string> sources(10, "127.0.0.1");
    for (const char* other : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"})
        sources.insert(sources.end(), 5, other);
    for (const std::string& source : sources) {
        streams.push_back(std::make_unique<HeldConnection>(server_.port(), source));
        ASSERT_TRUE(streams.back()->send(get("/api/events"))) << source;
    }
    for (const auto& c : idle)
        ASSERT_TRUE(c->connected());

    // The page answers while all of them are held (and long before an
    // idle connection times out).
    HeldConnection page(server_.port(), "127.0.0.1");
    ASSERT_TRUE(page.send(get("/api/state")));
    EXPECT_EQ(statusOf(page.read("\r\n\r\n", 1.0)), "200") << "no answer within a second";

    // The streams were capped per client and in all.
    std::map<std::string, int> open;
    int opened = 0, refused = 0;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const std::string status = statusOf(streams[i]->read("\r\n\r\n", kWait));
        if (status == "200") {
            ++opened;
            ++open[sources[i]];
        } else {
            EXPECT_EQ(status, "503") << sources[i];
            ++refused;
        }
    }
    EXPECT_EQ(opened, host::WebServer::kStreamsInAll);
    EXPECT_EQ(refused, static_cast<int>(streams.size()) - host::WebServer::kStreamsInAll);
    for (const auto& [source, count] : open)
        EXPECT_LE(count, host::WebServer::kStreamsPerClient) << source;
    EXPECT_LT(open["127.0.0.1"], 10) << "one client holds every stream it asks for";

    // Idle connections are closed by the server, not held for ever.
    for (const auto& c : idle)
        EXPECT_TRUE(c->closedByServer(kWait));
}

// A page that goes away (a reload, a closed tab) gives its stream back, so
// that reloading a page a few times never leaves it shut out.
TEST_F(WebServerTest, StreamsOfPagesThatWentAwayAreGivenBack)
{
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<HeldConnection>> streams;
        const auto end = Clock::now() + std::chrono::duration<double>(kWait);
        while (streams.size() < static_cast<std::size_t>(host::WebServer::kStreamsPerClient) &&
               Clock::now() < end) {
            auto stream = std::make_unique<HeldConnection>(server_.port(), "127.0.0.1");
            ASSERT_TRUE(stream->send(get("/api/events")));
            if (statusOf(stream->read("\r\n\r\n", kWait)) == "200")
                streams.push_back(std::move(stream));
        }
        EXPECT_EQ(streams.size(), static_cast<std::size_t>(host::WebServer::kStreamsPerClient))
            << "round " << round;
    }
}

} // namespace
