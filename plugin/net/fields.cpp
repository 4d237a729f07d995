/*
 * Cuts a text into fields at one delimiter, left to right, by moving position_ past each delimiter
 * found; done_ is set once the last field has been taken, and later reads throw.
 */
#include "net/fields.h"

Fields::Fields(const char* text, char delimiter)
    : text_(text != nullptr ? text : ""), view_(text_), delimiter_(delimiter)
{
}

Fields::Fields(const String& text, char delimiter) : Fields(text.text(), delimiter) {}

String Fields::next()
{
    const std::string_view field = nextView();
    return String(field.data(), 0, static_cast<int>(field.size()));
}

std::string_view Fields::nextView()
{
    if (done_)
        throw NoSuchElement();
    const std::string_view::size_type end = view_.find(delimiter_, position_);
    // With no delimiter left the field runs to the end: "a:" gives "a", then an empty field, then
    // throws.
    const std::string_view::size_type stop = end == std::string_view::npos ? view_.size() : end;
    const std::string_view field = view_.substr(position_, stop - position_);
    if (end == std::string_view::npos)
        done_ = true;
    else
        position_ = end + 1;
    return field;
}

String Fields::rest()
{
    if (done_)
        throw NoSuchElement();
    done_ = true;
    return String(text_.c_str(), static_cast<int>(position_), static_cast<int>(text_.size() - position_));
}
