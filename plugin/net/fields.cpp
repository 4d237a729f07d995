#include "net/fields.h"

Fields::Fields(const char* text, char delimiter) : text_(text != nullptr ? text : ""), delimiter_(delimiter)
{
}

Fields::Fields(const String& text, char delimiter) : Fields(text.text(), delimiter) {}

String Fields::next()
{
    if (done_)
        throw NoSuchElement();
    const std::string::size_type end = text_.find(delimiter_, position_);
    const std::string::size_type stop = end == std::string::npos ? text_.size() : end;
    String field(text_.c_str(), static_cast<int>(position_), static_cast<int>(stop - position_));
    if (end == std::string::npos)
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
