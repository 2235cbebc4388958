// The splitter: quoted fields of one line into FieldTable and fieldStore.
#include "input/split_field.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/buf.h"
#include "def/conv_def.h"
#include "support/capture.h"
#include "support/captured_test.h"

using namespace std::string_literals;

namespace {

// "\n\a【ＺＥＬＭ】\n" then "\t入力ファイルがＵ７とちゃいまっせ。\n"
const std::string NOT_U7 = sjis("\n\a【ＺＥＬＭ】\n\t入力ファイルがＵ７とちゃいまっせ。\n");
// "\n\a【ＺＥＬＭ】\n" then "\t入力ファイルの項目数が定義より少くのおます。\n"
const std::string TOO_FEW = sjis("\n\a【ＺＥＬＭ】\n\t入力ファイルの項目数が定義より少くのおます。\n");

class SplitTest : public CapturedTest {
protected:
    // Puts line into buf as the line reader leaves it: its bytes, then a zero.
    static void setLine(const std::string& line)
    {
        ASSERT_LE(line.size(), static_cast<size_t>(LINE_LIMIT));
        memcpy(buf, line.data(), line.size());
        buf[line.size()] = '\0';
        lineEnd = static_cast<int16_t>(line.size());
    }

    static std::string text(int j)
    {
        return std::string(fieldStore + FieldTable[j].start, FieldTable[j].length);
    }

    // The texts of fields 0 to count - 1, joined with '|'.
    static std::string texts(int count)
    {
        std::string s;
        for (int j = 0; j < count && j < FIELD_MAX; j++)
            s += (j ? "|" : "") + text(j);
        return s;
    }
};

// Fields of a line: how many, and their texts ("" for a refused line).
TEST_F(SplitTest, TakesQuotedFields)
{
    struct Case { std::string line; int count; std::string texts; };
    const Case cases[] = {
        // The four example lines.
        {"\"0012\",\"A,B\",\"\",\"\"x\"\n", 4, "0012|A,B||\"x"},
        {"\"abc\" ,\"def\"\n", 1, "abc\" ,\"def"},  // quote, blank, comma, quote are text
        {"\"abc\",\n", 1, "abc"},                   // trailing comma: no field follows
        {"\"\"\"\"\n", 1, "\"\""},                  // 2nd and 3rd quote are text
        {"\"\"\",\n", 1, "\""},                     // three quotes and a comma: one quote
        {"\n", 0, ""},
        {"\"a\rb\",\"c\0d\"\n"s, 2, "a\rb|c\0d"s},  // CR and a zero byte are text
        {"\"\x82\xa0\x95\x5c\"\n", 1, "\x82\xa0\x95\x5c"},  // あ表 byte for byte
        {"\"a b \",\" \"\n", 2, "a b | "},          // blanks are kept
        // Refused lines.
        {"\"abc\", \"def\"\n", -1, ""},  // blank behind the separator
        {" \"abc\"\n", -1, ""},          // blank in front of the first quote
        {"\"a\",,\"b\"\n", -1, ""},      // two commas
        {"abc\n", -1, ""},               // unquoted
        {"\"abc\n", -1, ""},             // no closing quote
        {"\"abc\" \n", -1, ""},          // blank between closing quote and line feed
        {"\"abc\"", -1, ""},             // last line without line feed
        {"\"abc\",", -1, ""},            // ... with a trailing comma
        {"\"abc\",\"", -1, ""},          // ... ending in an opening quote
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        restart();
        setLine(c.line);
        // Bytes behind the line are never read, whatever an earlier line left.
        buf[lineEnd] = '\n';
        buf[lineEnd + 1] = ',';
        int r = splitLine();
        if (c.count < 0) {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(console->take(), NOT_U7);
            continue;
        }
        EXPECT_EQ(r, 0);
        EXPECT_EQ(console->take(), "");
        EXPECT_EQ(texts(c.count), c.texts);
        EXPECT_EQ(FieldTable[c.count].start, NOT_SET);
        EXPECT_EQ(ibp, static_cast<int16_t>(c.line.size() - 1));  // on the line feed
    }
}

// The first example line, field by field.
TEST_F(SplitTest, NotesStartLengthAndFill)
{
    setLine("\"0012\",\"A,B\",\"\",\"\"x\"\n");
    struct Step { int16_t start; int16_t length; int16_t fill; int16_t ibp; };
    const Step steps[] = {
        {0, 4, 4, 7},    // 0012; ibp behind ",
        {4, 3, 7, 13},   // A,B
        {7, 0, 7, 16},   // empty: the next field starts at the same place
        {7, 2, 9, 20},   // a quote, then x; ibp on the line feed
    };
    for (int16_t j = 0; j < 4; j++) {
        SCOPED_TRACE(j);
        ASSERT_EQ(splitField(j), 0);
        EXPECT_EQ(FieldTable[j].start, steps[j].start);
        EXPECT_EQ(FieldTable[j].length, steps[j].length);
        EXPECT_EQ(fieldFill, steps[j].fill);
        EXPECT_EQ(ibp, steps[j].ibp);
    }
    EXPECT_EQ(std::string(fieldStore, 9), "0012A,B\"x");
    // At the line feed there is no field; a refusal keeps fieldFill.
    EXPECT_EQ(splitField(4), 1);
    EXPECT_EQ(fieldFill, 9);
}

// At most 256 text bytes; a quote directly behind them closes the field.
TEST_F(SplitTest, CutsTextAt256Bytes)
{
    const std::string a255(255, 'a'), a256(256, 'a'), a257(257, 'a');
    struct Case { std::string line; int count; std::string texts; };
    const Case cases[] = {
        {"\"" + a256 + "\"\n", 1, a256},
        {"\"" + a257 + "\"\n", -1, ""},
        // The 257th byte is a quote: it closes whatever follows, and the next
        // field begins directly behind it, or behind a comma there.
        {"\"" + a256 + "\"\"b\"\n", 2, a256 + "|b"},
        {"\"" + a256 + "\",\"b\"\n", 2, a256 + "|b"},
        {"\"" + a256 + "\"x\"\n", -1, ""},  // x cannot begin a field
        // 255 bytes, then a quote not followed by a comma: it is byte 256,
        // and the next quote closes by the count.
        {"\"" + a255 + "\"\"\n", 1, a255 + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        restart();
        setLine(c.line);
        int r = splitLine();
        EXPECT_EQ(r, c.count < 0 ? 1 : 0);
        EXPECT_EQ(console->take(), c.count < 0 ? NOT_U7 : "");
        if (c.count >= 0) {
            EXPECT_EQ(texts(c.count), c.texts);
        }
    }
}

// Fields behind the 32nd are checked and counted but not stored.
TEST_F(SplitTest, CountsFieldsBehindThe32nd)
{
    // 3 fields of 256 bytes (3 x 259 = 777 bytes with quotes and commas), 54
    // fields "a", (4 bytes each, 216), "abc" (5) and the line feed: 999 bytes
    // and 58 fields.
    std::string line;
    for (int j = 0; j < 3; j++)
        line += "\"" + std::string(256, static_cast<char>('A' + j)) + "\",";
    for (int j = 0; j < 54; j++)
        line += "\"a\",";
    line += "\"abc\"\n";
    ASSERT_EQ(line.size(), 999u);
    setLine(line);
    ConvDef.itemCount = 26;
    EXPECT_EQ(splitLine(), 0);
    EXPECT_EQ(console->take(), "");
    // Stored: 3 x 256 + 29 x 1 (fields 3 to 31).
    EXPECT_EQ(fieldFill, 797);
    EXPECT_EQ(text(2), std::string(256, 'C'));
    EXPECT_EQ(FieldTable[31].start, 796);
    EXPECT_EQ(text(31), "a");

    // A malformed 34th field still fails the line.
    line = "";
    for (int j = 0; j < 33; j++)
        line += "\"" + std::to_string(j) + "\",";
    setLine(line + "x\n");
    EXPECT_EQ(splitLine(), 1);
    EXPECT_EQ(console->take(), NOT_U7);
}

// Well-formed lines whose quotes and commas sit at the edges of the blocks
// of 64 bytes that lines are read in, texts around the blocks of 16 bytes
// they are copied in, and lines around 961 bytes, the longest taken in
// blocks. Each line is its texts, quoted, joined with commas and ended by a
// line feed, so the texts come back as they are, one behind the other in the
// store, and ibp stops on the line feed.
TEST_F(SplitTest, TakesFieldsAtBlockEdges)
{
    const std::string a61(61, 'a'), a62(62, 'a'), a63(63, 'a'), b256(256, 'b');
    // Texts of no two bytes alike at the same place: a block copied from or
    // to the wrong place shows.
    const std::string ascii = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    auto head = [&](size_t n) { return ascii.substr(0, n); };
    auto tail = [&](size_t n) { return ascii.substr(ascii.size() - n); };
    struct Case { const char* what; std::vector<std::string> texts; };
    const Case cases[] = {
        {"texts of 15 to 17 bytes", {head(16), tail(17), head(15), tail(16), head(17)}},
        {"texts of 31 to 33 bytes", {tail(32), head(33), tail(31), head(32), tail(33)}},
        {"texts of 47 to 49 bytes", {head(48), tail(49), head(47), tail(1), head(49)}},
        {"smallest line", {""}},
        {"last quote at 63 (65 bytes)", {a62}},
        {"last quote at 64 (66 bytes)", {a63}},
        {"closing quote at 62, opening quote at 64", {a61, "b"}},
        {"closing quote at 63, comma at 64", {a62, "b"}},
        {"closing quote at 64", {a63, "b"}},
        // 3 x 259 bytes ("..." and a comma), then 181 + 3: 961 bytes.
        {"961 bytes", {b256, b256, b256, std::string(181, 'c')}},
        {"962 bytes", {b256, b256, b256, std::string(182, 'c')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string line;
        std::string want;
        for (const std::string& t : c.texts) {
            line += (line.empty() ? "\"" : ",\"") + t + "\"";
            want += (want.empty() ? "" : "|") + t;
        }
        line += "\n";
        restart();
        setLine(line);
        ASSERT_EQ(splitLine(), 0);
        const int count = static_cast<int>(c.texts.size());
        EXPECT_EQ(texts(count), want);
        int start = 0;
        for (int j = 0; j < count; j++) {
            EXPECT_EQ(FieldTable[j].start, start);
            start += static_cast<int>(c.texts[j].size());
        }
        EXPECT_EQ(FieldTable[count].start, NOT_SET);
        EXPECT_EQ(fieldFill, start);
        EXPECT_EQ(ibp, static_cast<int16_t>(line.size() - 1));
    }
}

// Lines whose first stop is an opening quote with a comma behind it: the
// quote opens the field, and the comma is its first text byte.
TEST_F(SplitTest, TakesCommaBehindOpeningQuote)
{
    struct Case { const char* line; int count; std::string texts; };
    const Case cases[] = {
        // Quote 0 opens; comma, quote (a quote follows it) and the quote in
        // front of the line feed, which closes.
        {"\",\"\"\n", 1, ",\""},
        // "a" closes at 2, the comma at 3 separates, the quote at 4 opens,
        // and the text runs as in the line above.
        {"\"a\",\",\"\"\n", 2, "a|,\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        restart();
        setLine(c.line);
        ASSERT_EQ(splitLine(), 0);
        EXPECT_EQ(texts(c.count), c.texts);
        EXPECT_EQ(FieldTable[c.count].start, NOT_SET);
    }
}

// The table fills up within one block of 64 bytes: 11 fields end in bytes 0
// to 63, and 22 more, as many as 64 bytes can close, in bytes 64 to 127. The
// 33rd field and the 2 behind it are counted but not kept.
TEST_F(SplitTest, FillsTableWithinOneBlock)
{
    // Field 0 holds 20 bytes and closes at 21; fields 1 to 10 hold one byte
    // each and close 4 bytes apart, the last at 21 + 40 = 61. Fields 11 to
    // 32 are empty: each opens 2 bytes behind the stop in front of it and
    // closes at once, at 64, 67, ..., 127. Then "y" and "z": 35 fields.
    std::string line = "\"ABCDEFGHIJKLMNOPQRST\"";
    for (char c = '0'; c <= '9'; c++)
        line += ",\""s + c + "\"";
    for (int j = 11; j <= 32; j++)
        line += ",\"\"";
    line += ",\"y\",\"z\"\n";
    ASSERT_EQ(line.size(), 137u);
    ASSERT_EQ(line[61], '"');
    ASSERT_EQ(line.substr(127, 3), "\",\"");
    setLine(line);
    ConvDef.itemCount = 35;  // 35 fields: enough
    ASSERT_EQ(splitLine(), 0);
    EXPECT_EQ(texts(11), "ABCDEFGHIJKLMNOPQRST|0|1|2|3|4|5|6|7|8|9");
    // 20 + 10 bytes stored: fields 1 to 10 start at 20 to 29, the empty
    // ones at 30.
    for (int j = 1; j <= 10; j++)
        EXPECT_EQ(FieldTable[j].start, 19 + j);
    for (int j = 11; j < 32; j++) {
        EXPECT_EQ(FieldTable[j].start, 30);
        EXPECT_EQ(FieldTable[j].length, 0);
    }
    EXPECT_EQ(fieldFill, 30);
    EXPECT_EQ(ibp, 136);
    ConvDef.itemCount = 36;
    EXPECT_EQ(splitLine(), 1);
    EXPECT_EQ(console->take(), TOO_FEW);
}

// An entry the current line lacks keeps its start and reads as empty; an
// entry no line has reached stays not set.
TEST_F(SplitTest, FieldsTheLineLacksReadEmpty)
{
    setLine("\"1\",\"22\",\"333\",\"4444\",\"55555\"\n");
    ASSERT_EQ(splitLine(), 0);
    // starts 0, 1, 3, 6, 10
    setLine("\"x\",\"y\",\"z\"\n");
    ASSERT_EQ(splitLine(), 0);
    EXPECT_EQ(texts(3), "x|y|z");
    struct Want { int j; int16_t start; };
    const Want wants[] = {{3, 6}, {4, 10}, {5, NOT_SET}, {31, NOT_SET}};
    for (const Want& w : wants) {
        SCOPED_TRACE(w.j);
        EXPECT_EQ(FieldTable[w.j].start, w.start);
        EXPECT_EQ(FieldTable[w.j].length, 0);
    }
    // A line with no fields empties every field that was set.
    setLine("\n");
    ASSERT_EQ(splitLine(), 0);
    EXPECT_EQ(FieldTable[0].start, 0);
    EXPECT_EQ(FieldTable[0].length, 0);
    EXPECT_EQ(FieldTable[5].start, NOT_SET);
}

// A line needs a field for every item that is not a message.
TEST_F(SplitTest, ChecksFieldCount)
{
    struct Case { int16_t items; int16_t msgs; const char* line; bool ok; };
    const Case cases[] = {
        {3, 0, "\"a\",\"b\"\n", false},
        {3, 0, "\"a\",\"b\",\"c\"\n", true},
        {3, 1, "\"a\",\"b\"\n", true},          // 3 - 1 field items
        {2, 0, "\"a\",\"b\",\"c\",\"d\"\n", true},  // more fields than items
        {2, 2, "\n", true},                     // messages only
        {1, 0, "\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ConvDef.itemCount = c.items;
        ConvDef.msgCount = c.msgs;
        setLine(c.line);
        EXPECT_EQ(splitLine(), c.ok ? 0 : 1);
        EXPECT_EQ(console->take(), c.ok ? "" : TOO_FEW);
    }
}

}  // namespace

// The whole-line splitter finds every field's end at once, and takes a plain
// line without looking at its bytes again; it must take the same fields as
// splitField called field by field under the line-level rule, on lines built
// from the bytes that matter to the rules: quotes, commas, line feeds, text
// bytes, fields near the 256-byte cut, lines up to the 999-byte limit and
// lines without a line feed, well-formed ones and ones with a byte changed.
TEST_F(SplitTest, WholeLineAgreesWithFieldByField)
{
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    const char bytes[] = {'"', ',', '\n', 'a', ' ', '\0'};
    int accepted = 0;
    for (int round = 0; round < 6000; round++) {
        std::string line;
        const uint32_t target = next(4) == 0 ? LINE_LIMIT : next(LINE_LIMIT + 1);
        if (round % 2 == 0) {
            // Mostly well-formed: fields of texts that may hold quotes and
            // commas (",x" and "x"" among them), sometimes one byte changed.
            const uint32_t fields = next(45);
            for (uint32_t j = 0; j < fields; j++) {
                std::string text;
                const uint32_t len = next(8) == 0 ? 250 + next(10) : next(70);
                for (uint32_t i = 0; i < len; i++)
                    text += next(25) == 0 ? bytes[next(2)] : 'x';
                line += (j ? ",\"" : "\"") + text + "\"";
            }
            line += "\n";
            if (next(4) == 0 && !line.empty())
                line[next(static_cast<uint32_t>(line.size()))] = bytes[next(sizeof bytes)];
            if (line.size() > LINE_LIMIT)
                line.resize(LINE_LIMIT);
        }
        while (round % 2 != 0 && line.size() < target) {
            if (next(3) == 0) {  // a well-formed field of any length up to past the cut
                const uint32_t len = next(4) == 0 ? 250 + next(10) : next(20);
                line += "\"" + std::string(len, 'x') + "\"" + (next(8) ? "," : "");
            } else {
                line += bytes[next(sizeof bytes)];
            }
        }
        if (round % 2 != 0) {
            line.resize(target);
            if (next(2) != 0 && !line.empty())
                line.back() = '\n';
        }

        SCOPED_TRACE(round);
        restart();
        ConvDef.itemCount = static_cast<int16_t>(next(40));
        setLine(line);
        // Field by field: the fields, then what the line-level rule makes of them.
        ibp = 0;
        fieldFill = 0;
        int16_t n = 0;
        bool refused = false;
        while (ibp >= lineEnd || buf[ibp] != '\n') {
            if (splitField(n) != 0) {
                refused = true;
                break;
            }
            n++;
        }
        const int16_t wantIbp = ibp;
        const int16_t wantFill = fieldFill;
        const int kept = n < FIELD_MAX ? n + (refused ? 1 : 0) : FIELD_MAX;
        std::string want;
        for (int j = 0; j < kept && j < FIELD_MAX; j++)
            want += std::to_string(FieldTable[j].start) + ":" + text(j) + "|";

        restart();
        ConvDef.itemCount = static_cast<int16_t>(next(40));
        setLine(line);
        const int r = splitLine();
        EXPECT_EQ(r != 0, refused || n < ConvDef.itemCount);
        EXPECT_EQ(ibp, wantIbp);
        EXPECT_EQ(fieldFill, wantFill);
        std::string got;
        for (int j = 0; j < kept && j < FIELD_MAX; j++)
            got += std::to_string(FieldTable[j].start) + ":" + text(j) + "|";
        EXPECT_EQ(got, want);
        if (HasFailure())
            break;
        accepted += refused ? 0 : 1;
    }
    // Both kinds of line are in the mix.
    EXPECT_GT(accepted, 600);
    EXPECT_LT(accepted, 4500);
}
