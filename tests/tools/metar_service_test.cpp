// The METAR web service over real connections: what it records of each
// request and how it answers in each mode.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "support/metar_service.h"
#include "support/server_socket.h"

namespace corvane_test {
namespace {

// Sends hand-written HTTP requests through plain sockets and checks the bytes that come back,
// along with what the service recorded. A test builds its request with get() or writes a broken
// one, HttpExchange sends it on construction and collects the reply, and body() cuts off the
// headers. The fixture gives each test a fresh service with one known report, while requests() and
// waitForRequests() show the service's own view of the exchange.
constexpr double kWait = 10.0;

// A raw HTTP exchange: sends `request` and reads until the service closes
// the connection (or the time-out).
class HttpExchange {
  public:
    // Connects and sends straight away, so the service's mode must be set before this object is
    // made. If the connection fails nothing is sent, and the test shows it by the missing answer.
    HttpExchange(const MetarService& service, const std::string& request)
    {
        const sockaddr_in sa = loopbackAddress(OwnLoopbackAddress(0), service.port());
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0)
            sendAll(fd_, request);
    }
    ~HttpExchange() { ::close(fd_); }
    // Polls in slices of 50 ms so that the deadline is checked even when no data comes. At the
    // deadline it returns what it has, which may be a partial answer or nothing.
    std::string answer(double seconds = kWait)
    {
        const auto end = std::chrono::steady_clock::now() + waitDuration(seconds);
        char chunk[512];
        while (std::chrono::steady_clock::now() < end) {
            pollfd watched{fd_, POLLIN, 0};
            if (::poll(&watched, 1, 50) <= 0)
                continue;
            const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
            // 0 means the service has closed its side, which marks the end of the answer; a
            // negative result is an error and ends the reading too.
            if (got <= 0)
                break;
            text_.append(chunk, static_cast<std::size_t>(got));
        }
        return text_;
    }
    // Bytes that have arrived so far, without waiting.
    std::string arrived()
    {
        char chunk[512];
        ssize_t got;
        // With MSG_DONTWAIT, recv returns -1 at once when nothing is waiting, which ends the loop
        // even though the connection is still open.
        while ((got = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT)) > 0)
            text_.append(chunk, static_cast<std::size_t>(got));
        return text_;
    }

  private:
    int fd_ = -1;
    std::string text_;
};

// The headers end at the first blank line, and the 4 skips its two CR LF pairs. An answer without
// one gives an empty body, just as an answer with headers alone does, so the tests check the
// status as well.
std::string body(const std::string& answer)
{
    const auto end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "" : answer.substr(end + 4);
}

std::string get(const std::string& target, const std::string& version = "HTTP/1.1")
{
    return "GET " + target + " " + version +
           "\r\nHost: metar.test\r\nUser-Agent: Mozilla/3.0 (compatible)\r\n"
           "Accept: */*\r\n\r\n";
}

class Service : public ::testing::Test {
  protected:
    // Port 0 lets the system choose a free port, which the exchanges then get from
    // service_.port().
    Service() : service_(OwnLoopbackAddress(0), 0, table()) {}
    // Static because it is called while service_ is still being constructed, so it must not depend
    // on the object.
    static WeatherTable table()
    {
        WeatherTable t;
        t.setReport("LFPG", "LFPG 171230Z 24010KT 9999 FEW030 BKN045 18/12 Q1013 NOSIG");
        return t;
    }
    MetarService service_;
};

TEST_F(Service, RecordsTheRequestAndItsHeaders)
{
    // The station is written oddly on purpose: %50 is the letter P, so lf%50G decodes to lfPG and
    // is recorded in capitals as LFPG, while the query keeps its raw form.
    HttpExchange exchange(service_, get("/network/metar.asp?id=lf%50G&x=1"));
    exchange.answer();
    ASSERT_TRUE(service_.waitForRequests(1, kWait));
    const MetarRequest r = service_.requests().at(0);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.version, "HTTP/1.1");
    EXPECT_EQ(r.path, "/network/metar.asp");
    EXPECT_EQ(r.query, "id=lf%50G&x=1");
    EXPECT_EQ(r.station, "LFPG");
    EXPECT_EQ(r.header("user-agent"), "Mozilla/3.0 (compatible)");
    EXPECT_EQ(r.header("Accept"), "*/*");
    EXPECT_TRUE(r.hasHeader("HOST"));
    EXPECT_FALSE(r.hasHeader("Cookie"));
}

// Covers known, unknown and absent stations, a wrong path and both HTTP versions. An unknown
// station is still a 200 with a text in place of the report, so a client cannot go by the status
// alone.
TEST_F(Service, AnswersFromItsTable)
{
    const struct {
        const char* target;
        const char* version;
        const char* status;
        const char* body;
    } cases[] = {
        {"/network/metar.asp?id=LFPG", "HTTP/1.1", "HTTP/1.1 200 OK",
         "LFPG 171230Z 24010KT 9999 FEW030 BKN045 18/12 Q1013 NOSIG"},
        {"/network/metar.asp?id=LFPG", "HTTP/1.0", "HTTP/1.0 200 OK",
         "LFPG 171230Z 24010KT 9999 FEW030 BKN045 18/12 Q1013 NOSIG"},
        {"/network/metar.asp?id=EGLL", "HTTP/1.1", "HTTP/1.1 200 OK", "No METAR available for EGLL"},
        {"/network/metar.asp", "HTTP/1.1", "HTTP/1.1 200 OK", "No METAR available for "},
        {"/other/metar.asp?id=LFPG", "HTTP/1.1", "HTTP/1.1 404 Not Found", nullptr},
        {"/network/metar.asp?id=LFPG", "HTTP/2.0", "HTTP/1.1 505", nullptr},
    };
    for (const auto& c : cases) {
        HttpExchange exchange(service_, get(c.target, c.version));
        const std::string answer = exchange.answer();
        // rfind with position 0 tests whether the answer begins with the status, which lets a case
        // give just the code, as the 505 one does.
        EXPECT_EQ(answer.rfind(c.status, 0), 0u) << c.target << " " << c.version << ": " << answer;
        // A null body means that the case checks the status alone. An empty string would instead
        // demand an empty body.
        if (c.body != nullptr) {
            EXPECT_EQ(body(answer), c.body) << c.target;
        }
        EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
    }
}

TEST_F(Service, RefusesWhatIsNotARequestForAReport)
{
    const struct {
        std::string request, status;
    } cases[] = {
        {"POST /network/metar.asp?id=LFPG HTTP/1.1\r\n\r\n", "HTTP/1.1 405"},
        {"nonsense\r\n\r\n", "HTTP/1.1 400"},
        {"GET /network/metar.asp HTTP/1.1\r\nno colon here\r\n\r\n", "HTTP/1.1 400"},
        {"GET /network/metar.asp HTTP/1.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n", "HTTP/1.1 431"},
    };
    for (const auto& c : cases) {
        HttpExchange exchange(service_, c.request);
        EXPECT_EQ(exchange.answer().rfind(c.status, 0), 0u) << c.request.substr(0, 40);
    }
    // An ordinary request after the refusals shows that none of them stopped the service or left
    // it in a bad state.
    HttpExchange after(service_, get("/network/metar.asp?id=LFPG"));
    EXPECT_EQ(body(after.answer()).rfind("LFPG 171230Z", 0), 0u) << "the service serves on";
}

TEST_F(Service, AnswersInEachMode)
{
    const std::string report = "LFPG 171230Z 24010KT 9999 FEW030 BKN045 18/12 Q1013 NOSIG";
    // Shortens the pause between the bytes in Trickle mode, so that the answer is complete before
    // answer() gives up after kWait.
    service_.setTrickleDelay(0.002);
    const struct {
        MetarService::Mode mode;
        const char* status;
        std::string body;
    } cases[] = {
        {MetarService::Mode::Trickle, "HTTP/1.1 200 OK", report},
        {MetarService::Mode::Empty, "HTTP/1.1 200 OK", ""},
        {MetarService::Mode::NotFound, "HTTP/1.1 404 Not Found",
         "<html><body><h1>404 Not Found</h1></body></html>"},
        {MetarService::Mode::Answer, "HTTP/1.1 200 OK", report},
    };
    for (const auto& c : cases) {
        // Set before the exchange connects, so the request is read with the new mode in force. The
        // same service is used throughout, which also shows that it can be switched back to
        // Answer.
        service_.setMode(c.mode);
        HttpExchange exchange(service_, get("/network/metar.asp?id=LFPG"));
        const std::string answer = exchange.answer();
        EXPECT_EQ(answer.rfind(c.status, 0), 0u) << answer;
        EXPECT_EQ(body(answer), c.body) << c.status;
    }
}

TEST_F(Service, AStalledServiceReadsTheRequestAndNeverAnswers)
{
    service_.setMode(MetarService::Mode::Stall);
    HttpExchange exchange(service_, get("/network/metar.asp?id=LFPG"));
    // Waiting until the request is recorded comes first: only then does the absence of bytes show
    // a stall and not a request still on its way. The exchange is still in scope, so its
    // connection must be counted as open.
    ASSERT_TRUE(service_.waitForRequests(1, kWait));
    EXPECT_EQ(service_.requests().at(0).station, "LFPG");
    EXPECT_EQ(exchange.arrived(), "");
    EXPECT_EQ(service_.openConnections(), 1);
}

// The first service takes a free port, and the second then asks for that same one. FAIL returns
// from the test and does not throw, so the catch below cannot swallow it.
TEST(MetarServiceStart, ReportsAPortInUse)
{
    MetarService first(OwnLoopbackAddress(1), 0);
    try {
        MetarService second(OwnLoopbackAddress(1), first.port());
        FAIL() << "a second service took the same port";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
    }
    EXPECT_THROW(MetarService(std::string("10.0.0.1"), 0), std::runtime_error) << "only loopback";
}

} // namespace
} // namespace corvane_test
