// What the commands of corvane-host share: the words of a command line
// and the call of one command, with the readers of its arguments.
#pragma once

#include "host/host_state.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>

namespace host::script {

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

// A number, decimal or hexadecimal after "0x" (a leading 0 does not mean octal).
bool parseInteger(const std::string& s, long long& value);
// A number of seconds from 0 to a million.
bool parseSeconds(const std::string& s, double& value);
std::string quoted(const std::string& s);

// One command being carried out: its words, where a refusal goes, and the
// readers of its arguments, each of which fills `error` when it refuses.
struct Call {
    StandInHost& host;
    StandInHost::Impl& d;
    Words& words;
    const std::string& command;
    std::string& error;

    bool tag(const char* what, Tag& tag)
    {
        std::string w;
        if (!words.next(w) || (tag = tagFromText(w)) == 0) {
            error = command + ": " + what + " must be a four-character tag" +
                    (w.empty() ? "" : ", not " + quoted(w));
            return false;
        }
        return true;
    }
    bool integer(const char* what, long long& value)
    {
        std::string w;
        if (!words.next(w) || !parseInteger(w, value)) {
            error = command + ": " + what + " must be a number";
            return false;
        }
        return true;
    }
    bool real(const char* what, double& value)
    {
        std::string w;
        char* end = nullptr;
        if (!words.next(w) || (value = std::strtod(w.c_str(), &end), *end != '\0') || !std::isfinite(value)) {
            error = command + ": " + what + " must be a number";
            return false;
        }
        return true;
    }
    bool noMore()
    {
        if (words.atEnd())
            return true;
        error = command + ": too many arguments";
        return false;
    }
    // WIN COMP NUMBER, the last arguments, naming a component of an open window.
    bool componentAndNumber(const char* what, Tag& window, Tag& component, long long& number,
                            ComponentState& copy, int& owner)
    {
        return tag("WIN", window) && tag("COMP", component) && integer(what, number) && noMore() &&
               target(window, component, copy, owner);
    }
    // The open window and one of its components, checked before an event is reported.
    bool target(Tag window, Tag component, ComponentState& copy, int& owner)
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        auto w = d.windows.find(window);
        if (w == d.windows.end()) {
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
    }
};

// The commands on windows and their components (window_commands.cpp).
bool doEvent(Call& x);
bool doSetText(Call& x);
bool doPress(Call& x);
bool doCheck(Call& x);
bool doSetValue(Call& x);
bool doChoose(Call& x);
bool doSelect(Call& x);
bool doClose(Call& x);
bool doShow(Call& x);

} // namespace host::script
