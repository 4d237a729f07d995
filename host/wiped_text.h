// WipedText: the host's component texts.
#pragma once

#include <string.h>

#include <string>
#include <utility>

namespace host {

// A component's text, wiped wherever it is replaced, moved or freed: a
// password field's text leaves no copy behind in the host's memory.
class WipedText : public std::string {
  public:
    WipedText() = default;
    WipedText(const char* text) : std::string(text) {}
    WipedText(const std::string& text) : std::string(text) {}
    WipedText(const WipedText& other) : std::string(other) {}
    // A short text moved out stays in its old place: it is wiped there.
    WipedText(WipedText&& other) noexcept : std::string(std::move(other)) { other.wipe(); }
    ~WipedText() { wipe(); }
    WipedText& operator=(const WipedText& other) { return assignWiped(other); }
    WipedText& operator=(WipedText&& other) noexcept
    {
        if (this != &other) {
            wipe();
            std::string::operator=(std::move(other));
            other.wipe();
        }
        return *this;
    }
    WipedText& operator=(const std::string& text) { return assignWiped(text); }
    WipedText& operator=(const char* text) { return assignWiped(text); }

  private:
    // Within the capacity no reallocation happens: every byte the text
    // ever used is zeroed.
    void wipe() noexcept
    {
        resize(capacity());
        explicit_bzero(data(), size());
        clear();
    }
    template <class T> WipedText& assignWiped(const T& text)
    {
        if (static_cast<const void*>(this) != static_cast<const void*>(&text)) {
            wipe();
            assign(text);
        }
        return *this;
    }
};

} // namespace host
