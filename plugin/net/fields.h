// Field reader for packet bodies and table rows.
#pragma once

#include <string>
#include <string_view>

#include <commoncpp/tokenizer.h>

#include "text/string.h"

// Reads the fields of a text one after the other. n delimiters give n + 1
// fields; empty fields count (a trailing delimiter gives a last, empty
// field; an empty text is one empty field); nothing is trimmed and no other
// character separates. Reading past the last field throws the dependency's
// ost::StringTokenizer::NoSuchElementException, which the handlers' guards
// report.
//
// The dependency's StringTokenizer counts fields by the same rules but hands
// back an unterminated buffer for every empty field, so the fields are cut
// here instead.
class Fields {
  public:
    using NoSuchElement = ost::StringTokenizer::NoSuchElementException;

    explicit Fields(const char* text, char delimiter = ':');
    explicit Fields(const String& text, char delimiter = ':');
    // Reads a text the caller keeps unchanged while the reader lives, without
    // a copy of it.
    static Fields over(std::string_view text, char delimiter = ':') { return Fields(text, delimiter); }
    // The views it gives point into its own copy of the text, or into the
    // caller's.
    Fields(const Fields&) = delete;
    Fields& operator=(const Fields&) = delete;

    // The next field; throws NoSuchElement after the last one.
    String next();
    // Everything from the next field to the end, delimiters included: the
    // last field of a packet whose text may hold the delimiter. Throws as
    // next() does; no field is left after it.
    String rest();
    // The same without a copy: a view into the reader's own text, valid
    // while the reader lives.
    std::string_view nextView();
    // True while next() has a field to give.
    bool hasMore() const { return !done_; }

  private:
    Fields(std::string_view text, char delimiter) : view_(text), delimiter_(delimiter) {}

    std::string text_;
    std::string_view view_;
    std::string::size_type position_ = 0;
    char delimiter_;
    bool done_ = false;
};
