// Requests to the browser view of the stand-in host, answered without a
// socket: the first line is "METHOD PATH", header lines follow up to a
// blank line, the rest is the body. Queued actions then run in one frame,
// against the plug-in with its main window open. A refused request must
// queue nothing, and every JSON answer must parse.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz_host.h"
#include "require.h"

#include "host/web_ui.h"

namespace {

constexpr int kPort = 8809;

host::WebRequest parse(const std::string& text)
{
    host::WebRequest r;
    std::size_t at = 0;
    auto line = [&]() {
        const auto end = text.find('\n', at);
        std::string l = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        return l;
    };
    const std::string first = line();
    const auto blank = first.find(' ');
    r.method = first.substr(0, blank);
    r.path = blank == std::string::npos ? "/" : first.substr(blank + 1);
    while (at < text.size()) {
        const std::string h = line();
        if (h.empty())
            break;
        const auto colon = h.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = h.substr(0, colon), value = h.substr(colon + 1);
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        value.erase(0, value.find_first_not_of(' '));
        r.headers[name] = value;
    }
    r.body = text.substr(at);
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    host::StandInHost& h = corvane_fuzz::FuzzHost();
    static const std::unique_ptr<host::WebUi> ui = [&] {
        auto u = std::make_unique<host::WebUi>(h, corvane_fuzz::FuzzDataDir() + "/ui");
        u->setPort(kPort);
        return u;
    }();

    const host::WebRequest request = parse(std::string(reinterpret_cast<const char*>(data), size));
    const std::size_t before = ui->pending();
    const host::WebResponse refused = ui->refusal(request);
    const host::WebResponse answer = ui->answer(request);
    require(answer.status >= 200 && answer.status < 600, "a real HTTP status");
    if (refused.status != 0)
        require(answer.status == 403 && ui->pending() == before, "a refused request queues nothing");
    if (answer.status != 202)
        require(ui->pending() == before, "only an accepted action is queued");
    if (answer.contentType == "application/json")
        require(!nlohmann::json::parse(answer.body, nullptr, false).is_discarded(), "JSON answers parse");
    require(!nlohmann::json::parse(host::WebUi::diff({}, ui->snapshot()), nullptr, false).is_discarded(),
            "the state parses");
    h.frame(1.0f / 30);
    require(ui->pending() == 0, "a frame runs every queued action");
    corvane_fuzz::ForgetRecordedOutput();
    return 0;
}
