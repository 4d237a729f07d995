/*
 * Builds, classes and reads packet lines in a fixed, zero-filled buffer. New text goes in through
 * appendText, which cuts at the limit and keeps length_ and the terminator in step. bodyText works
 * from the first character instead of packetClass, so it also serves a record that was built
 * rather than received.
 */
#include "net/packet_record.h"

#include <cstring>
#include <sodium.h>

int PacketClassOf(const char* line)
{
    switch (line != nullptr ? line[0] : '\0') {
    case '#': return 1;
    case '$': return 2;
    case '@': return 3;
    case '%': return 4;
    default: return 0;
    }
}

PacketRecord::PacketRecord()
{
    std::memset(text, 0, sizeof text);
    std::memset(code, 0, sizeof code);
}

PacketRecord::~PacketRecord()
{
    // A plain memset of memory about to go out of use may be optimised away; this call is not.
    sodium_memzero(text, sizeof text);
}

PacketRecord::PacketRecord(const char* line) : PacketRecord()
{
    setText(line);
    packetClass = PacketClassOf(text);
}

PacketRecord& PacketRecord::setText(const char* newText)
{
    std::memset(text, 0, sizeof text);
    length_ = 0;
    fieldsAdded_ = 0;
    return appendText(newText);
}

PacketRecord& PacketRecord::addField(const char* field)
{
    if (field == nullptr)
        return *this;
    // Counting the fields keeps an empty first field after the code: "#AP"
    // with the fields "" and "x" is "#AP:x", not "#APx".
    if (length_ != 3 || fieldsAdded_ > 0)
        appendText(":");
    ++fieldsAdded_;
    return appendText(field);
}

PacketRecord& PacketRecord::appendText(const char* more)
{
    if (more == nullptr)
        return *this;
    const std::size_t room = static_cast<std::size_t>(kMaxText - length_);
    // Looks no further than the room left: with 1020 characters held, 3 more fit and the
    // terminator takes the last byte.
    const std::size_t count = strnlen(more, room);
    std::memcpy(text + length_, more, count);
    length_ += static_cast<int>(count);
    text[length_] = '\0';
    return *this;
}

String PacketRecord::body() const
{
    return String(bodyText());
}

const char* PacketRecord::bodyText() const
{
    const int kind = PacketClassOf(text);
    const int skip = kind == 1 || kind == 2 ? 3 : kind == 3 || kind == 4 ? 1 : 0;
    // A text shorter than its code, such as "#A", yields its terminator, which is an empty body.
    return text + (length_ < skip ? length_ : skip);
}

void MaskLogonPassword(char* text)
{
    if (text == nullptr || std::strncmp(text, "#AP", 3) != 0)
        return;
    char* field = text + 3;
    for (int separators = 0; separators < 3; ++separators) {
        field = std::strchr(field, ':');
        if (field == nullptr)
            return;
        ++field;
    }
    // In "#APme:srv:id:pw" the third ':' leads to "pw", which becomes "**"; fields after it stay.
    for (; *field != '\0' && *field != ':'; ++field)
        *field = '*';
}
