// The command language of corvane-host: one command per line.
#include "host/host_state.h"
#include "host/ini_file.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <poll.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace host {
namespace {

// Reads the words of a command line. A tag may be written bare ("cvMN") or
// in single quotes when it holds blanks (' int').
class Words {
  public:
    explicit Words(const std::string& line) : line_(line) {}

    bool next(std::string& word)
    {
        skipBlanks();
        if (pos_ >= line_.size())
            return false;
        if (line_[pos_] == '\'' && pos_ + 5 < line_.size() && line_[pos_ + 5] == '\'') {
            word = line_.substr(pos_ + 1, 4);
            pos_ += 6;
            return true;
        }
        const auto end = line_.find_first_of(" \t", pos_);
        word = line_.substr(pos_, end == std::string::npos ? std::string::npos : end - pos_);
        pos_ = end == std::string::npos ? line_.size() : end;
        return true;
    }
    // The rest of the line as it stands, less the blanks around it.
    std::string rest()
    {
        skipBlanks();
        std::string r = line_.substr(pos_);
        while (!r.empty() && (r.back() == ' ' || r.back() == '\t' || r.back() == '\r'))
            r.pop_back();
        pos_ = line_.size();
        return r;
    }
    // True when nothing but blanks or a trailing comment is left.
    bool atEnd()
    {
        skipBlanks();
        return pos_ >= line_.size() || line_[pos_] == '#';
    }

  private:
    void skipBlanks()
    {
        while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t' || line_[pos_] == '\r'))
            ++pos_;
    }
    std::string line_;
    std::size_t pos_ = 0;
};

bool parseInteger(const std::string& s, long long& value)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    // Decimal, or hexadecimal after "0x" (a leading 0 does not mean octal).
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    value = std::strtoll(s.c_str(), &end, hex ? 16 : 10);
    return *end == '\0' && errno == 0;
}

bool parseSeconds(const std::string& s, double& value)
{
    char* end = nullptr;
    value = std::strtod(s.c_str(), &end);
    return !s.empty() && *end == '\0' && std::isfinite(value) && value >= 0 && value <= 1e6;
}

std::string quoted(const std::string& s)
{
    return "\"" + s + "\"";
}

std::vector<std::string> describe(const ComponentState& c)
{
    std::ostringstream head;
    head << "'" << tagToText(c.tag) << "' " << c.kind;
    if (!c.text.empty() || c.kind == "field" || c.kind == "label")
        head << " text=" << quoted(c.text);
    if (c.password)
        head << " password";
    if (c.kind == "checkbox" || c.kind == "radio")
        head << " check=" << c.check;
    if (c.kind == "button" && c.buttonState)
        head << " state=" << c.buttonState;
    if (c.kind == "value")
        head << " value=" << c.value;
    if (c.kind == "picture")
        head << " picture=" << quoted(c.picture);
    if (c.kind == "popup" || c.kind == "menu")
        head << " items=" << c.items.size() << " selected=" << c.selectedItem;
    if (c.kind == "list") {
        head << " rows=" << c.rows.size() << " selected=" << c.selectedRow << " columns=[";
        for (std::size_t i = 0; i < c.columns.size(); ++i)
            head << (i ? " " : "") << c.columns[i].width << ":" << quoted(c.columns[i].title);
        head << "]";
    }
    if (c.focused)
        head << " focused";
    std::vector<std::string> lines{head.str()};
    for (std::size_t i = 0; i < c.items.size(); ++i)
        lines.push_back("    item " + std::to_string(i) + " " +
                        (c.items[i].tag ? "'" + tagToText(c.items[i].tag) + "' " : std::string()) +
                        quoted(c.items[i].text));
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
        std::string row = "    row " + std::to_string(r) + ":";
        for (const auto& cell : c.rows[r])
            row += " " + quoted(cell);
        lines.push_back(row);
    }
    return lines;
}

} // namespace

bool StandInHost::execute(const std::string& commandLine, std::string& error)
{
    Words words(commandLine);
    std::string command;
    if (!words.next(command) || command[0] == '#')
        return true;

    auto tagArg = [&](const char* what, Tag& tag) {
        std::string w;
        if (!words.next(w) || (tag = tagFromText(w)) == 0) {
            error = command + ": " + what + " must be a four-character tag" +
                    (w.empty() ? "" : ", not " + quoted(w));
            return false;
        }
        return true;
    };
    auto intArg = [&](const char* what, long long& value) {
        std::string w;
        if (!words.next(w) || !parseInteger(w, value)) {
            error = command + ": " + what + " must be a number";
            return false;
        }
        return true;
    };
    auto realArg = [&](const char* what, double& value) {
        std::string w;
        char* end = nullptr;
        if (!words.next(w) || (value = std::strtod(w.c_str(), &end), *end != '\0') || !std::isfinite(value)) {
            error = command + ": " + what + " must be a number";
            return false;
        }
        return true;
    };
    auto noMore = [&]() {
        if (words.atEnd())
            return true;
        error = command + ": too many arguments";
        return false;
    };
    // The open window and one of its components, checked before an event is reported.
    auto target = [&](Tag window, Tag component, ComponentState& copy, int& owner) {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        auto w = impl_->windows.find(window);
        if (w == impl_->windows.end()) {
            error = command + ": window " + tagToText(window) + " is not open";
            return false;
        }
        const ComponentState* c = w->second.find(component);
        if (!c) {
            error = command + ": window " + tagToText(window) + " has no component " + tagToText(component);
            return false;
        }
        copy = *c;
        owner = w->second.owner;
        return true;
    };

    Tag win = 0, comp = 0;
    ComponentState c;
    int owner = 0;
    if (command == "menu") {
        if (!noMore())
            return false;
        chooseMenuItem();
    } else if (command == "key") {
        long long code, mods;
        if (!intArg("CODE", code) || !intArg("MODS", mods) || !noMore())
            return false;
        pressKey(static_cast<int>(code), static_cast<int>(mods));
    } else if (command == "event") {
        Tag event;
        std::string data;
        if (!tagArg("WIN", win) || !tagArg("COMP", comp) || !tagArg("EVENT", event))
            return false;
        if (!words.next(data)) {
            error = "event: DATA (a tag or a number) is missing";
            return false;
        }
        long long number;
        std::uint32_t value;
        if (parseInteger(data, number))
            value = static_cast<std::uint32_t>(number);
        else if (Tag t = tagFromText(data))
            value = t;
        else {
            error = "event: DATA must be a tag or a number, not " + quoted(data);
            return false;
        }
        if (!noMore())
            return false;
        sendEvent(win, comp, event, value);
    } else if (command == "set-text") {
        if (!tagArg("WIN", win) || !tagArg("COMP", comp) || !target(win, comp, c, owner))
            return false;
        setComponentText(win, comp, words.rest());
    } else if (command == "enter" || command == "click") {
        if (!tagArg("WIN", win) || !tagArg("COMP", comp) || !noMore() || !target(win, comp, c, owner))
            return false;
        sendEventAs(owner, win, comp, command == "enter" ? 'tent' : 'actn', 0);
    } else if (command == "check") {
        long long state;
        if (!tagArg("WIN", win) || !tagArg("COMP", comp) || !intArg("0|1", state) || !noMore() ||
            !target(win, comp, c, owner))
            return false;
        if (state != 0 && state != 1) {
            error = "check: the state must be 0 or 1";
            return false;
        }
        if (c.kind != "checkbox" && c.kind != "radio") {
            error = "check: " + tagToText(comp) + " is a " + c.kind + ", not a checkbox or radio button";
            return false;
        }
        setComponentCheck(win, comp, static_cast<int>(state));
        sendEventAs(owner, win, comp, state ? 'chek' : 'uchk', static_cast<std::uint32_t>(state));
    } else if (command == "choose") {
        std::string item;
        if (!tagArg("WIN", win) || !tagArg("COMP", comp) || !words.next(item) || !noMore() ||
            !target(win, comp, c, owner)) {
            if (error.empty())
                error = "choose: ITEM (a tag or an index) is missing";
            return false;
        }
        if (c.kind != "popup" && c.kind != "menu") {
            error = "choose: " + tagToText(comp) + " is a " + c.kind + ", not a popup or menu";
            return false;
        }
        long long index = -1;
        if (!parseInteger(item, index)) {
            const Tag t = tagFromText(item);
            for (std::size_t i = 0; t && i < c.items.size(); ++i)
                if (c.items[i].tag == t)
                    index = static_cast<long long>(i);
        }
        if (index < 0 || index >= static_cast<long long>(c.items.size())) {
            error = "choose: " + tagToText(comp) + " has no item " + quoted(item);
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(impl_->mutex);
            if (ComponentState* live = impl_->component(win, comp))
                live->selectedItem = static_cast<int>(index);
        }
        const Tag tag = c.items[static_cast<std::size_t>(index)].tag;
        sendEventAs(owner, win, comp, 'slct', tag ? tag : static_cast<std::uint32_t>(index));
    } else if (command == "select") {
        long long row;
        if (!tagArg("WIN", win) || !tagArg("COMP", comp) || !intArg("ROW", row) || !noMore() ||
            !target(win, comp, c, owner))
            return false;
        if (c.kind != "list" || !selectListRow(win, comp, static_cast<int>(row))) {
            error = "select: " + tagToText(comp) + " has no row " + std::to_string(row);
            return false;
        }
    } else if (command == "close") {
        if (!tagArg("WIN", win) || !noMore())
            return false;
        {
            std::lock_guard<std::mutex> lock(impl_->mutex);
            auto w = impl_->windows.find(win);
            if (w == impl_->windows.end()) {
                error = "close: window " + tagToText(win) + " is not open";
                return false;
            }
            owner = w->second.owner;
        }
        sendEventAs(owner, win, 'clos', 'clos', 0);
        std::lock_guard<std::mutex> lock(impl_->mutex);
        if (impl_->windows.erase(win))
            print("window: close " + tagToText(win));
    } else if (command == "run") {
        std::string s;
        double seconds;
        if (!words.next(s) || !parseSeconds(s, seconds) || !noMore()) {
            error = "run: SECONDS must be a number of seconds";
            return false;
        }
        runFor(seconds);
    } else if (command == "expect") {
        double seconds = 10;
        std::string pattern = words.rest();
        // A leading number followed by more text is the time-out.
        const auto blank = pattern.find_first_of(" \t");
        if (blank != std::string::npos && parseSeconds(pattern.substr(0, blank), seconds))
            pattern = Words(pattern.substr(blank)).rest();
        else
            seconds = 10;
        if (pattern.empty()) {
            error = "expect: REGEX is missing";
            return false;
        }
        if (!waitForOutput(pattern, seconds)) {
            impl_->exitCode = 1;
            impl_->exitRequested = true;
            std::ostringstream s;
            s << "expect: no line matched " << quoted(pattern) << " within " << seconds << " s";
            error = s.str();
            return false;
        }
    } else if (command == "show") {
        if (!tagArg("WIN", win) || !noMore())
            return false;
        const auto w = window(win);
        if (!w) {
            error = "show: window " + tagToText(win) + " is not open";
            return false;
        }
        print("show: window " + tagToText(win) + " " + quoted(w->title) + " file " + quoted(w->file) +
              " owner " + std::to_string(w->owner) + (w->minimized ? " minimized" : ""));
        for (const auto& comp : w->components)
            for (const auto& line : describe(comp))
                print("show:   " + line);
    } else if (command == "settings") {
        if (!noMore())
            return false;
        print("settings: " + settingsPath());
        std::istringstream text(settingsText());
        for (std::string line; std::getline(text, line);)
            print("settings:   " + line);
    } else if (command == "time") {
        std::string when;
        if (!words.next(when) || !noMore()) {
            error = "time: give HH:MM[:SS] or local";
            return false;
        }
        int h = 0, m = 0, s = 0;
        char extra;
        if (when == "local") {
            useLocalTime();
        } else if ((std::sscanf(when.c_str(), "%d:%d:%d%c", &h, &m, &s, &extra) == 3 ||
                    (s = 0, std::sscanf(when.c_str(), "%d:%d%c", &h, &m, &extra) == 2)) &&
                   h >= 0 && h < 24 && m >= 0 && m < 60 && s >= 0 && s < 60) {
            setTimeOfDay(h, m, s);
        } else {
            error = "time: give HH:MM[:SS] or local, not " + quoted(when);
            return false;
        }
    } else if (command == "set-position") {
        double lat, lon, alt;
        if (!realArg("LAT", lat) || !realArg("LON", lon) || !realArg("ALT_FT", alt) || !noMore())
            return false;
        if (lat < -90 || lat > 90 || lon < -180 || lon > 360) {
            error = "set-position: LAT must be within -90..90 and LON within -180..360 degrees";
            return false;
        }
        setUserPosition(lat, lon, alt);
    } else if (command == "set-heading") {
        double heading;
        if (!realArg("DEG", heading) || !noMore())
            return false;
        setUserHeading(heading);
    } else if (command == "set-speed") {
        double knots, vertical = 0;
        if (!realArg("KNOTS", knots))
            return false;
        if (!words.atEnd() && !realArg("VERTICAL_FT_PER_MIN", vertical))
            return false;
        if (!noMore())
            return false;
        setUserSpeed(knots, vertical);
    } else if (command == "set-com1") {
        double mhz;
        if (!realArg("MHZ", mhz) || !noMore())
            return false;
        setCom1(mhz);
    } else if (command == "set-transponder") {
        long long mode, reply = 0;
        double code;
        if (!intArg("MODE", mode) || !realArg("CODE", code))
            return false;
        if (!words.atEnd() && !intArg("REPLY", reply))
            return false;
        if (!noMore())
            return false;
        setTransponder(static_cast<int>(mode), code, static_cast<int>(reply));
    } else if (command == "objects") {
        if (!noMore())
            return false;
        for (const HostObject& o : hostObjects())
            print(objectLine(o));
    } else if (command == "quit") {
        if (!noMore())
            return false;
        impl_->exitRequested = true;
    } else {
        error = "unknown command " + quoted(command) + " (see corvane-host --help)";
        return false;
    }
    return true;
}

int StandInHost::run(std::istream& commands)
{
    impl_->pacer = std::make_unique<FramePacer>(impl_->options.rateHz);
    std::string line;
    while (!impl_->exitRequested && std::getline(commands, line)) {
        frame(impl_->pacer->next() * impl_->timeScale());
        std::string error;
        if (!execute(line, error))
            print("host: " + error);
    }
    impl_->pacer.reset();
    return impl_->exitCode;
}

int StandInHost::runInteractive(int fd)
{
    struct Inbox {
        std::mutex mutex;
        std::vector<std::string> lines;
        bool closed = false;
    } inbox;
    std::atomic<bool> stop{false};
    // Commands are read on a thread of their own so frames keep running
    // while a person types.
    std::thread reader([&] {
        std::string partial;
        char buf[4096];
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            const int ready = poll(&p, 1, 100);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0)
                continue;
            const ssize_t n = ready < 0 ? -1 : read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            std::lock_guard<std::mutex> lock(inbox.mutex);
            if (n <= 0) {
                if (!partial.empty())
                    inbox.lines.push_back(partial);
                inbox.closed = true;
                return;
            }
            partial.append(buf, static_cast<std::size_t>(n));
            for (auto nl = partial.find('\n'); nl != std::string::npos; nl = partial.find('\n')) {
                inbox.lines.push_back(partial.substr(0, nl));
                partial.erase(0, nl + 1);
            }
        }
    });
    impl_->pacer = std::make_unique<FramePacer>(impl_->options.rateHz);
    std::size_t taken = 0;
    while (!impl_->exitRequested) {
        frame(impl_->pacer->next() * impl_->timeScale());
        std::string line;
        {
            std::lock_guard<std::mutex> lock(inbox.mutex);
            if (taken < inbox.lines.size())
                line = inbox.lines[taken++];
            else if (inbox.closed)
                break;
            else
                continue;
        }
        std::string error;
        if (!execute(line, error))
            print("host: " + error);
    }
    stop = true;
    reader.join();
    impl_->pacer.reset();
    return impl_->exitCode;
}

} // namespace host
