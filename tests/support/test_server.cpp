/*
 * Plays the network server for one pilot and several controllers, on a single serving thread. The
 * oldest waiting connection is taken as the pilot, unless its first line is a controller's log-on;
 * others wait with their lines held. Pilot lines run through fromPilot, controller lines through
 * routeFromController, and tests can add controllers without a connection that take the same
 * routes. mutex_ guards the state shared with test threads, answerMutex_ the test's callback,
 * while connected_ belongs to the serving thread until it is joined.
 */
#include "support/test_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "support/packet_text.h"

namespace corvane_test {

// A waiting connection keeps at most this many lines until it is served.
constexpr std::size_t kHeldLines = 10000;

TestServer::TestServer(const std::string& address, int port)
{
    listener_ = listenOnLoopback(address, port, 16);
    thread_ = std::thread([this] { serve(); });
}

TestServer::~TestServer()
{
    stop_ = true;
    // Joined before anything is closed, as the thread polls and reads these descriptors. Its poll
    // lasts at most 20 ms, so stop_ is soon seen.
    thread_.join();
    for (const auto& connection : connected_)
        ::close(connection.first);
    ::close(listener_);
}

void TestServer::serve()
{
    std::vector<pollfd> fds;
    while (!stop_) {
        fds.assign(1, pollfd{listener_, POLLIN, 0});
        for (const auto& connection : connected_)
            fds.push_back({connection.first, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 20) <= 0)
            continue;
        // New connections are accepted before the others are read: a descriptor closed in the loop
        // below can then not be reused by a connection of the same round.
        if (fds[0].revents & POLLIN)
            accept();
        for (std::size_t i = 1; i < fds.size(); ++i)
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
                receive(fds[i].fd);
    }
}

void TestServer::accept()
{
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // The number records the order of arrival. The descriptor cannot serve for that, because the
    // system hands out freed numbers again.
    connected_[fd].order = ++accepted_;
    promoteWaiting();
}

// Fills the pilot's place when it is free. It is called after each event that can free the place
// or add a candidate: an accept, a controller's log-on and the end of a connection.
void TestServer::promoteWaiting()
{
    std::vector<std::string> held;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (client_ >= 0)
            return;
        auto oldest = connected_.end();
        for (auto it = connected_.begin(); it != connected_.end(); ++it)
            if (it->second.role == Role::Waiting &&
                (oldest == connected_.end() || it->second.order < oldest->second.order))
                oldest = it;
        if (oldest == connected_.end())
            return;
        oldest->second.role = Role::Pilot;
        held.swap(oldest->second.held);
        client_ = oldest->first;
        // Refusals still held for the previous pilot must not reach the new one.
        heldRefusals_.clear();
        ++connections_;
        clientClosed_ = false;
        changed_.notify_all();
    }
    // The held lines are replayed as if they had just arrived. This happens outside the block
    // above because fromPilot locks mutex_ itself, and a std::mutex cannot be locked twice by one
    // thread.
    for (const std::string& line : held)
        fromPilot(line);
}

void TestServer::receive(int fd)
{
    char data[4096];
    const ssize_t got = ::recv(fd, data, sizeof data, 0);
    if (got <= 0) {
        endConnection(fd);
        return;
    }
    Connection& connection = connected_[fd];
    for (std::string& line : takeLines(connection.partial, data, static_cast<std::size_t>(got))) {
        // The very first line settles the role, and just "#AA" changes it. The role is looked up
        // again for each line, so lines that came in the same chunk after a log-on are already
        // treated as the controller's.
        if (!connection.spoke) {
            connection.spoke = true;
            if (packetCode(line) == "#AA") {
                controllerLogOn(fd, connection, line);
                continue;
            }
        }
        switch (connection.role) {
        case Role::Pilot: fromPilot(line); break;
        case Role::Waiting:
            if (connection.held.size() < kHeldLines)
                connection.held.push_back(std::move(line));
            break;
        case Role::Controller: {
            std::lock_guard<std::mutex> lock(mutex_);
            // A refused controller, or one that has logged off, may still send until its
            // connection ends. Its lines are dropped here, also when another connection has since
            // taken the callsign.
            if (controllers_.count(connection.callsign) && controllers_[connection.callsign].fd == fd)
                routeFromController(connection.callsign, line);
            break;
        }
        }
    }
}

void TestServer::controllerLogOn(int fd, Connection& connection, const std::string& line)
{
    const std::string callsign = packetField(line, 0);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (client_ == fd) {
            // It was taken for the pilot until its first line said otherwise.
            client_ = -1;
            --connections_;
        }
        connection.role = Role::Controller;
        // A refused connection gets its error line and is shut down, not closed: the serving
        // thread then reads the end and endConnection does the closing.
        if (callsign.empty() || controllers_.count(callsign)) {
            const char* error = callsign.empty() ? ":2:Invalid Callsign" : ":1:Callsign in use";
            sendAll(fd, "$ERSERVER:" + callsign + error + "\r\n");
            ::shutdown(fd, SHUT_RDWR);
        } else {
            connection.callsign = callsign;
            controllers_[callsign].fd = fd;
            // The network passes on who logged on, never the identifier and password.
            toPilot("#AA" + callsign + ":*:" + packetField(line, 2));
            changed_.notify_all();
        }
    }
    // The pilot's place may just have become free. This connection is no candidate any more, as
    // its role is now Controller.
    promoteWaiting();
}

void TestServer::endConnection(int fd)
{
    // Moved out before the entry goes, since the role and callsign are still needed below.
    const Connection connection = std::move(connected_[fd]);
    connected_.erase(fd);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (client_ == fd) {
            client_ = -1;
            clientClosed_ = true;
        }
        const auto controller = controllers_.find(connection.callsign);
        // The "#DA" goes out only while the callsign still belongs to this connection. After a
        // controller's own "#DA" the entry is gone already, so the pilot is not told twice.
        if (connection.role == Role::Controller && controller != controllers_.end() &&
            controller->second.fd == fd) {
            toPilot("#DA" + connection.callsign);
            controllers_.erase(controller);
        }
        ::close(fd);
        changed_.notify_all();
    }
    promoteWaiting();
}

// Handles one pilot line in a fixed order: route it and collect the server's answers, record it,
// ask the test's callback, then send everything. A test that has seen the line in the log can
// therefore not assume that the answers are out yet. A refused line skips routing and weather but
// is still recorded and shown to the callback.
void TestServer::fromPilot(const std::string& line)
{
    std::vector<std::string> answers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (packetCode(line) == "#AP")
            pilotCallsign_ = packetField(line, 0);
        if (style_ == ServerStyle::Project || independentAnswers(line, answers)) {
            routeFromPilot(line);
            weatherAnswers(line, answers);
        }
    }
    // Recorded once the server has acted on it, so that a test that sees the
    // line also sees what it changed.
    log_.add(line);
    {
        // mutex_ is free during the call, so the callback may use methods such as sendRaw or
        // addController. It must not call setAnswer, which would wait for the very lock held here.
        std::lock_guard<std::mutex> calling(answerMutex_);
        if (answer_)
            for (std::string& more : answer_(line))
                answers.push_back(std::move(more));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& text : answers)
        toPilot(text);
}

// The caller holds mutex_. Positions go to connected controllers without being logged for them;
// packets for a known callsign go to that controller; the remaining "#TM" lines are matched by
// frequency.
void TestServer::routeFromPilot(const std::string& line)
{
    if (line.empty())
        return;
    if (line[0] == '@') {
        for (const auto& controller : controllers_)
            if (controller.second.fd >= 0)
                sendAll(controller.second.fd, line + "\r\n");
        return;
    }
    if (line[0] != '#' && line[0] != '$')
        return;
    const std::string recipient = packetField(line, 1);
    if (controllers_.count(recipient)) {
        deliver(recipient, line);
        return;
    }
    if (packetCode(line) != "#TM" || recipient.empty())
        return;
    const bool everyone = recipient == "*" || recipient == "*P";
    // The separators on both sides force whole matches. The recipient "@22800&@18700" becomes
    // "&@22800&@18700&", in which the code "22800" is found but "2280" is not. A controller's code
    // comes from its latest "%" line and is empty until then.
    const std::string frequencies = "&" + recipient + "&";
    for (const auto& controller : controllers_) {
        const std::string& code = controller.second.frequencyCode;
        if (everyone || (!code.empty() && frequencies.find("&@" + code + "&") != std::string::npos))
            deliver(controller.first, line);
    }
}

// The caller holds mutex_ and has checked that the callsign is in controllers_, because the
// indexing here would otherwise create it. Lines for "SERVER" and a repeated "#AA" go nowhere;
// what is not for another controller goes to the pilot.
void TestServer::routeFromController(const std::string& callsign, const std::string& line)
{
    const std::string code = packetCode(line);
    if (code == "%") {
        controllers_[callsign].frequencyCode = packetField(line, 1);
        toPilot(line);
    } else if (code == "#DA") {
        toPilot(line);
        // Read before the erase. Shutting the connection down makes the serving thread clean it up
        // later.
        const int fd = controllers_[callsign].fd;
        controllers_.erase(callsign);
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
        changed_.notify_all();
    } else if (code.size() == 3 && code != "#AA") {
        const std::string recipient = packetField(line, 1);
        if (recipient == "SERVER")
            return;
        if (recipient != callsign && controllers_.count(recipient))
            deliver(recipient, line);
        else
            toPilot(line);
    }
}

void TestServer::deliver(const std::string& callsign, const std::string& line)
{
    // Logged even for a controller without a connection, which is how a test sees what such a
    // controller received.
    controllerLog(callsign)->add(line);
    const int fd = controllers_[callsign].fd;
    if (fd >= 0)
        sendAll(fd, line + "\r\n");
}

void TestServer::toPilot(const std::string& line)
{
    // With no pilot connected the line is dropped, not kept for the next one. Callers hold mutex_,
    // which also keeps lines of several threads from mixing.
    if (client_ >= 0)
        sendAll(client_, line + "\r\n");
}

void TestServer::weatherAnswers(const std::string& line, std::vector<std::string>& answers) const
{
    if (weather_.empty())
        return;
    const std::string code = packetCode(line);
    const std::vector<std::string> f = packetFields(line);
    // "$AXABC:SERVER:METAR:EGLL" is answered with "$ARSERVER:ABC:METAR:" and the report. For an
    // unknown station the error line depends on the style.
    if (code == "$AX" && f.size() >= 4 && f[1] == "SERVER" && f[2] == "METAR") {
        const auto report = weather_.report(f[3]);
        const bool independent = style_ == ServerStyle::Independent;
        answers.push_back(report        ? "$ARSERVER:" + f[0] + ":METAR:" + *report
                          : independent ? NoWeatherProfileLine(f[0], f[3])
                                        : "$ERSERVER:" + f[0] + ":9:" + f[3] + ":No weather profile");
    } else if (code == "#WX" && f.size() >= 3 && f[1] == "SERVER") {
        // Missing winds are answered with an error in the independent style alone; the project
        // style stays silent.
        if (const auto winds = weather_.winds(f[2]))
            answers.push_back("#WDSERVER:" + f[0] + ":" + *winds);
        else if (style_ == ServerStyle::Independent)
            answers.push_back(NoWeatherProfileLine(f[0], f[2]));
    }
}

// The caller holds mutex_. Returning false keeps the line from being routed; its own refusal stays
// in heldRefusals_ until the pilot's next line.
bool TestServer::independentAnswers(const std::string& line, std::vector<std::string>& answers)
{
    // The refusal of the previous line arrives after this one.
    answers.insert(answers.end(), heldRefusals_.begin(), heldRefusals_.end());
    heldRefusals_.clear();
    const std::string code = packetCode(line);
    if (!line.empty() && (line[0] == '#' || line[0] == '$') && !IndependentServerKnows(code)) {
        heldRefusals_.push_back(SyntaxErrorLine(pilotCallsign_));
        return false;
    }
    if (code == "#AP") {
        for (std::string& greeting : GreetingLines(pilotCallsign_))
            answers.push_back(std::move(greeting));
        return true;
    }
    const std::vector<std::string> f = packetFields(line);
    if (code != "$CQ" || f.size() < 3 || f[2] != "ATIS")
        return true;
    const auto controller = controllers_.find(f[1]);
    // A controller with a connection of its own gets the question by routing and has to answer it
    // itself; the server replies just for those without one.
    if (controller == controllers_.end() || controller->second.fd >= 0)
        return true;
    const auto atis = atis_.find(f[1]);
    for (std::string& reply :
         AtisReplyLines(f[1], f[0], atis != atis_.end() ? atis->second : DefaultAtis(f[1])))
        answers.push_back(std::move(reply));
    return true;
}

// The caller holds mutex_. The log is made on first use, so a test may wait on a callsign before
// it logs on, and it outlasts the controller. Callers that wait take the shared pointer and let go
// of mutex_ first, or the serving thread could not add the line.
std::shared_ptr<LineLog> TestServer::controllerLog(const std::string& callsign)
{
    std::shared_ptr<LineLog>& log = controllerLogs_[callsign];
    if (!log)
        log = std::make_shared<LineLog>();
    return log;
}

bool TestServer::waitForClient(double seconds)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, waitDuration(seconds), [this] { return client_ >= 0; });
}

bool TestServer::hasClient() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return client_ >= 0;
}

int TestServer::connectionCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

std::string TestServer::pilotCallsign() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pilotCallsign_;
}

bool TestServer::sendRaw(const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (client_ < 0)
        return false;
    // One send with nothing added, so a test can split a line or leave out its end. A partial send
    // counts as failure.
    return ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

void TestServer::closeClient()
{
    // The serving thread sees the end and closes the descriptor itself, so
    // that it never reads from a closed one.
    std::lock_guard<std::mutex> lock(mutex_);
    if (client_ >= 0)
        ::shutdown(client_, SHUT_RDWR);
}

void TestServer::resetClient()
{
    // With a zero linger the serving thread's close sends a reset instead
    // of an orderly end; the shut read side wakes that thread.
    std::lock_guard<std::mutex> lock(mutex_);
    if (client_ < 0)
        return;
    const linger abort = {1, 0};
    ::setsockopt(client_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::shutdown(client_, SHUT_RD);
}

bool TestServer::waitForClientClosed(double seconds)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The flag stays set until another connection becomes the pilot, so an end that came before
    // the call counts.
    return changed_.wait_for(lock, waitDuration(seconds), [this] { return clientClosed_; });
}

bool TestServer::addController(const std::string& callsign, const std::string& realName)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (callsign.empty() || controllers_.count(callsign))
        return false;
    controllers_[callsign] = Controller{};
    toPilot("#AA" + callsign + ":*:" + (realName.empty() ? callsign : realName));
    changed_.notify_all();
    return true;
}

void TestServer::removeController(const std::string& callsign)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto controller = controllers_.find(callsign);
    if (controller == controllers_.end())
        return;
    // The entry is kept for now: endConnection has to find it to announce the departure.
    if (controller->second.fd >= 0) {
        // Its connection ends; the serving thread then sends the "#DA".
        ::shutdown(controller->second.fd, SHUT_RDWR);
        return;
    }
    toPilot("#DA" + callsign);
    controllers_.erase(controller);
    changed_.notify_all();
}

bool TestServer::sendFromController(const std::string& callsign, const std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!controllers_.count(callsign))
        return false;
    // Takes the same path as a line from a real connection, so "%" sets the frequency and "#DA"
    // removes the controller.
    routeFromController(callsign, line);
    return true;
}

bool TestServer::waitForController(const std::string& callsign, double seconds)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, waitDuration(seconds), [&] { return controllers_.count(callsign) > 0; });
}

std::vector<std::string> TestServer::controllerLines(const std::string& callsign)
{
    std::shared_ptr<LineLog> log;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        log = controllerLog(callsign);
    }
    return log->lines();
}

bool TestServer::waitForControllerLine(const std::string& callsign, const std::string& regex, double seconds,
                                       std::string* line)
{
    std::shared_ptr<LineLog> log;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        log = controllerLog(callsign);
    }
    return log->waitForLine(regex, seconds, line);
}

void TestServer::setWeather(WeatherTable table)
{
    std::lock_guard<std::mutex> lock(mutex_);
    weather_ = std::move(table);
}

void TestServer::setStyle(ServerStyle style)
{
    std::lock_guard<std::mutex> lock(mutex_);
    style_ = style;
}

void TestServer::pilotLoggedOff(const std::string& callsign, const std::string& userId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (style_ == ServerStyle::Independent)
        toPilot(PilotLeftLine(callsign, userId));
}

void TestServer::setControllerAtis(const std::string& callsign, ControllerAtis atis)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Kept by callsign, whether or not that controller exists yet; without an entry DefaultAtis is
    // used.
    atis_[callsign] = std::move(atis);
}

void TestServer::setAnswer(Answer answer)
{
    std::lock_guard<std::mutex> calling(answerMutex_);
    answer_ = std::move(answer);
}

SilentServer::SilentServer(const std::string& address, int port)
{
    listener_ = listenOnLoopback(address, port, 0);
    const sockaddr_in sa = loopbackAddress(address, port);
    // Connections are made until one stays pending: from then on the
    // backlog is full and the listener answers nobody.
    for (int i = 0; i < 16; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        fillers_.push_back(fd);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0)
            continue;
        pollfd watched{fd, POLLOUT, 0};
        // No answer within 300 ms means that this connection is pending, which is the wanted
        // state. The fillers stay open until the destructor, since closing them could make room in
        // the backlog.
        if (::poll(&watched, 1, 300) == 0)
            return;
    }
    throw std::runtime_error("the backlog of " + address + " does not fill");
}

SilentServer::~SilentServer()
{
    for (int fd : fillers_)
        ::close(fd);
    ::close(listener_);
}

} // namespace corvane_test
