/*
 * Serves weather reports over HTTP on a loopback port, with modes that stall, trickle, refuse or
 * empty the answer. One thread polls the listener and the clients: readFrom gathers a request
 * head, records it and sets the client's output, and writeTo sends that output. A connection gets
 * one answer at most. The weather table and the recorded requests are shared with the test's
 * threads under mutex_, which answer() takes itself, so its caller must not hold it.
 */
#include "support/metar_service.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <sstream>

#include "support/server_socket.h"

namespace corvane_test {

// A head longer than this is refused, and more clients than this are not
// served at once: a hostile client cannot make the service grow without end.
constexpr std::size_t kMaxHead = 16384;
constexpr std::size_t kMaxClients = 256;
// What a client may still send after its answer before it is cut off.
constexpr std::size_t kMaxDiscarded = 1 << 20;

static std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

static std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    // For "  a b" and a tab, first is 2 and the last kept position 4, so three characters remain.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

static double secondsNow()
{
    // A steady clock, because only differences between these values are used.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// %XX escapes and '+' decoded; a broken escape is kept as it is.
static std::string percentDecoded(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: "%4B" becomes "K", while a final "%4" stays as
        // written.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

std::string MetarRequest::header(const std::string& name) const
{
    // The first of several equal names wins, whatever its case. A missing header and an empty one
    // both give ""; hasHeader tells them apart.
    for (const auto& h : headers)
        if (lower(h.first) == lower(name))
            return h.second;
    return "";
}

bool MetarRequest::hasHeader(const std::string& name) const
{
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return lower(h.first) == lower(name); });
}

bool MetarService::parseRequest(const std::string& head, MetarRequest& request)
{
    std::istringstream lines(head);
    std::string line;
    if (!std::getline(lines, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    std::istringstream words(line);
    // Catches a fourth word, since the request line must have exactly three.
    std::string extra;
    if (!(words >> request.method >> request.target >> request.version) || (words >> extra) ||
        request.version.compare(0, 5, "HTTP/") != 0)
        return false;
    const auto mark = request.target.find('?');
    // Without a '?' the mark is npos, and substr then takes the whole target.
    request.path = request.target.substr(0, mark);
    request.query = mark == std::string::npos ? "" : request.target.substr(mark + 1);
    std::istringstream params(request.query);
    std::string param;
    while (std::getline(params, param, '&'))
        if (param.compare(0, 3, "id=") == 0) {
            // Decoded before upper-casing, so an escaped letter is raised too: "%65gll" gives
            // "EGLL". Only the first id counts.
            request.station = percentDecoded(param.substr(3));
            std::transform(request.station.begin(), request.station.end(), request.station.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            break;
        }
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            break;
        const auto colon = line.find(':');
        // One line without a name and colon fails the whole request.
        if (colon == std::string::npos || colon == 0)
            return false;
        // Only the first colon divides, so "Host: localhost:80" keeps its port.
        request.headers.emplace_back(line.substr(0, colon), trimmed(line.substr(colon + 1)));
    }
    return true;
}

bool MetarService::modeByName(const std::string& name, Mode& mode)
{
    static const std::map<std::string, Mode> names = {{"answer", Mode::Answer},
                                                      {"stall", Mode::Stall},
                                                      {"trickle", Mode::Trickle},
                                                      {"not-found", Mode::NotFound},
                                                      {"empty", Mode::Empty}};
    const auto found = names.find(name);
    if (found == names.end())
        return false;
    mode = found->second;
    return true;
}

MetarService::MetarService(const std::string& address, int port, WeatherTable table)
    : table_(std::move(table))
{
    listener_ = listenOnLoopback(address, port, 16);
    // Read back from the socket, because port 0 asks the system to choose one.
    port_ = boundPort(listener_);
    // Started last, once the listener it serves is ready.
    thread_ = std::thread([this] { serve(); });
}

MetarService::~MetarService()
{
    stop_ = true;
    // The loop sees stop_ after its current round, whose poll sleeps about 21 ms at most. The
    // listener is closed only after that, because the loop polls it.
    thread_.join();
    ::close(listener_);
}

void MetarService::setTable(WeatherTable table)
{
    std::lock_guard<std::mutex> lock(mutex_);
    table_ = std::move(table);
}

std::vector<MetarRequest> MetarService::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

bool MetarService::waitForRequests(std::size_t count, double seconds) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts the requests recorded since the service began, so those that came before this call
    // count as well.
    return arrived_.wait_for(lock, waitDuration(seconds), [&] { return requests_.size() >= count; });
}

static std::string response(const std::string& version, const std::string& status, const std::string& type,
                            const std::string& body)
{
    return (version == "HTTP/1.0" ? "HTTP/1.0 " : "HTTP/1.1 ") + status + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::string MetarService::answer(const MetarRequest& request, bool parsed)
{
    // Checked first, because a failed parse may leave the request's fields half filled.
    if (!parsed)
        return response("HTTP/1.1", "400 Bad Request", "text/plain", "bad request");
    if (request.version != "HTTP/1.0" && request.version != "HTTP/1.1")
        return response("HTTP/1.1", "505 HTTP Version Not Supported", "text/plain", "HTTP/1.0 or 1.1 only");
    if (request.method != "GET")
        return response(request.version, "405 Method Not Allowed", "text/plain", "GET only");
    // Read once, so that both tests below see the same mode.
    const Mode mode = mode_;
    if (request.path != kPath || mode == Mode::NotFound)
        return response(request.version, "404 Not Found", "text/html",
                        "<html><body><h1>404 Not Found</h1></body></html>");
    if (mode == Mode::Empty)
        return response(request.version, "200 OK", "text/plain", "");
    std::lock_guard<std::mutex> lock(mutex_);
    // An unknown station still gets a 200, with a sentence in place of the report.
    const auto report = table_.report(request.station);
    return response(request.version, "200 OK", "text/plain",
                    report ? *report : "No METAR available for " + request.station);
}

void MetarService::readFrom(int fd, Client& client)
{
    char chunk[4096];
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) {
        client.gone = true;
        return;
    }
    // Further bytes are read and dropped, which keeps unread data from piling up on the socket.
    if (client.answered) {
        client.discarded += static_cast<std::size_t>(got);
        client.gone = client.discarded > kMaxDiscarded;
        return;
    }
    client.input.append(chunk, static_cast<std::size_t>(got));
    // Searches the whole input each time, because the blank line may be split between two reads.
    // Bare line feeds are accepted as well.
    std::size_t end = client.input.find("\r\n\r\n");
    std::size_t skip = 4;
    if (end == std::string::npos) {
        end = client.input.find("\n\n");
        skip = 2;
    }
    // Measures the head alone when its end is known, otherwise everything so far. Exactly 16384
    // bytes still pass.
    if ((end == std::string::npos ? client.input.size() : end) > kMaxHead) {
        client.output = response("HTTP/1.1", "431 Request Header Fields Too Large", "text/plain", "too long");
        client.answered = true;
        return;
    }
    if (end == std::string::npos)
        return;
    MetarRequest request;
    const bool parsed = parseRequest(client.input.substr(0, end + skip), request);
    // Set even when stalling: such a client has no output, and what it sends later is dropped.
    client.answered = true;
    if (parsed) {
        // Held for this block only, since answer() locks the same mutex. Recording comes before
        // the mode is looked at, so waitForRequests also sees stalled requests; malformed ones are
        // not recorded.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        arrived_.notify_all();
    }
    // A malformed request gets its 400 even while stalling.
    if (mode_ != Mode::Stall || !parsed)
        client.output = answer(request, parsed);
}

void MetarService::writeTo(int fd, Client& client, double now)
{
    if (client.written >= client.output.size() || now < client.nextWrite)
        return;
    // The mode is read at each write, so a change takes effect in the middle of an answer. With a
    // delay of 0.1 s, 150 bytes take about 15 s.
    const bool trickle = mode_ == Mode::Trickle;
    const std::size_t size = trickle ? 1 : client.output.size() - client.written;
    // The flags keep a vanished client from raising SIGPIPE and a full buffer from blocking the
    // other clients. A full buffer is tried again next round; other errors count the output as
    // written, which ends the sending.
    const ssize_t sent = ::send(fd, client.output.data() + client.written, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0)
        client.written += static_cast<std::size_t>(sent);
    else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
        client.written = client.output.size();
    if (trickle)
        client.nextWrite = now + trickleDelay_;
}

void MetarService::serve()
{
    std::map<int, Client> clients;
    std::vector<pollfd> fds;
    while (!stop_) {
        // A trickled answer is written only when its next byte is due, so
        // that waiting for it does not spin.
        double now = secondsNow(), wait = 0.02;
        // Entry 0 is the listener and clients start at 1. The list is rebuilt each round, so a
        // client accepted below is first polled in the next.
        fds.assign(1, pollfd{listener_, POLLIN, 0});
        for (const auto& c : clients) {
            const bool pending = c.second.written < c.second.output.size();
            const bool due = pending && now >= c.second.nextWrite;
            // With the next byte due in 5 ms the poll waits about 6: the added millisecond keeps a
            // fraction from becoming a zero timeout.
            if (pending && !due)
                wait = std::min(wait, c.second.nextWrite - now);
            // An idle socket is nearly always writable, so asking for POLLOUT too early would make
            // poll return at once.
            fds.push_back({c.first, static_cast<short>(due ? POLLIN | POLLOUT : POLLIN), 0});
        }
        ::poll(fds.data(), fds.size(), static_cast<int>(wait * 1000) + 1);
        if (fds[0].revents & POLLIN) {
            // Accepted even when full and then closed, because a waiting connection would keep the
            // listener readable.
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0 && clients.size() >= kMaxClients)
                ::close(fd);
            else if (fd >= 0)
                clients[fd] = Client{};
            open_ = static_cast<int>(clients.size());
        }
        // Taken again after the sleep, because writeTo sets the next byte's time from it.
        now = secondsNow();
        // Descriptors are closed only in this loop, after the accept, so a new client cannot have
        // taken the number of one still listed here.
        for (std::size_t i = 1; i < fds.size(); ++i) {
            Client& client = clients[fds[i].fd];
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
                readFrom(fds[i].fd, client);
            if (fds[i].revents & POLLOUT)
                writeTo(fds[i].fd, client, now);
            // A stalled client is answered but has no output, so it never counts as done and its
            // connection stays open.
            const bool done =
                client.answered && !client.output.empty() && client.written >= client.output.size();
            if (done && !client.finished) {
                // The end of the answer's body for the client. The
                // connection stays until the client closes it: closing with
                // unread request bytes would reset it and lose the answer.
                ::shutdown(fds[i].fd, SHUT_WR);
                client.finished = true;
            }
            if (client.gone) {
                ::close(fds[i].fd);
                // Ends the life of `client`, which must not be used after this.
                clients.erase(fds[i].fd);
                open_ = static_cast<int>(clients.size());
            }
        }
    }
    for (const auto& c : clients)
        ::close(c.first);
}

} // namespace corvane_test
