// The HTTP client stand-in against a web service on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "http_responder.h"
#include "platform/http/http_client.h"
#include "support/plugin_fixture.h"

namespace {

using corvane_test::HttpResponder;
using corvane_test::OwnLoopbackAddress;

// The service string is "address:port" and goes into host whole. Fields not set here keep their
// defaults, so a test overrides just the limit or time-out it is about.
http::GetRequest metarRequest(const std::string& service)
{
    http::GetRequest request;
    request.host = service;
    request.path = "/network/metar.asp?id=LFPG";
    request.agent = "Mozilla/3.0 (compatible)";
    request.headers = {"Accept: */*"};
    return request;
}

TEST(HttpClient, SendsOneGetWithTheAgentAndAcceptHeader)
{
    HttpResponder service(OwnLoopbackAddress(), 8080, "LFPG 171230Z 24010KT Q1013");
    const http::GetResult result = http::Get(metarRequest(service.service()));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, "LFPG 171230Z 24010KT Q1013");
    ASSERT_EQ(service.requests().size(), 1u);
    const std::string head = service.requests()[0];
    // rfind with position 0 can match nowhere but at the start, so 0 means the head begins with
    // this request line.
    EXPECT_EQ(head.rfind("GET /network/metar.asp?id=LFPG HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("\r\nUser-Agent: Mozilla/3.0 (compatible)\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nHost: " + service.service() + "\r\n"), std::string::npos) << head;
    // One Accept header, the one given.
    const std::size_t accept = head.find("\r\nAccept: */*\r\n");
    ASSERT_NE(accept, std::string::npos) << head;
    // Starting one past the first match leaves that header out, so a hit would be a second Accept
    // header.
    EXPECT_EQ(head.find("\r\nAccept:", accept + 1), std::string::npos) << head;
}

TEST(HttpClient, CutsTheBodyAtItsLimit)
{
    const std::string longBody(5000, 'x');
    for (std::size_t limit : {std::size_t{1024}, std::size_t{10}}) {
        // The remainder gives each pass its own address: 1024 % 7 is 2 and 10 % 7 is 3.
        HttpResponder service(OwnLoopbackAddress(static_cast<int>(limit % 7)), 8080, longBody);
        http::GetRequest request = metarRequest(service.service());
        request.maxBody = limit;
        const http::GetResult result = http::Get(request);
        // A body cut at the limit still counts as a success, not as an error.
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.body, std::string(limit, 'x'));
    }
}

TEST(HttpClient, ReportsAServiceThatIsDown)
{
    // Nothing listens on this port of the test's own address.
    const http::GetResult result = http::Get(metarRequest(OwnLoopbackAddress(3) + ":8081"));
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.empty());
}

TEST(HttpClient, ACancelledRequestEndsWithoutWaitingForTheTimeOut)
{
    HttpResponder service(OwnLoopbackAddress(4), 8080, "", HttpResponder::Mode::Silent);
    std::atomic<bool> cancel{false};
    http::GetRequest request = metarRequest(service.service());
    // A minute is far longer than the test should take, so the cancel flag has to end the request.
    request.totalTimeoutMs = 60000;
    request.cancel = &cancel;
    http::GetResult result;
    std::thread fetch([&] { result = http::Get(request); });
    // Once the service has recorded the request, the client is waiting for an answer, which is the
    // state to cancel in.
    ASSERT_TRUE(service.waitForRequests(1, corvane_test::kWait));
    cancel = true;
    // The thread writes result, so it is read after the join.
    fetch.join();
    EXPECT_FALSE(result.ok);
}

} // namespace
