// PacketRecord: one server packet inside the plug-in.
#pragma once

#include "text/string.h"

// A packet line without its line end, at most kMaxText characters, classed
// by its first character:
//   '#' 1 and '$' 2: the code is the first three characters, the body the rest;
//   '@' 3 and '%' 4: the code is that character, the body the rest;
//   anything else, or an empty line: 0, ignored.
// Built packets start with setText(code) and grow with addField and
// appendText; whatever would pass kMaxText characters is cut off.
class PacketRecord {
  public:
    static constexpr int kTextSize = 1024;
    static constexpr int kMaxText = kTextSize - 1;

    // An empty record (class 0) for building an outgoing packet.
    PacketRecord();
    // The parse of a received line: its first kMaxText characters, classed.
    explicit PacketRecord(const char* line);
    PacketRecord(const PacketRecord&) = default;
    PacketRecord& operator=(const PacketRecord&) = default;
    // Wipes the text: a log-on record carries the clear password.
    virtual ~PacketRecord();

    PacketRecord& setText(const char* text);
    PacketRecord& setText(const String& text) { return setText(text.text()); }
    // Appends one field: a ':' first unless the text is exactly a
    // three-character code and no field has been added since setText, then
    // the field. A null field appends nothing.
    PacketRecord& addField(const char* field);
    PacketRecord& addField(const String& field) { return addField(field.text()); }
    // Appends the text as it is, without separator.
    PacketRecord& appendText(const char* text);
    PacketRecord& appendText(const String& text) { return appendText(text.text()); }

    int length() const { return length_; }
    // The text after the code: after three characters for a text starting
    // with '#' or '$', after one for '@' and '%', else the whole text.
    String body() const;
    // The same text in place, without a copy.
    const char* bodyText() const;

    // 0 to 4 by the first character, as above (0 for a record being built).
    int packetClass = 0;
    // NUL-terminated; the bytes after the terminator are zero.
    char text[kTextSize];
    // The three-character code and a NUL, filled by the dispatcher for
    // classes 1 and 2.
    char code[4];

  private:
    int length_ = 0;
    int fieldsAdded_ = 0;
};

// The class of a packet line by its first character.
int PacketClassOf(const char* line);

// Overwrites the password field (field 3) of a log-on text ("#AP") with
// as many '*', in place; any other text is left as it is.
void MaskLogonPassword(char* text);
