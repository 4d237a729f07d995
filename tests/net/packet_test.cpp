// Packet records, the field reader and the message queue on their own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/routes.h"
#include "atc/text_messages.h"
#include "net/dispatch.h"
#include "net/fields.h"
#include "net/message_queue.h"
#include "net/packet_record.h"
#include "net/service_packets.h"

namespace {

// Checks the field reader, the fixed-size packet record, the bounded queue, the handler lookup and
// the small service helpers by calling them directly, with no server or host started here.
// splitAll drains a reader into a vector for the two splitting tests; the other tests build their
// own objects. Wherever a table of cases is used, the failing input is printed with the failure.
// The dispatch test installs the routes before it looks up a handler.
std::vector<std::string> splitAll(const char* body, char delimiter = ':')
{
    std::vector<std::string> fields;
    Fields f(body, delimiter);
    // hasMore is true before the first read even for an empty body, so "" yields one empty field,
    // not none.
    while (f.hasMore())
        fields.emplace_back(f.next().text());
    return fields;
}

TEST(Fields, KeepEveryEmptyFieldAndTrimNothing)
{
    // The number of fields is the number of delimiters plus one: "a::b:" has three colons and
    // gives four fields, the last one empty. Spaces, commas and semicolons stay in the text
    // because only the reader's own delimiter splits.
    const struct {
        const char* body;
        std::vector<std::string> fields;
    } cases[] = {
        {"ABC:XYZ:hello", {"ABC", "XYZ", "hello"}},
        {"a::b:", {"a", "", "b", ""}},
        {"", {""}},
        {":", {"", ""}},
        {"::", {"", "", ""}},
        {" a : b ", {" a ", " b "}},
        {"a,b;c d", {"a,b;c d"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitAll(c.body), c.fields) << '"' << c.body << '"';
}

TEST(Fields, CommaSeparatedRowsFollowTheSameRules)
{
    // The given delimiter replaces the colon and is not added to it, so "a:b" split at commas is a
    // single field.
    EXPECT_EQ(splitAll("C172,,Cessna 172,", ','), (std::vector<std::string>{"C172", "", "Cessna 172", ""}));
    EXPECT_EQ(splitAll("a:b", ','), std::vector<std::string>{"a:b"});
}

TEST(Fields, ReadingPastTheLastFieldThrowsTheTokenizersException)
{
    // The number is how many reads must succeed: "a:b:" allows three, the third returning the
    // empty field after the last colon.
    const struct {
        const char* body;
        int fields;
    } cases[] = {{"", 1}, {"a:b", 2}, {"a:b:", 3}};
    for (const auto& c : cases) {
        Fields f(c.body);
        for (int i = 0; i < c.fields; ++i)
            EXPECT_NO_THROW(f.next()) << c.body << " field " << i;
        EXPECT_FALSE(f.hasMore()) << c.body;
        EXPECT_THROW(f.next(), ost::StringTokenizer::NoSuchElementException) << c.body;
        // A failed read must leave the reader at its end, so a second attempt throws too.
        EXPECT_THROW(f.next(), ost::StringTokenizer::NoSuchElementException) << c.body << " (again)";
    }
}

TEST(PacketRecord, ClassCodeAndBodyByTheFirstCharacter)
{
    // '#', '$', '@' and '%' give classes 1 to 4 and anything else gives 0. The body starts after
    // three characters for '#' and '$' but after one for '@' and '%', and class 0 keeps the whole
    // line. "#T" is shorter than its code and must give an empty body.
    const struct {
        const char* line;
        int packetClass;
        const char* body;
    } cases[] = {
        {"#TMABC:XYZ:hello", 1, "ABC:XYZ:hello"},
        {"#tmABC:XYZ:hello", 1, "ABC:XYZ:hello"},
        {"#T", 1, ""},
        {"$PIXYZ:*:9", 2, "XYZ:*:9"},
        {"@N:ABC:1200", 3, "N:ABC:1200"},
        {"@S:ABC", 3, "S:ABC"},
        {"%ABC_CTR:18700", 4, "ABC_CTR:18700"},
        {"", 0, ""},
        {" #TMABC", 0, " #TMABC"},
        {"hello", 0, "hello"},
    };
    for (const auto& c : cases) {
        const PacketRecord packet(c.line);
        EXPECT_EQ(packet.packetClass, c.packetClass) << '"' << c.line << '"';
        EXPECT_STREQ(packet.body().text(), c.body) << '"' << c.line << '"';
        EXPECT_STREQ(packet.code, "") << "the dispatcher fills the code";
    }
}

TEST(PacketRecord, ParseKeepsAtMost1023CharactersAndZeroesTheRest)
{
    // The line has 3 + 1500 = 1503 characters; the record keeps the code and 1020 of the x's, and
    // byte 1023 is the terminator.
    const std::string line = "#TM" + std::string(1500, 'x');
    const PacketRecord packet(line.c_str());
    EXPECT_EQ(packet.length(), PacketRecord::kMaxText);
    EXPECT_EQ(std::string(packet.text), line.substr(0, 1023));
    EXPECT_EQ(packet.text[1023], '\0');

    PacketRecord reused(line.c_str());
    // "$PO" fills bytes 0 to 2, so the check runs from byte 3: without clearing, x's of the longer
    // text would remain behind the terminator.
    reused.setText("$PO");
    for (int i = 3; i < PacketRecord::kTextSize; ++i)
        ASSERT_EQ(reused.text[i], '\0') << "byte " << i << " after a shorter text";
}

TEST(PacketRecord, BuildingFieldByField)
{
    PacketRecord pong;
    EXPECT_EQ(pong.packetClass, 0);
    pong.setText("$PO").addField("ABC").addField("XYZ");
    EXPECT_STREQ(pong.text, "$POABC:XYZ");

    PacketRecord position;
    position.setText("@").addField("N");
    EXPECT_STREQ(position.text, "@:N") << "only a three-character code takes the first field directly";
    // appendText adds no colon, which is how a one-character code gets its first field attached
    // directly.
    position.setText("@").appendText("N").addField("ABC");
    EXPECT_STREQ(position.text, "@N:ABC");

    PacketRecord empties;
    // The first empty field leaves the text at "#AP", the second makes it "#AP:", and "x" makes it
    // "#AP::x". After the first one the length is still 3, so length alone cannot tell whether the
    // next field needs a colon.
    empties.setText("#AP")
        .addField("")
        .addField("")
        .addField(static_cast<const char*>(nullptr))
        .addField("x");
    EXPECT_STREQ(empties.text, "#AP::x")
        << "empty fields count, even right after the code; a null field appends nothing";

    PacketRecord bare;
    // With no code set there is nothing for the first field to join, so it gets a colon as well.
    bare.addField("a").addField("b");
    EXPECT_STREQ(bare.text, ":a:b");
}

TEST(PacketRecord, AppendingNeverPassesTheLimit)
{
    PacketRecord packet;
    // Code and field take 3 + 1010 = 1013 characters, which leaves ten: the next field's colon and
    // its first nine digits.
    packet.setText("#TM").addField(std::string(1010, 'a').c_str());
    packet.addField("0123456789ABCDEF");
    EXPECT_EQ(packet.length(), PacketRecord::kMaxText);
    EXPECT_EQ(std::string(packet.text).substr(1013), ":012345678");
    // On a full record both calls must change nothing, not even add a colon.
    packet.appendText("more").addField("more");
    EXPECT_EQ(packet.length(), PacketRecord::kMaxText);
    EXPECT_EQ(packet.text[PacketRecord::kMaxText], '\0');
}

TEST(MessageQueue, FirstInFirstOutAndOwnsItsRecords)
{
    MessageQueue queue;
    EXPECT_EQ(queue.getNextMessage(), nullptr) << "empty";
    EXPECT_EQ(queue.hasMessages(), 0);
    // Adding null reports success although nothing is stored, so true does not prove that the
    // count grew.
    EXPECT_TRUE(queue.addMessage(nullptr));
    EXPECT_EQ(queue.hasMessages(), 0) << "a null record is ignored";
    for (const char* line : {"$PIA", "$PIB", "$PIC"})
        EXPECT_TRUE(queue.addMessage(std::make_unique<PacketRecord>(line)));
    EXPECT_EQ(queue.hasMessages(), 3);
    for (const char* line : {"$PIA", "$PIB", "$PIC"}) {
        auto record = queue.getNextMessage();
        ASSERT_NE(record, nullptr);
        EXPECT_STREQ(record->text, line);
    }
    EXPECT_EQ(queue.getNextMessage(), nullptr);
    EXPECT_EQ(queue.hasMessages(), 0) << "stays empty";
}

TEST(MessageQueue, AFullQueueRefusesTheNextRecordAndKeepsTheOthers)
{
    auto queue = std::make_unique<MessageQueue>();
    // Each record carries its own index as text, so the reads below can prove that the refusal
    // disturbed neither content nor order.
    for (int i = 0; i < MessageQueue::kSlotCount; ++i)
        ASSERT_TRUE(queue->addMessage(std::make_unique<PacketRecord>(std::to_string(i).c_str())));
    EXPECT_TRUE(queue->isFull());
    EXPECT_FALSE(queue->addMessage(std::make_unique<PacketRecord>("one too many")));
    EXPECT_EQ(queue->hasMessages(), MessageQueue::kSlotCount);
    EXPECT_STREQ(queue->getNextMessage()->text, "0");
    // Reading "0" freed one slot, which is enough for the queue to accept again.
    EXPECT_TRUE(queue->addMessage(std::make_unique<PacketRecord>("last")));
    std::unique_ptr<PacketRecord> record;
    // These reads take records 1 to kSlotCount - 1 and keep the final one in record. "last" must
    // come right after it, which shows that the refused record left no trace.
    for (int i = 1; i < MessageQueue::kSlotCount; ++i)
        record = queue->getNextMessage();
    EXPECT_STREQ(record->text, std::to_string(MessageQueue::kSlotCount - 1).c_str());
    EXPECT_STREQ(queue->getNextMessage()->text, "last");
}

TEST(Dispatch, CodesMatchExactlyAndCaseSensitively)
{
    InstallRoutes();
    // A null handler means that no route matches. "$cq" fails on case alone, and "#T", "$E" and
    // the empty line are too short to hold a three-character code.
    const struct {
        const char* line;
        PacketHandler handler;
    } cases[] = {
        {"$ERserver:ABC:1", &handleER},
        {"$PIXYZ:*:1", &handlePI},
        {"$POXYZ:ABC:1", &handlePO},
        {"$!!SERVER:ABC:bye", &handleKill},
        {"$CQXYZ:ABC:INF", &handleCQ},
        {"$cqXYZ:ABC:INF", nullptr},
        {"$CRXYZ:ABC:C?:122.800", &handleCR},
        {"#T", nullptr},
        {"#CDanything", nullptr},
        {"$E", nullptr},
        {"", nullptr},
        {"ERROR", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HandlerFor(PacketRecord(c.line)), c.handler) << '"' << c.line << '"';
}

TEST(ServicePackets, ErrorTableHasFourteenTexts)
{
    // Numbers 0 to 13 have a text, and that of 0 is empty but not null. Null is kept for numbers
    // outside the table, so a caller can tell the two apart.
    EXPECT_STREQ(ServerErrorText(0), "");
    EXPECT_STREQ(ServerErrorText(1), "Error: Callsign in use");
    EXPECT_STREQ(ServerErrorText(13), "ID / Password currently suspended");
    EXPECT_EQ(ServerErrorText(14), nullptr);
    EXPECT_EQ(ServerErrorText(-1), nullptr);
}

TEST(ServicePackets, OnlyALogOnHasItsPasswordMasked)
{
    // The password is the fourth field of "#AP", and each of its characters becomes one asterisk:
    // "secret" gives six. An empty password or a log-on that ends before that field is shown
    // unchanged, and so is "secret" in a "$PO".
    const struct {
        const char* sent;
        const char* shown;
    } cases[] = {
        {"#APABC:SERVER:1234:secret:1:9:3:Ann Lee EGLL", "#APABC:SERVER:1234:******:1:9:3:Ann Lee EGLL"},
        {"#APABC:SERVER:1234::1:9:3:  ", "#APABC:SERVER:1234::1:9:3:  "},
        {"#APABC:SERVER", "#APABC:SERVER"},
        {"$POABC:XYZ:secret:1", "$POABC:XYZ:secret:1"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(MaskedForDisplay(String(c.sent)).text(), c.shown) << c.sent;
}

TEST(ServicePackets, RoundTripTimeAcrossLocalMidnightIsTheTrueOne)
{
    // Sent at 23:59:58 and answered at 0:00:05, the plain difference is 5 - 86398 = -86393; a day
    // of 86400 seconds added gives 7. The last row goes from 0:00:00 to 23:59:59 on one day and
    // must stay 86399.
    const struct {
        int nowHour, nowMinute, nowSecond;
        long hour, minute, second;
        double seconds;
    } cases[] = {
        {12, 0, 10, 12, 0, 0, 10}, {12, 0, 0, 12, 0, 0, 0}, {0, 0, 5, 23, 59, 58, 7},
        {0, 0, 0, 23, 59, 59, 1},  {1, 0, 0, 0, 59, 59, 1}, {23, 59, 59, 0, 0, 0, 86399},
    };
    for (const auto& c : cases) {
        // Only the time of day is set; the date fields stay zero in every case, so the result
        // cannot lean on them.
        std::tm now{};
        now.tm_hour = c.nowHour;
        now.tm_min = c.nowMinute;
        now.tm_sec = c.nowSecond;
        EXPECT_EQ(RoundTripSeconds(now, c.hour, c.minute, c.second), c.seconds)
            << c.hour << ":" << c.minute << ":" << c.second << " answered at " << c.nowHour << ":"
            << c.nowMinute << ":" << c.nowSecond;
    }
}

} // namespace
