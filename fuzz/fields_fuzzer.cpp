// The field reader and packet building. The first byte picks the delimiter,
// the rest is the text: it is read as fields, parsed as a received line,
// and its fields are built back into a packet.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "require.h"

#include "net/fields.h"
#include "net/packet_record.h"
#include "net/service_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const char delimiter = static_cast<char>(data[0]);
    const std::string raw(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string text = raw.substr(0, std::strlen(raw.c_str()));

    // n delimiters give n + 1 fields, and the fields with the delimiters
    // between them are the text again.
    Fields fields(text.c_str(), delimiter);
    std::string joined;
    int count = 0;
    while (fields.hasMore()) {
        if (count > 0)
            joined += delimiter;
        joined += fields.next().text();
        ++count;
    }
    const bool delimiterIsNul = delimiter == '\0';
    long delimiters = 0;
    for (char c : text)
        delimiters += c == delimiter;
    require(delimiterIsNul || count == delimiters + 1, "field count");
    require(delimiterIsNul || joined == text, "fields join to the text");
    bool threw = false;
    try {
        fields.next();
    } catch (const Fields::NoSuchElement&) {
        threw = true;
    }
    require(threw, "reading past the last field throws");

    // Reading in place gives the same fields, and decimals read as atof.
    Fields copied(text.c_str(), delimiter);
    Fields inPlace = Fields::over(text, delimiter);
    while (copied.hasMore()) {
        require(inPlace.hasMore(), "in place: as many fields");
        const std::string_view field = inPlace.nextView();
        const String same = copied.next();
        require(field == std::string_view(same.text()), "in place: the same field");
        const double read = DecimalOf(field.data(), field.size()), expected = std::atof(same.text());
        require(read == expected || (read != read && expected != expected), "decimal as atof");
    }
    require(!inPlace.hasMore(), "in place: no more fields");

    PacketRecord received(text.c_str());
    require(received.length() == static_cast<int>(std::strlen(received.text)), "length");
    require(received.length() <= PacketRecord::kMaxText, "length limit");
    require(std::strncmp(received.text, text.c_str(), PacketRecord::kMaxText) == 0, "text kept");
    require(received.packetClass == PacketClassOf(text.c_str()), "class");
    const String body = received.body();
    require(body.length() <= received.length(), "body inside the text");

    PacketRecord built;
    built.setText(received.text);
    Fields again(text.c_str(), ':');
    while (again.hasMore())
        built.addField(again.next());
    built.appendText(text.c_str());
    require(built.length() <= PacketRecord::kMaxText, "built length limit");
    require(built.text[built.length()] == '\0', "built text terminated");

    const String masked = MaskedForDisplay(String(received.text));
    require(masked.length() <= PacketRecord::kMaxText, "masked length limit");
    return 0;
}
