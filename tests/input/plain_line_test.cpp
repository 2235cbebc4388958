// The whole-line splitter: which lines it takes at once, with what entries,
// and which it leaves to the field-by-field loop.
#include "input/plain_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/buf.h"
#include "input/split_field.h"

using namespace std::string_literals;

namespace {

// A line with its fields as "start:length" pairs joined by spaces, or
// "refused".
struct LineCase {
    std::string line;
    std::string fields;
};

std::string entries(const FieldBank& bank, int n)
{
    if (n < 0)
        return "refused";
    std::string s;
    for (int j = 0; j < n; j++)
        s += (j ? " " : "") + std::to_string(bank.table[j].start) + ":" +
             std::to_string(bank.table[j].length);
    return s;
}

// n fields of one byte each: "x","x",... and the line feed.
std::string fieldsOfOne(int n)
{
    std::string s;
    for (int j = 0; j < n; j++)
        s += j ? ",\"x\"" : "\"x\"";
    return s + "\n";
}

// The lines as they lie in the input buffer (CR LF kept). Places count from
// the line's first byte: a field's text starts behind its opening quote.
const LineCase IN_PLACE[] = {
    {"\"ab\",\"c\"\r\n", "1:2 6:1"},
    {"\"ab\",\"c\"\n", "1:2 6:1"},
    {"\"\",\"\"\r\n", "1:0 4:0"},
    // A quote without a comma behind it, and a comma without a quote in
    // front, are text.
    {"\"a\"\"b\",\"x,y\"\n", "1:4 8:3"},
    // A control byte in front of the line feed: a tab, a zero byte, a lone
    // CR, a Ctrl-Z and the byte in front of it; the first byte behind them
    // is text.
    {"\"a\tb\"\n", "refused"},
    {"\"a\0b\"\n"s, "refused"},
    {"\"a\rb\"\r\n", "refused"},
    {"\"a\x1a" "b\"\n", "refused"},
    {"\"a\x19" "b\"\n", "refused"},
    {"\"a\x1b" "b\"\n", "1:3"},
    // A comma behind a closing quote with no opening quote behind it.
    {"\"a\",b\"\n", "refused"},
    {"\"a\",\n", "refused"},
    {"a\"\n", "refused"},
    {"\"\n", "refused"},
    // 255 text bytes are taken, 256 left to the field-by-field loop.
    {"\"" + std::string(255, 'x') + "\"\n", "1:255"},
    {"\"" + std::string(256, 'x') + "\"\n", "refused"},
};

// Without SSE2 the whole-line splitter takes no line at all.
#if defined(__SSE2__)
#define SKIP_WITHOUT_BLOCKS()
#else
#define SKIP_WITHOUT_BLOCKS() GTEST_SKIP() << "every line goes field by field"
#endif

TEST(PlainLine, TakesLinesInPlace)
{
    SKIP_WITHOUT_BLOCKS();
    for (const LineCase& c : IN_PLACE) {
        SCOPED_TRACE(c.line);
        static FieldBank bank;
        std::string room = c.line + std::string(LINE_VIEW_ROOM, 'p');
        LineView v{room.data(), 0, 0};
        const int n = takePlainLineAt(bank, v, true);
        EXPECT_EQ(entries(bank, n), c.fields);
        if (n > 0) {
            // readLine returns the line with its CR LF as one LF, and takes
            // both bytes; an accepted line holds no zero byte.
            const bool crlf = c.line.size() > 1 && c.line[c.line.size() - 2] == '\r';
            EXPECT_EQ(v.taken, static_cast<int>(c.line.size()));
            EXPECT_EQ(v.length, static_cast<int>(c.line.size()) - (crlf ? 1 : 0));
            EXPECT_TRUE(bank.zeroFree);
        }
    }
}

TEST(PlainLine, TakesUpTo32Fields)
{
    SKIP_WITHOUT_BLOCKS();
    static FieldBank bank;
    for (int fields : {31, 32, 33, 40}) {
        SCOPED_TRACE(fields);
        std::string room = fieldsOfOne(fields) + std::string(LINE_VIEW_ROOM, 'p');
        LineView v{room.data(), 0, 0};
        const int n = takePlainLineAt(bank, v, false);
        if (fields > FIELD_MAX) {
            EXPECT_EQ(n, -1);
            continue;
        }
        ASSERT_EQ(n, fields);
        // Field j's text starts at 1 + 4 j: each field takes "x", and a comma.
        EXPECT_EQ(bank.table[fields - 1].start, 1 + 4 * (fields - 1));
        EXPECT_EQ(bank.table[fields - 1].length, 1);
        EXPECT_FALSE(bank.zeroFree);
    }
}

// The lines in buf, as readLine leaves them: a CR LF already one LF, then a
// zero byte. The texts go into the bank's store one behind the other.
TEST(PlainLine, TakesLinesInBuf)
{
    SKIP_WITHOUT_BLOCKS();
    struct BufCase {
        std::string line;
        std::string fields;
        std::string store;  // the texts, one behind the other
    };
    const BufCase IN_BUF[] = {
        {"\"ab\",\"c\"\n", "0:2 2:1", "abc"},
        {"\"a\"\"b\",\"x,y\"\n", "0:4 4:3", "a\"\"bx,y"},
        {"\"a\tb\"\n", "refused", ""},
        {"\"a\rb\"\n", "refused", ""},
        {"\"" + std::string(255, 'x') + "\",\"y\"\n", "0:255 255:1", std::string(255, 'x') + "y"},
        {"\"" + std::string(256, 'x') + "\"\n", "refused", ""},
        {fieldsOfOne(33), "refused", ""},
    };
    static FieldBank bank;
    for (const BufCase& c : IN_BUF) {
        SCOPED_TRACE(c.line);
        memcpy(buf, c.line.data(), c.line.size());
        buf[c.line.size()] = '\0';
        lineEnd = static_cast<int16_t>(c.line.size());
        const int n = takePlainLine(bank);
        EXPECT_EQ(entries(bank, n), c.fields);
        if (n > 0) {
            EXPECT_EQ(fieldFill, static_cast<int>(c.store.size()));
            EXPECT_EQ(std::string(bank.store, c.store.size()), c.store);
        }
    }
}

}  // namespace
