/*
 * Turns the host's state into named JSON sections for a browser page, and the page's posted
 * actions into calls on the host. A request passes refusal() first and then gets a full state, a
 * file of the page, or a place in the action queue. act() only checks and queues; the host's frame
 * hook runs onFrame(), which carries out the queued actions and samples the trails. snapshot()
 * builds the sections as finished JSON text, and diff() compares those texts to send only what
 * changed. mutex_ guards the queue and the trails, while host state is read under the host's own
 * locks.
 */
#include "host/web_ui.h"
#include "host/geometry.h"
#include "host/host_helpers.h"
#include "host/host_state.h"
#include "host/ini_file.h"
#include "host/portable_bitmap.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <regex>

namespace host {
namespace {

using json = nlohmann::json;

constexpr std::size_t kConsoleLines = 12;
constexpr double kAirportRangeNm = 200;
// Applied after sorting by distance, so it is the farthest airports that are left out.
constexpr std::size_t kMaxAirports = 150;
// Counted after conversion to Latin-1, so it is a limit in characters, not in UTF-8 bytes.
constexpr std::size_t kMaxText = 4096;
constexpr auto kTrailPeriod = std::chrono::seconds(1);

// The host's texts are 8-bit (Latin-1); the page speaks UTF-8.
std::string toUtf8(const std::string& latin1)
{
    std::string out;
    out.reserve(latin1.size());
    // Taken as unsigned, since a plain char above 0x7F may be negative and would pass the ASCII
    // test.
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Two bytes are enough for every Latin-1 character: 0xE9 becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Characters beyond Latin-1 (or broken sequences) become '?'.
std::string toLatin1(const std::string& utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        // The top bits of the first byte tell the length: 110 is two bytes, 1110 three, 11110
        // four. A stray continuation byte counts as one byte and is found invalid below.
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // A sequence cut off by the end of the text is taken byte by byte, so the loop below
        // cannot read past the end, and each such byte becomes '?'.
        if (i + length > utf8.size())
            length = 1;
        // The mask drops the length bits: for two bytes it is 0x7F >> 2 = 0x1F, so 0xC3 leaves 3.
        unsigned code = length == 1 ? c : c & (0x7F >> length);
        bool valid = length == 1 ? c < 0x80 : true;
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char part = static_cast<unsigned char>(utf8[i + k]);
            valid = valid && (part & 0xC0) == 0x80;
            code = (code << 6) | (part & 0x3F);
        }
        // 0xC3 0xA9 gives 3 << 6 | 0x29 = 0xE9 and is kept; a euro sign, 0x20AC, is too large and
        // becomes a single '?' for its three bytes.
        out += valid && code <= 0xFF ? static_cast<char>(code) : '?';
        i += length;
    }
    return out;
}

double degrees(double arcSeconds)
{
    return arcSeconds / kArcSecondsPerDegree;
}

double round5(double x)
{
    // Five decimals of a degree are about a metre of latitude, so smaller movements do not change
    // the section's text and cause no new event.
    return std::round(x * 1e5) / 1e5;
}

double headingDegrees(double radians)
{
    // fmod keeps the sign, so a negative angle gets a full turn added: -pi/2 is -90 and comes out
    // as 270.
    double h = std::fmod(radians * 180.0 / M_PI, 360.0);
    return std::round((h < 0 ? h + 360 : h) * 10) / 10;
}

double nauticalMiles(double lat1, double lon1, double lat2, double lon2)
{
    // Takes degrees, not the arc seconds of a host position; callers convert with degrees() and
    // longitudeDegrees() first.
    return kMeanEarthRadiusNauticalMiles * centralAngle(lat1 * kRadiansPerDegree, lat2 * kRadiansPerDegree,
                                                        (lon2 - lon1) * kRadiansPerDegree);
}

json componentJson(const ComponentState& c)
{
    json j = {{"tag", tagToText(c.tag)}, {"kind", c.kind}};
    // A password never leaves the host; the page shows its length masked.
    if (c.password) {
        j["password"] = true;
        j["text"] = "";
        j["masked"] = c.text.size();
    } else {
        j["text"] = toUtf8(c.text);
    }
    // From here on a key is present only for the kinds that use it, so the page has to go by
    // "kind" before it reads one.
    if (c.kind == "checkbox" || c.kind == "radio")
        j["check"] = c.check;
    if (c.kind == "radio")
        j["group"] = toUtf8(c.group);
    if (c.kind == "button")
        j["state"] = c.buttonState;
    if (c.kind == "value")
        j["value"] = c.value;
    if (c.kind == "picture")
        j["picture"] = toUtf8(c.picture);
    if (c.kind == "popup" || c.kind == "menu") {
        json items = json::array();
        // An item without a tag (0) is still sent, with an empty string, so positions in the array
        // stay those of c.items.
        for (const auto& item : c.items)
            items.push_back(
                {{"tag", item.tag ? tagToText(item.tag) : std::string()}, {"text", toUtf8(item.text)}});
        j["items"] = std::move(items);
        j["selected"] = c.selectedItem;
    }
    if (c.kind == "list") {
        json columns = json::array(), rows = json::array();
        for (const auto& column : c.columns)
            columns.push_back({{"width", column.width}, {"title", toUtf8(column.title)}});
        for (const auto& row : c.rows) {
            json cells = json::array();
            for (const auto& cell : row)
                cells.push_back(toUtf8(cell));
            rows.push_back(std::move(cells));
        }
        j["columns"] = std::move(columns);
        j["rows"] = std::move(rows);
        j["selectedRow"] = c.selectedRow;
        j["shownRow"] = c.shownRow;
        j["console"] = c.echo;
    }
    if (c.kind == "field")
        j["sets"] = c.textSets;
    // The remaining keys are left out when unset: a missing "for", "tip" or "focused" means no
    // label target, no tip and no focus.
    if (c.labelFor)
        j["for"] = tagToText(c.labelFor);
    if (!c.tip.empty())
        j["tip"] = toUtf8(c.tip);
    if (c.focused)
        j["focused"] = true;
    return j;
}

// The picture a picture component names, as rows of bits; null when there
// is none the host can read.
json bitmapJson(const std::string& dataDir, const std::string& picture)
{
    const std::string file = picture.empty() ? "" : resolveDataFile(dataDir, picture);
    Bitmap b;
    std::string error;
    // An empty path ends the test before any file is read. The parser's message is dropped,
    // because the page gets just a null bitmap.
    if (file.empty() || !parsePortableBitmap(readWholeFile(file), b, error))
        return nullptr;
    return {{"width", b.width}, {"height", b.height}, {"rows", b.rows}};
}

json windowJson(const WindowState& w, const std::string& dataDir)
{
    json components = json::array();
    for (const auto& c : w.components) {
        components.push_back(componentJson(c));
        // Added here because componentJson() does not know the data directory, which is needed to
        // find the picture's file.
        if (c.kind == "picture")
            components.back()["bitmap"] = bitmapJson(dataDir, c.picture);
    }
    return {{"tag", tagToText(w.tag)},
            {"title", toUtf8(w.title)},
            {"file", toUtf8(w.file)},
            {"minimized", w.minimized},
            {"components", std::move(components)}};
}

std::string dump(const json& j)
{
    // Compact output has no line breaks, which matters because the event stream puts the text on a
    // single "data:" line. With the replace handler, a byte that is not valid UTF-8 becomes a
    // replacement character instead of an exception.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

WebResponse reply(int status, const std::string& text)
{
    WebResponse r;
    r.status = status;
    r.contentType = "application/json";
    // The status picks the key: 202 gives {"result":"queued"}, while 400 and up give
    // {"error":...}.
    r.body = dump(json{{status < 400 ? "result" : "error", text}});
    return r;
}

// A tag as the page sends it: exactly four printable ASCII characters.
bool tagFrom(const json& request, const char* key, std::string& tag)
{
    const auto it = request.find(key);
    if (it == request.end() || !it->is_string())
        return false;
    // tag is overwritten even when the check then fails, so callers must go by the return value.
    tag = it->get<std::string>();
    return tag.size() == 4 &&
           std::all_of(tag.begin(), tag.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// A tag as a command word; the quotes keep blanks and any other character.
std::string word(const std::string& tag)
{
    return "'" + tag + "'";
}

bool hostIsLoopback(const std::string& value, int port)
{
    for (const char* name : {"127.0.0.1", "localhost"}) {
        const std::string n = name;
        if (value == n || value == n + ":" + std::to_string(port))
            return true;
    }
    return false;
}

// The pilot's transponder controls: "ident", or "transponder" with the
// host's mode value and a code of four octal digits. Empty when taken.
std::string transponderAction(StandInHost& host, const std::string& what, const json& request,
                              std::function<void()>& action)
{
    if (what == "ident") {
        action = [&host] { host.identTransponder(); };
        return "";
    }
    static const std::regex octal("^[0-7]{4}$");
    const auto mode = request.find("mode");
    const auto code = request.find("code");
    // The range is checked as long long, before the value is narrowed to int below; a string or a
    // fraction is refused by the type test.
    if (mode == request.end() || !mode->is_number_integer() || mode->get<long long>() < 0 ||
        mode->get<long long>() > 6)
        return "the transponder mode is a number 0 to 6";
    if (code == request.end() || !code->is_string() || !std::regex_match(code->get<std::string>(), octal))
        return "a transponder code is four digits 0 to 7";
    const int m = mode->get<int>();
    // The digits are kept as a decimal number, not converted from octal: "0021" becomes 21, and
    // snapshot() pads it back to "0021".
    const double c = std::stod(code->get<std::string>());
    // The action runs later, on a frame, so it holds copies of the values; the host is held by
    // reference and must outlive the queue.
    action = [&host, m, c] { host.setTransponderControls(m, c); };
    return "";
}

} // namespace

MapSources hostMapSources(const StandInHost& host)
{
    // The functions made here keep a reference to host, so the host must outlive every copy of the
    // result.
    MapSources sources;
    // The airport file is read once and never changes: converted once too.
    struct Airports {
        std::once_flag read;
        std::vector<MapAirport> list;
    };
    // Shared, because a std::function must be copyable and a once_flag is not; all copies of the
    // function then use the same list.
    auto airports = std::make_shared<Airports>();
    sources.airports = [&host, airports] {
        // Several request threads may ask at once: one fills the list and the others wait until it
        // is complete.
        std::call_once(airports->read, [&] {
            for (const Airport& a : host.airports())
                airports->list.push_back(
                    {a.identifier, a.name, degrees(a.position.lat), longitudeDegrees(a.position.lon)});
        });
        // Returns a copy, which lets airportsJson() move entries out of it without emptying the
        // shared list.
        return airports->list;
    };
    sources.weather = [&host] {
        MapWeather w;
        w.metar = host.weather().report;
        const WindLayerTable winds = host.windLayers();
        for (int k = 0; k < kWindLayerCount; ++k)
            w.winds.push_back({static_cast<double>(windLayerFloorFeet(k)),
                               static_cast<double>(winds.layer[k].direction),
                               static_cast<double>(winds.layer[k].speed)});
        return w;
    };
    return sources;
}

WebUi::WebUi(StandInHost& host, std::string pageDir, MapSources sources)
    : host_(host), pageDir_(std::move(pageDir)), sources_(std::move(sources))
{
    // Set in the body, after the members are built, because the hook uses them through this.
    host_.setFrameHook([this] { onFrame(); });
}

WebUi::~WebUi()
{
    // Taken off before the members are destroyed, since the hook still points to this object.
    host_.setFrameHook(nullptr);
}

WebResponse WebUi::refusal(const WebRequest& request) const
{
    WebResponse ok;
    // Status 0 means "not refused"; answer() and WebServer::streamEvents() test for it before they
    // go on.
    ok.status = 0;
    // Names are looked up in lower case, as fromHttp() stores them. A header that came twice holds
    // "repeated", which matches no loopback name and is refused.
    const auto host = request.headers.find("host");
    if (host == request.headers.end() || !hostIsLoopback(host->second, port_))
        return reply(403, "this page answers only requests addressed to 127.0.0.1:" + std::to_string(port_));
    const auto origin = request.headers.find("origin");
    // A missing Origin is let through, as browsers leave it out of plain page loads. One that is
    // present must name this server over http, so the value "null" is refused too.
    if (origin != request.headers.end()) {
        const std::string& o = origin->second;
        const std::string scheme = "http://";
        // The prefix is compared first, so substr() is reached only when the value is at least
        // that long and cannot throw.
        if (o.compare(0, scheme.size(), scheme) != 0 || !hostIsLoopback(o.substr(scheme.size()), port_))
            return reply(403, "requests from other pages are refused");
    }
    return ok;
}

WebResponse WebUi::answer(const WebRequest& request)
{
    const WebResponse refused = refusal(request);
    if (refused.status != 0)
        return refused;
    if (request.body.size() > kMaxBody)
        return reply(413, "the request is too large");
    if (request.method == "GET" && request.path == "/api/state") {
        WebResponse r;
        r.contentType = "application/json";
        // Compared with nothing, every section counts as changed, so the answer has the same form
        // as the first event of a stream.
        r.body = diff({}, snapshot());
        return r;
    }
    if (request.path == "/api/action") {
        if (request.method != "POST")
            return reply(405, "actions are posted");
        const auto type = request.headers.find("content-type");
        // Only the first 16 characters are compared, so "application/json; charset=utf-8" passes.
        // An HTML form cannot send this type.
        if (type == request.headers.end() || type->second.compare(0, 16, "application/json") != 0)
            return reply(415, "actions are JSON");
        return act(request.body);
    }
    if (request.method != "GET" && request.method != "HEAD")
        return reply(405, "only GET and POST are served");
    return pageFile(request.path == "/" ? "/index.html" : request.path);
}

WebResponse WebUi::pageFile(const std::string& path) const
{
    // The name has no dot or further slash, so a match is always a file directly in pageDir_;
    // "/../x.js" does not match. The leading slash also serves as the separator when the path is
    // appended.
    static const std::regex name(R"(^/([a-z0-9_-]+)\.(html|js|css|png|svg)$)");
    std::smatch m;
    if (!std::regex_match(path, m, name))
        return reply(404, "no such page");
    const std::string ext = m[2];
    const std::string file = pageDir_ + path;
    std::error_code error;
    // With the error_code argument a file system error does not throw; it gives false and so a
    // 404.
    if (!std::filesystem::is_regular_file(file, error))
        return reply(404, "no such page");
    WebResponse r;
    r.body = readWholeFile(file);
    // The pattern above allows five extensions, so the last case can only be svg.
    r.contentType = ext == "html"  ? "text/html; charset=utf-8"
                    : ext == "js"  ? "text/javascript; charset=utf-8"
                    : ext == "css" ? "text/css; charset=utf-8"
                    : ext == "png" ? "image/png"
                                   : "image/svg+xml";
    return r;
}

WebResponse WebUi::act(const std::string& body)
{
    // Without exceptions, broken JSON gives a discarded value, which is not an object and so ends
    // in the 400 below. The contains() test must come before [], as a const object may not be
    // indexed with a missing key.
    const json request = json::parse(body, nullptr, false);
    if (!request.is_object() || !request.contains("do") || !request["do"].is_string())
        return reply(400, "an action is a JSON object with \"do\"");
    const std::string what = request["do"];
    std::string win, comp;
    // A missing tag is no error yet, because "menu", "ident" and "transponder" have none; each
    // branch below states what it needs.
    const bool hasWindow = tagFrom(request, "window", win);
    const bool hasComponent = tagFrom(request, "tag", comp);
    auto needs = [&](bool component) { return hasWindow && (!component || hasComponent); };
    auto text = [&](std::string& out) {
        const auto it = request.find("text");
        if (it == request.end() || !it->is_string())
            return false;
        // Converted before the checks, so length and line breaks are judged on the text the host
        // will receive.
        out = toLatin1(it->get<std::string>());
        return out.size() <= kMaxText && std::none_of(out.begin(), out.end(), [](char c) {
                   return c == '\n' || c == '\r' || c == '\0';
               });
    };
    auto integer = [&](const char* key, long long low, long long high, long long& out) {
        const auto it = request.find(key);
        // A JSON string or a number such as 1.0 is not an integer here and fails, as does a value
        // outside low to high.
        if (it == request.end() || !it->is_number_integer())
            return false;
        out = it->get<long long>();
        return out >= low && out <= high;
    };

    std::function<void()> action;
    std::string typed;
    long long n = 0;
    if (what == "menu") {
        action = [this] { command("menu"); };
    } else if ((what == "click" || what == "enter" || what == "close") && needs(what != "close")) {
        // Builds a console command such as click 'wnd1' 'btn1'; "close" names just the window.
        const std::string line = what + " " + word(win) + (what == "close" ? "" : " " + word(comp));
        if (what == "enter" && request.contains("text")) {
            if (!text(typed))
                return reply(400, "text must be one line of at most 4096 characters");
            const Tag w = tagFromText(win), c = tagFromText(comp);
            // Text and command form one action, so no other queued action can come between them
            // and the command finds the new text in place.
            action = [this, w, c, typed, line] {
                host_.setComponentText(w, c, typed);
                command(line);
            };
        } else {
            action = [this, line] { command(line); };
        }
    } else if (what == "text" && needs(true)) {
        if (!text(typed))
            return reply(400, "text must be one line of at most 4096 characters");
        const Tag w = tagFromText(win), c = tagFromText(comp);
        // The text goes in by a direct call, not through a command line, so it needs no quoting.
        action = [this, w, c, typed] { host_.setComponentText(w, c, typed); };
    } else if (what == "check" && needs(true) && integer("state", 0, 1, n)) {
        action = [this, line = "check " + word(win) + " " + word(comp) + " " + std::to_string(n)] {
            command(line);
        };
    } else if (what == "choose" && needs(true) && integer("item", 0, 100000, n)) {
        action = [this, line = "choose " + word(win) + " " + word(comp) + " " + std::to_string(n)] {
            command(line);
        };
    } else if (what == "select" && needs(true) && integer("row", -1, 100000, n)) {
        action = [this, line = "select " + word(win) + " " + word(comp) + " " + std::to_string(n)] {
            command(line);
        };
    } else if (what == "value" && needs(true) && integer("value", -1000000, 1000000, n)) {
        action = [this, line = "set-value " + word(win) + " " + word(comp) + " " + std::to_string(n)] {
            command(line);
        };
    } else if (what == "transponder" || what == "ident") {
        const std::string refused = transponderAction(host_, what, request, action);
        if (!refused.empty())
            return reply(400, refused);
    } else {
        // Each condition above tests its arguments too, so a known action with a missing tag or a
        // number out of range also ends here. The echoed name is cut to 40 characters.
        return reply(400, "unknown or incomplete action \"" + toLatin1(what).substr(0, 40) + "\"");
    }
    // The action has not run when the reply goes out: 202 says only that it waits for a frame, and
    // a command that fails later is reported by command() through the host's print.
    if (!queue(std::move(action)))
        return reply(503, "too many actions are waiting for the host");
    return reply(202, "queued");
}

bool WebUi::queue(std::function<void()> action)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Tested under the same lock as the push, so requests arriving together cannot exceed the
    // limit. A full queue refuses the new action and keeps the older ones.
    if (queue_.size() >= kMaxPending)
        return false;
    queue_.push_back(std::move(action));
    return true;
}

std::size_t WebUi::pending() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

void WebUi::command(const std::string& line)
{
    std::string error;
    // No request is waiting for this result any more, so printing is the way a failure is made
    // known.
    if (!host_.execute(line, error))
        host_.print("host: " + error);
}

void WebUi::onFrame()
{
    std::deque<std::function<void()>> actions;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The queue is emptied in one swap, and the actions run without the lock. Requests can go
        // on queueing meanwhile, and what they add waits for the next frame.
        actions.swap(queue_);
    }
    for (auto& action : actions)
        action();
    // Sampled after the actions, so positions they change are already in the new points.
    sampleTrails();
}

void WebUi::sampleTrails()
{
    const auto now = std::chrono::steady_clock::now();
    // Frames come at the host's own pace; this keeps points at least a second apart however fast
    // they are.
    if (now - lastSample_ < kTrailPeriod)
        return;
    lastSample_ = now;
    // Fetched before mutex_ is taken, as in mapSection(), so the host is not called with mutex_
    // held.
    const std::vector<HostObject> objects = host_.hostObjects();
    std::lock_guard<std::mutex> lock(mutex_);
    // A new map is built from the objects present now, so the trail of one that has gone is
    // dropped and the map cannot grow without end.
    std::map<std::string, std::deque<std::pair<double, double>>> kept;
    for (const HostObject& o : objects) {
        auto& trail = kept[o.name];
        if (auto old = trails_.find(o.name); old != trails_.end())
            trail = std::move(old->second);
        trail.emplace_back(round5(degrees(o.position.lat)), round5(longitudeDegrees(o.position.lon)));
        // The oldest point is at the front, so a full trail loses its start and keeps the latest
        // kTrailPoints.
        while (trail.size() > kTrailPoints)
            trail.pop_front();
    }
    trails_ = std::move(kept);
}

namespace {

// The pilot's aircraft on the map: its names, place, heading and ground speed.
json ownJson(StandInHost& host, const Position& own)
{
    double heading = 0, knots = 0;
    std::string name;
    {
        // The host's lock covers just the copying of these values; the JSON is built after it is
        // released.
        StandInHost::Impl& d = host.impl();
        std::lock_guard<std::mutex> lock(d.mutex);
        const ObjectState& user = d.objectStates[objectKey(kUserObjectRef)];
        heading = user.orientation.y;
        name = user.name;
        // The sign is dropped, so a speed of -3 is shown as 3.
        knots = std::fabs(d.user.knots);
    }
    return {{"name", toUtf8(name)},
            {"lat", round5(degrees(own.lat))},
            {"lon", round5(longitudeDegrees(own.lon))},
            {"alt", std::round(own.alt)},
            {"heading", headingDegrees(heading)},
            {"knots", std::round(knots)}};
}

// The nearest airports first, so a large airport file stays a short list.
json airportsJson(const MapSources& sources, double lat0, double lon0)
{
    std::vector<std::pair<double, MapAirport>> near;
    // A source may be unset; the list is then empty, not an error.
    if (sources.airports)
        for (MapAirport& a : sources.airports()) {
            const double nm = nauticalMiles(lat0, lon0, a.latitude, a.longitude);
            if (nm <= kAirportRangeNm)
                near.emplace_back(nm, std::move(a));
        }
    // Compares distances alone, so airports equally far away come in no fixed order.
    std::sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (near.size() > kMaxAirports)
        near.resize(kMaxAirports);
    json airports = json::array();
    for (const auto& [nm, a] : near)
        airports.push_back({{"ident", toUtf8(a.ident)},
                            {"name", toUtf8(a.name)},
                            {"lat", round5(a.latitude)},
                            {"lon", round5(a.longitude)}});
    return airports;
}

// Controllers as the ATC window lists them: callsign, then frequency.
json controllersJson(const StandInHost& host)
{
    json controllers = json::array();
    // Without that window or its list the result is an empty array. A row without a callsign is
    // skipped, and one with a single column gets an empty frequency.
    if (const auto atc = host.window('cvTC'))
        if (const ComponentState* list = atc->find('atcL'))
            for (const auto& row : list->rows)
                if (!row.empty() && !row[0].empty())
                    controllers.push_back(
                        {{"callsign", toUtf8(row[0])}, {"frequency", toUtf8(row.size() > 1 ? row[1] : "")}});
    return controllers;
}

// The METAR the host uses and its winds aloft.
json weatherJson(const MapSources& sources)
{
    // Both keys are there from the start, so the page finds them even when no weather source is
    // set.
    json weather = {{"metar", ""}, {"winds", json::array()}};
    if (sources.weather) {
        const MapWeather w = sources.weather();
        weather["metar"] = toUtf8(w.metar);
        for (const auto& layer : w.winds)
            weather["winds"].push_back({{"altitude", std::round(layer.altitudeFeet)},
                                        {"direction", std::round(layer.directionDegrees)},
                                        {"knots", std::round(layer.knots)}});
    }
    return weather;
}

} // namespace

std::string WebUi::mapSection() const
{
    // One reading serves both as the aircraft's place and as the centre for the airport distances,
    // so the two agree.
    const Position own = host_.userPosition();
    const double lat0 = degrees(own.lat), lon0 = longitudeDegrees(own.lon);
    json map = {{"own", ownJson(host_, own)}};

    json objects = json::array();
    {
        // The block ends the lock before the airports, controllers and weather are gathered.
        const std::vector<HostObject> list = host_.hostObjects();
        std::lock_guard<std::mutex> lock(mutex_);
        for (const HostObject& o : list) {
            json trail = json::array();
            // An object that appeared since the last sample has no trail yet and gets an empty
            // array; otherwise each point is a pair of latitude and longitude, oldest first.
            if (auto t = trails_.find(o.name); t != trails_.end())
                for (const auto& point : t->second)
                    trail.push_back({point.first, point.second});
            objects.push_back({{"callsign", toUtf8(o.name)},
                               {"label", toUtf8(o.label)},
                               {"model", toUtf8(o.modelFile)},
                               {"lat", round5(degrees(o.position.lat))},
                               {"lon", round5(longitudeDegrees(o.position.lon))},
                               {"alt", std::round(o.position.alt)},
                               {"heading", headingDegrees(o.orientation.y)},
                               {"knots", std::round(o.groundKnots)},
                               {"trail", std::move(trail)}});
        }
    }
    map["objects"] = std::move(objects);

    map["airports"] = airportsJson(sources_, lat0, lon0);
    map["controllers"] = controllersJson(host_);
    map["weather"] = weatherJson(sources_);
    return dump(map);
}

Sections WebUi::snapshot() const
{
    Sections s;
    StandInHost::Impl& d = host_.impl();
    json hostPart = {{"loaded", host_.loaded()}, {"menu", ""}};
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        // With fewer than two menu items "menu" stays an empty string.
        if (d.menuItems.size() >= 2)
            hostPart["menu"] = toUtf8(d.menuItems.back().second);
    }
    const ServerLink link = host_.serverLink();
    hostPart["link"] = {{"state", serverLinkStateName(link.state)},
                        {"text", toUtf8(serverLinkText(link))},
                        {"address", toUtf8(link.address)},
                        {"callsign", toUtf8(link.callsign)},
                        {"since", link.since}};
    const StandInHost::Transponder t = host_.transponder();
    char code[16];
    // Four digits with leading zeros and no decimals: 21 is shown as "0021".
    std::snprintf(code, sizeof code, "%04.0f", t.code);
    hostPart["transponder"] = {{"mode", t.mode}, {"code", code}, {"ident", t.ident}};
    s["host"] = dump(hostPart);
    // Each window is a section of its own, so a change in one does not send the others again, and
    // a closed window shows up in diff() as a removed key.
    for (const WindowState& w : host_.openWindows())
        s["window " + tagToText(w.tag)] = dump(windowJson(w, host_.dataDir()));
    {
        json lines = json::array();
        std::lock_guard<std::mutex> lock(d.outMutex);
        // The comparison comes first because the sizes are unsigned and the subtraction would wrap
        // for a short console. With 20 lines the copy starts at index 8.
        const std::size_t from = d.lines.size() > kConsoleLines ? d.lines.size() - kConsoleLines : 0;
        for (std::size_t i = from; i < d.lines.size(); ++i)
            lines.push_back(toUtf8(d.lines[i]));
        // The total changes with each added line, so the section differs even when the last twelve
        // lines read the same as before.
        s["console"] = dump(json{{"lines", std::move(lines)}, {"total", d.lines.size()}});
    }
    s["map"] = mapSection();
    return s;
}

std::string WebUi::diff(const Sections& before, const Sections& after)
{
    std::string changed, removed;
    for (const auto& [key, value] : after) {
        const auto old = before.find(key);
        // The values are JSON text already and are compared and inserted as they are; just the
        // keys need dump() for quotes and escapes.
        if (old == before.end() || old->second != value)
            changed += (changed.empty() ? "" : ",") + dump(json(key)) + ":" + value;
    }
    for (const auto& entry : before)
        if (!after.count(entry.first))
            removed += (removed.empty() ? "" : ",") + dump(json(entry.first));
    // An empty string tells the stream there is nothing to send. When before is empty the full
    // form is returned even without sections, so a first answer is always valid JSON.
    if (changed.empty() && removed.empty() && !before.empty())
        return "";
    // If "b" goes from 2 to 3 and "c" is gone, the result is {"sections":{"b":3},"removed":["c"]}.
    return "{\"sections\":{" + changed + "},\"removed\":[" + removed + "]}";
}

} // namespace host
