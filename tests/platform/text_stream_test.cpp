// Text and byte streams: the reader's line rules, the writer's line ends,
// open modes, positioning, the case-blind lookup and failed writes.
#include "platform/text_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/capture.h"

namespace {

class TextStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetStreams();
        dir = makeTempDir();
    }
    void TearDown() override { resetStreams(); }

    std::string path(const char* name) const { return dir + "/" + name; }

    // Every line readLine gives for a file holding bytes, as counted strings;
    // with later, from a stream that looks for a Ctrl-Z only as it reads.
    std::vector<std::string> readAll(const std::string& bytes, bool later = false)
    {
        writeFile(path("in"), bytes);
        TextStream* s = openForRead(path("in").c_str());
        EXPECT_NE(s, nullptr);
        if (s != nullptr && later)
            lookForCtrlZLater(s);
        std::vector<std::string> lines;
        char line[1000 + 1];
        int n;
        // Nothing behind the line's zero byte is written: bytes that an
        // earlier line left there stay.
        memset(line, '#', sizeof line);
        while (s != nullptr && (n = readLine(s, line)) > 0) {
            EXPECT_LE(n, 999);
            EXPECT_EQ(line[n], '\0');
            lines.emplace_back(line, static_cast<size_t>(n));
            EXPECT_EQ(std::string(line + n + 1, sizeof line - n - 1),
                      std::string(sizeof line - n - 1, '#'));
            memset(line, '#', sizeof line);
        }
        EXPECT_EQ(s == nullptr ? 0 : n, 0);  // the end, not a read error
        EXPECT_EQ(closeStream(s), 0);
        return lines;
    }

    // Writes the parts as blocks to a new file and returns what is on disk.
    std::string writeAll(bool binary, const std::vector<std::string>& parts)
    {
        TextStream* s = openForWrite(path("out").c_str(), binary);
        EXPECT_NE(s, nullptr);
        for (const std::string& p : parts)
            EXPECT_EQ(writeBlock(s, p.data(), p.size()), 0);
        EXPECT_EQ(closeStream(s), 0);
        return readFile(path("out"));
    }

    std::string dir;
};

using Lines = std::vector<std::string>;

std::string run(size_t n, char c) { return std::string(n, c); }

TEST_F(TextStreamTest, ReadsLinesByTheTextRules)
{
    struct Case { const char* what; std::string bytes; Lines want; };
    const Case cases[] = {
        {"CR LF becomes LF", "ab\r\ncd\r\n", {"ab\n", "cd\n"}},
        {"LF alone", "ab\ncd\n", {"ab\n", "cd\n"}},
        {"lone CR is a byte", "a\rb\r\n\r\r\n", {"a\rb\n", "\r\n"}},
        {"CR as the last byte", "ab\r", {"ab\r"}},
        {"CR CR LF keeps one CR", "a\r\r\n", {"a\r\n"}},
        {"last line without LF", "ab\ncd", {"ab\n", "cd"}},
        {"Ctrl-Z cuts a line", "ab\ncd\x1a" "ef\n", {"ab\n", "cd"}},
        {"Ctrl-Z behind a LF", "ab\r\n\x1a" "cd\r\n", {"ab\n"}},
        {"Ctrl-Z first", "\x1a" "ab\n", {}},
        {"Ctrl-Z behind a CR", "ab\r\x1a\n", {"ab\r"}},
        {"zero byte is kept", std::string("a\0b\r\n", 5), {std::string("a\0b\n", 4)}},
        {"empty file", "", {}},
        // 998 bytes and CR LF: 998 + LF = 999, one line
        {"998 + CR LF", run(998, 'x') + "\r\nz\n", {run(998, 'x') + "\n", "z\n"}},
        {"998 + LF", run(998, 'x') + "\n", {run(998, 'x') + "\n"}},
        // 999 bytes and LF: 1000 bytes, so the LF comes alone
        {"999 + CR LF", run(999, 'x') + "\r\n", {run(999, 'x'), "\n"}},
        {"999 + LF", run(999, 'x') + "\n", {run(999, 'x'), "\n"}},
        // 1000 bytes: 999, then the last byte with its LF
        {"1000 + CR LF", run(999, 'x') + "y\r\n", {run(999, 'x'), "y\n"}},
        // 998 bytes, a CR and a LF at 1000: CR LF is the pair that fits
        {"CR at 999", run(998, 'x') + "\ry\n", {run(998, 'x') + "\r", "y\n"}},
        {"2000 without LF", run(2000, 'x'), {run(999, 'x'), run(999, 'x'), "xx"}},
        // The line's bytes are looked at 16 at a time: LFs and CR LF pairs
        // on both sides of the borders of those blocks.
        {"LF at 15, 16, 31, 32", run(15, 'a') + "\n" + run(16, 'b') + "\n" + run(14, 'c') + "\n" +
                                     run(32, 'd') + "\n",
         {run(15, 'a') + "\n", run(16, 'b') + "\n", run(14, 'c') + "\n", run(32, 'd') + "\n"}},
        {"CR at 15, LF at 16", run(15, 'a') + "\r\n" + run(31, 'b') + "\r\n",
         {run(15, 'a') + "\n", run(31, 'b') + "\n"}},
        {"empty lines", "\n\r\n\n", {"\n", "\n", "\n"}},
        {"LF in the last block", run(992, 'x') + "\n" + run(996, 'y') + "\r\n",
         {run(992, 'x') + "\n", run(996, 'y') + "\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readAll(c.bytes), c.want);
        EXPECT_EQ(readAll(c.bytes, true), c.want);
        // Once more with a line of 1,100 bytes behind, so that the buffer
        // holds more than a longest line behind the start of each line
        // before it: they come the same, then 999 bytes and the other 101.
        if (c.bytes.empty() || c.bytes.back() != '\n' || c.bytes.find('\x1a') != std::string::npos)
            continue;
        Lines want = c.want;
        want.push_back(run(999, 'q'));
        want.push_back(run(101, 'q') + "\n");
        EXPECT_EQ(readAll(c.bytes + run(1100, 'q') + "\n"), want);
    }
}

// Lines of 500 bytes with CR LF fill the file up to the byte before the one
// under test, so that the buffer ends just in front of, on or behind it.
TEST_F(TextStreamTest, ReadsAcrossBufferEnds)
{
    struct Case { long at; const char* tail; Lines want; };  // tail starts at STREAM_BUF + at
    const Case cases[] = {
        {-2, "\r\n", {"\n"}},  // the pair ends the first buffer
        {-1, "\r\n", {"\n"}},  // CR last in the buffer, LF first in the next
        {0, "\r\n", {"\n"}},
        {-1, "\ry\r\n", {"\ry\n"}},  // a lone CR last in the buffer
        {-1, "\r", {"\r"}},          // and last in the file
        {-1, "\x1a\r\n", {}},        // Ctrl-Z last in the buffer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        // filler: k lines of 498 'a' + CR LF, then one shorter line
        size_t fill = STREAM_BUF + c.at;
        std::string bytes;
        Lines want;
        while (fill - bytes.size() >= 500 + 3) {
            bytes += run(498, 'a') + "\r\n";
            want.push_back(run(498, 'a') + "\n");
        }
        size_t rest = fill - bytes.size() - 3;  // "b..." + "|" + CR LF
        bytes += run(rest, 'b') + "|\r\n";
        want.push_back(run(rest, 'b') + "|\n");
        ASSERT_EQ(bytes.size(), fill);
        bytes += c.tail;
        want.insert(want.end(), c.want.begin(), c.want.end());
        EXPECT_EQ(readAll(bytes), want);
        EXPECT_EQ(readAll(bytes, true), want);
    }
}

// A stream that looks for a Ctrl-Z later shows the bytes behind one to
// viewAhead, whose caller looks at the lines it takes itself; readLine still
// ends the data at it. The first line, read by readLine, is long enough for
// the Ctrl-Z to lie behind what that read looks at.
TEST_F(TextStreamTest, LooksForCtrlZLaterWhereReadLineReads)
{
    const std::string first = run(995, 'a') + "\n";
    const std::string second = run(20, 'x') + "\n";
    const std::string tail = run(2000, 'q') + "\n";
    struct Case { const char* what; std::string rest; bool take; Lines want; };
    const Case cases[] = {
        {"inside the line behind", "cd\x1a" "ef\n", true, {"cd"}},
        {"first in the line behind", "\x1a" "cd\n", true, {}},
        {"behind a CR LF", "cd\r\n\x1a" "ef\n", true, {"cd\n"}},
        {"the second line read, not taken", "cd\x1a\n", false, {second, "cd"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path("in"), first + second + c.rest + tail);
        TextStream* s = openForRead(path("in").c_str());
        ASSERT_NE(s, nullptr);
        lookForCtrlZLater(s);
        char line[1000 + 1];
        ASSERT_EQ(readLine(s, line), static_cast<int>(first.size()));
        const char* at = viewAhead(s, 1000);
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(std::string(at, second.size() + c.rest.size()), second + c.rest);
        if (c.take)
            takeBytes(s, second.size());
        Lines lines;
        int n;
        while ((n = readLine(s, line)) > 0)
            lines.emplace_back(line, static_cast<size_t>(n));
        EXPECT_EQ(n, 0);
        EXPECT_EQ(lines, c.want);
        EXPECT_EQ(closeStream(s), 0);
    }
}

TEST_F(TextStreamTest, ReadsLongLinesBehindASkippedStart)
{
    const std::string bom = "\xef\xbb\xbf";
    struct Case { const char* what; std::string bytes; size_t max; Lines want; };
    const Case cases[] = {
        {"mark dropped", bom + "ab\r\n", 3000, {"ab\n"}},
        {"mark alone: an empty file", bom, 3000, {}},
        {"mark, then Ctrl-Z", bom + "\x1a" "ab\n", 3000, {}},
        {"half a mark stays", "\xef\xbb" "ab\n", 3000, {"\xef\xbb" "ab\n"}},
        {"a second mark stays", bom + bom + "\n", 3000, {bom + "\n"}},
        {"no mark", "ab\n", 3000, {"ab\n"}},
        // 2,999 bytes and CR LF: 2,999 + LF is the bound, one line
        {"bound with CR LF", run(2999, 'x') + "\r\n", 3000, {run(2999, 'x') + "\n"}},
        // 3,000 bytes and LF: 3,001 bytes, so the LF comes alone
        {"bound, then LF", run(3000, 'x') + "\n", 3000, {run(3000, 'x'), "\n"}},
        {"small bound", "abcde\n", 2, {"ab", "cd", "e\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path("in"), c.bytes);
        TextStream* s = openForRead(path("in").c_str());
        ASSERT_NE(s, nullptr);
        skipLeading(s, bom.data(), bom.size());
        Lines lines;
        char line[3001 + 1];
        int n;
        while ((n = readLongLine(s, line, c.max)) > 0) {
            EXPECT_EQ(line[n], '\0');
            lines.emplace_back(line, static_cast<size_t>(n));
        }
        EXPECT_EQ(n, 0);
        EXPECT_EQ(lines, c.want);
        EXPECT_EQ(closeStream(s), 0);
    }
    // Once a line has been read, the start is gone: nothing is dropped.
    writeFile(path("in"), "a\n" + bom + "\n");
    TextStream* s = openForRead(path("in").c_str());
    char line[1000];
    EXPECT_EQ(readLine(s, line), 2);
    skipLeading(s, bom.data(), bom.size());
    EXPECT_EQ(readLine(s, line), 4);
    EXPECT_EQ(closeStream(s), 0);
}

TEST_F(TextStreamTest, WritesLineEndsByMode)
{
    struct Case { bool binary; Lines parts; std::string want; };
    const Case cases[] = {
        {false, {"ab\ncd\n"}, "ab\r\ncd\r\n"},
        {false, {"\n\n", "x"}, "\r\n\r\nx"},
        {false, {"a\r\n"}, "a\r\r\n"},  // every LF gets its CR
        {true, {"ab\ncd\n", std::string("\0\r\n", 3)}, std::string("ab\ncd\n\0\r\n", 9)},
        // the CR ends the first buffer and the LF starts the next
        {false, {run(STREAM_BUF - 1, 'x') + "\n"}, run(STREAM_BUF - 1, 'x') + "\r\n"},
        {true, {run(STREAM_BUF, 'x'), "yz"}, run(STREAM_BUF, 'x') + "yz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want.substr(0, 12));
        EXPECT_EQ(writeAll(c.binary, c.parts), c.want);
    }
}

// Each case writes prefix bytes as a block, then text (max bytes, read from a
// heap block of exactly that size, so that a read behind it is caught under
// the sanitizer) as a line, then the line "z". A buffer that the line fills
// is on disk before the close.
TEST_F(TextStreamTest, WritesTextLines)
{
    struct Case { const char* what; bool binary; size_t prefix; std::string text, want; };
    const std::string x = run(STREAM_BUF, 'p');  // prefix bytes
    const Case cases[] = {
        {"ends at the zero byte", false, 0, std::string("abc\0zz", 6), "abc\r\n"},
        {"or after max bytes", false, 0, "abcd", "abcd\r\n"},
        {"empty", false, 0, "", "\r\n"},
        {"its own LF gets a CR", false, 0, std::string("a\nb\0", 4), "a\r\nb\r\n"},
        {"a LF behind the zero byte", false, 0, std::string("ab\0\n", 4), "ab\r\n"},
        {"LF last of 15", false, 0, run(14, 'x') + "\n", run(14, 'x') + "\r\n\r\n"},
        // 32-byte steps, a 16-byte step, then the last 16 bytes in front of max
        {"zero first in the second 16", false, 0, run(16, 'x') + '\0' + run(15, 'y'),
         run(16, 'x') + "\r\n"},
        {"zero last of 32", false, 0, run(31, 'x') + '\0', run(31, 'x') + "\r\n"},
        {"33 bytes", false, 0, run(33, 'x'), run(33, 'x') + "\r\n"},
        {"LF in the last 16 of 40", false, 0, run(37, 'x') + "\ny" + '\0',
         run(37, 'x') + "\r\ny\r\n"},
        // 56 bytes: one 32-byte step, 16 bytes at 32, the last 16 at 40
        {"LF in the 16 at 32", false, 0, run(45, 'x') + "\n" + run(10, 'y'),
         run(45, 'x') + "\r\n" + run(10, 'y') + "\r\n"},
        {"zero in the last 16 of 56", false, 0, run(50, 'x') + '\0' + run(5, 'y'),
         run(50, 'x') + "\r\n"},
        {"byte stream", true, 0, std::string("a\nb\0c", 5), "a\nb\n"},
        // the buffer: filled up by the line, CR last in it, one byte of room
        {"fills the buffer", false, STREAM_BUF - 5, "abc",
         x.substr(0, STREAM_BUF - 5) + "abc\r\n"},
        {"CR ends the buffer", false, STREAM_BUF - 4, "abc",
         x.substr(0, STREAM_BUF - 4) + "abc\r\n"},
        {"one byte of room", false, STREAM_BUF - 1, "abc",
         x.substr(0, STREAM_BUF - 1) + "abc\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextStream* s = openForWrite(path("out").c_str(), c.binary);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(writeBlock(s, x.data(), c.prefix), 0);
        std::unique_ptr<char[]> text(new char[c.text.size()]);
        memcpy(text.get(), c.text.data(), c.text.size());
        EXPECT_EQ(writeLine(s, text.get(), c.text.size()), 0);
        EXPECT_EQ(readFile(path("out")).size(), c.want.size() >= STREAM_BUF ? STREAM_BUF : 0);
        EXPECT_EQ(writeLine(s, "z", 1), 0);
        EXPECT_EQ(closeStream(s), 0);
        EXPECT_EQ(readFile(path("out")), c.want + (c.binary ? "z\n" : "z\r\n"));
    }
}

// Each case writes prefix bytes as a block, reserves most bytes for a line,
// composes text there and takes it, then writes the line "z". A text taken
// ends at its zero byte, as writeLine ends it; one with a LF in front of any
// zero byte is not taken at all; a reservation is refused for a byte stream
// and where fewer than most bytes are left. A buffer that the line fills is
// on disk before the close.
TEST_F(TextStreamTest, ComposesTextLinesInTheBuffer)
{
    struct Case { const char* what; bool binary; size_t prefix, most; std::string text;
                  int result; std::string want; };
    const std::string x = run(STREAM_BUF, 'p');  // prefix bytes
    const Case cases[] = {
        {"taken with its CR LF", false, 0, 8, "abc", 0, "abc\r\n"},
        {"empty", false, 0, 8, "", 0, "\r\n"},
        {"ends at the zero byte", false, 0, 8, std::string("ab\0c", 4), 0, "ab\r\n"},
        {"a LF behind the zero byte", false, 0, 8, std::string("ab\0\n", 4), 0, "ab\r\n"},
        {"a LF: not taken", false, 0, 8, "a\nb", 2, ""},
        // 40 bytes: blocks at 0 and 16, then the 16 in front of the end
        {"zero in the last 16 of 40", false, 0, 48, run(37, 'x') + '\0' + "yy", 0,
         run(37, 'x') + "\r\n"},
        {"LF in the block at 16 of 40", false, 0, 48, run(20, 'x') + "\n" + run(19, 'y'), 2, ""},
        {"fills the buffer", false, STREAM_BUF - 5, 5, "abc", 0,
         x.substr(0, STREAM_BUF - 5) + "abc\r\n"},
        {"too little room", false, STREAM_BUF - 4, 5, "abc", -1, x.substr(0, STREAM_BUF - 4)},
        {"byte stream", true, 0, 8, "abc", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextStream* s = openForWrite(path("out").c_str(), c.binary);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(writeBlock(s, x.data(), c.prefix), 0);
        char* d = reserveLine(s, c.most);
        EXPECT_EQ(d == nullptr, c.result < 0);
        if (d != nullptr) {
            memcpy(d, c.text.data(), c.text.size());
            EXPECT_EQ(commitLine(s, c.text.size(), false), c.result);
        }
        EXPECT_EQ(readFile(path("out")).size(), c.want.size() >= STREAM_BUF ? STREAM_BUF : 0);
        EXPECT_EQ(writeLine(s, "z", 1), 0);
        EXPECT_EQ(closeStream(s), 0);
        EXPECT_EQ(readFile(path("out")), c.want + (c.binary ? "z\n" : "z\r\n"));
    }
}

TEST_F(TextStreamTest, OpensForOutputThenEmpties)
{
    // Opened for output, a file keeps its bytes; writes start at its
    // beginning, over the old bytes, until emptyStream cuts it.
    std::string f = path("f.txt");
    writeFile(f, "old line\r\n");
    TextStream* s = openForOutput(f.c_str(), false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(writeBlock(s, "new\n", 4), 0);
    EXPECT_EQ(closeStream(s), 0);
    EXPECT_EQ(readFile(f), "new\r\nine\r\n");  // "new" CR LF over "old l"

    s = openForOutput(f.c_str(), true);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(readFile(f), "new\r\nine\r\n");
    EXPECT_EQ(emptyStream(s), 0);
    EXPECT_EQ(readFile(f), "");
    EXPECT_EQ(writeBlock(s, "a\n", 2), 0);  // a byte stream: LF stays LF
    EXPECT_EQ(closeStream(s), 0);
    EXPECT_EQ(readFile(f), "a\n");

    std::string g = path("g.txt");
    s = openForOutput(g.c_str(), false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(closeStream(s), 0);
    EXPECT_TRUE(fileExists(g));
    EXPECT_EQ(readFile(g), "");

    s = openForWrite(f.c_str(), false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(closeStream(s), 0);
    EXPECT_EQ(readFile(f), "");  // emptied

    // What emptyStream cuts is what the file holds when it runs: a file that
    // was empty when opened and has got bytes since is emptied all the same;
    // one that is empty already stays empty.
    std::string h = path("h.txt");
    writeFile(h, "");
    s = openForOutput(h.c_str(), false);
    ASSERT_NE(s, nullptr);
    writeFile(h, "late\r\n");  // the same file, written by someone else
    EXPECT_EQ(emptyStream(s), 0);
    EXPECT_EQ(readFile(h), "");
    EXPECT_EQ(emptyStream(s), 0);
    EXPECT_EQ(writeBlock(s, "x\n", 2), 0);
    EXPECT_EQ(closeStream(s), 0);
    EXPECT_EQ(readFile(h), "x\r\n");

    // A pipe has nothing to empty.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    s = openForOutput(("/dev/fd/" + std::to_string(fds[1])).c_str(), false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(emptyStream(s), 0);
    EXPECT_EQ(closeStream(s), 0);
    close(fds[0]);
    close(fds[1]);

    EXPECT_EQ(openForOutput(dir.c_str(), false), nullptr);
    EXPECT_EQ(openForWrite(dir.c_str(), true), nullptr);
    EXPECT_EQ(openForWrite(path("no/such").c_str(), false), nullptr);
}

TEST_F(TextStreamTest, LocksAgainstASecondWriter)
{
    std::string f = path("f.txt");
    TextStream* a = openForOutput(f.c_str(), false);
    TextStream* b = openForOutput(f.c_str(), false);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(lockStream(a), 0);
    EXPECT_EQ(lockStream(b), 1);  // another open file: refused, not waited for
    EXPECT_EQ(closeStream(a), 0);
    EXPECT_EQ(lockStream(b), 0);  // free once the first is closed
    EXPECT_EQ(closeStream(b), 0);
    TextStream* n = openForOutput("/dev/null", false);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(lockStream(n), 0);  // a device is not locked
    EXPECT_EQ(closeStream(n), 0);
}

TEST_F(TextStreamTest, SeeksThenWritesBlocks)
{
    TextStream* s = openForWrite(path("da").c_str(), true);
    ASSERT_NE(s, nullptr);
    // records of 4 bytes: 0 at byte 0, 1 at 4, 3 at 12 (leaving a hole at 8),
    // record 0 again, record 4 twice (the second one still over the first
    // while that waits in the buffer)
    struct Step { int64_t pos; const char* rec; };
    const Step steps[] = {{0, "AAAA"}, {4, "BBBB"}, {12, "DD\nD"},
                          {0, "aaaa"}, {16, "EEEE"}, {16, "eeee"}};
    for (const Step& st : steps) {
        EXPECT_EQ(seekTo(s, st.pos), 0);
        EXPECT_EQ(writeBlock(s, st.rec, 4), 0);
    }
    EXPECT_EQ(seekTo(s, -1), 1);
    EXPECT_EQ(closeStream(s), 0);
    // 0 aaaa | 4 BBBB | 8 four zero bytes (never written) | 12 DD\nD | 16 eeee
    EXPECT_EQ(readFile(path("da")), std::string("aaaaBBBB\0\0\0\0DD\nDeeee", 20));
}

TEST_F(TextStreamTest, FindsNamesIgnoringCase)
{
    writeFile(path("DEF.CTX"), "one\r\n");
    mkdir(path("two").c_str(), 0777);
    writeFile(path("two/DATA.U7"), "upper\n");
    writeFile(path("two/data.u7"), "lower\n");
    mkdir(path("SUB").c_str(), 0777);

    struct Case { std::string name; const char* want; };  // nullptr: not found
    const Case cases[] = {
        {path("def.ctx"), "one\n"},        // the one entry that matches
        {path("Def.Ctx"), "one\n"},
        {path("two/data.u7"), "lower\n"},  // the exact name comes first
        {path("two/DATA.U7"), "upper\n"},
        {path("two/Data.u7"), nullptr},     // two candidates
        {path("nothing.u7"), nullptr},      // none
        {path("sub"), nullptr},             // the match is a folder
        {dir, nullptr},                     // a folder by its own name
        {path("def.ctx/"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextStream* s = openForRead(c.name.c_str());
        if (c.want == nullptr) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr);
        char line[1000];
        ASSERT_GT(readLine(s, line), 0);
        EXPECT_STREQ(line, c.want);
        closeStream(s);
    }

    // A name without a folder part is looked up in the working folder.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    TextStream* s = openForRead("def.ctx");
    EXPECT_NE(s, nullptr);
    closeStream(s);
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(TextStreamTest, ReportsFailedWrites)
{
    std::string full = path("full");
    ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);

    // A short record stays in the buffer; its loss shows at the close.
    TextStream* s = openForWrite(full.c_str(), false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(writeBlock(s, "abc\n", 4), 0);
    EXPECT_EQ(closeStream(s), 1);

    // A full buffer goes out at once and its loss shows at that write.
    s = openForWrite(full.c_str(), true);
    ASSERT_NE(s, nullptr);
    std::string big = run(STREAM_BUF, 'x');
    EXPECT_EQ(writeBlock(s, big.data(), big.size()), 1);
    EXPECT_EQ(writeBlock(s, "y", 1), 1);  // and stays reported
    EXPECT_EQ(closeStream(s), 1);

    // A line goes out with the buffer it fills, and not before.
    s = openForWrite(full.c_str(), false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(writeBlock(s, big.data(), STREAM_BUF - 10), 0);
    EXPECT_EQ(writeLine(s, "abc", 3), 0);  // 3 + CR LF: 5 bytes short of full
    EXPECT_EQ(writeLine(s, "abc", 3), 1);  // full: written and lost
    EXPECT_EQ(closeStream(s), 1);

    // A seek first sends the buffer; the loss shows at the next write.
    s = openForWrite(full.c_str(), true);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(writeBlock(s, "abcd", 4), 0);
    seekTo(s, 0);
    EXPECT_EQ(writeBlock(s, "efgh", 4), 1);
    EXPECT_EQ(closeStream(s), 1);
}

// A failed write cuts a regular file back to the end of the last record whose
// bytes all reached it. The failure is a file-size limit (SIGXFSZ ignored, as
// the program does), so the write that crosses it is cut short there and the
// next one fails. Records are noted with markRecordEnd after each block.
TEST_F(TextStreamTest, CutsBackToWholeRecords)
{
    struct Case { const char* what; bool binary; size_t recLen; int recs; bool mark; rlim_t limit;
                  size_t want; };
    const Case cases[] = {
        // records of 1000 bytes: the buffer goes out at 65536, then at the close
        {"limit inside a record", true, 1000, 100, true, 70500, 70000},
        {"limit on a record end", true, 1000, 100, true, 70000, 70000},
        // record 66 spans bytes 65000-66000, across the first buffer's end;
        // no record of the second buffer ends before 65800
        {"limit in the record across buffers", true, 1000, 100, true, 65800, 65000},
        {"limit in the first buffer", true, 1000, 100, true, 30500, 30000},
        // 64 records of 1024 fill the buffer exactly; record 65 ends at 66560
        {"record ends with the buffer", true, 1024, 100, true, 66000, 65536},
        // "abc" LF goes out as 5 bytes: records end at 5 and 10, the limit at 12
        {"text lines at the close", false, 4, 3, true, 12, 10},
        {"no records noted: nothing cut", true, 1000, 100, false, 30500, 30500},
        // Two buffers go out whole; the third fails 100 bytes before its end
        // (3,145,628), in the record that ends at 3,146,000. The third's last
        // mark is at 3,145,000, 1,047,848 into it; the second's, at 1,048,424
        // into it, is left in a word behind that, and counts for nothing.
        {"marks of an earlier buffer", true, 1000, 3200, true, 3 * STREAM_BUF - 100, 3145000},
    };
    struct sigaction ignore = {};
    struct sigaction old = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextStream* s = openForWrite(path("out").c_str(), c.binary);
        ASSERT_NE(s, nullptr);
        rlimit lim = saved;
        lim.rlim_cur = c.limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
        std::string rec = run(c.recLen - 1, 'r') + "\n";
        if (!c.binary)
            rec = "abc\n";
        int failures = 0;
        for (int k = 0; k < c.recs; k++) {
            failures += writeBlock(s, rec.data(), rec.size());
            if (c.mark)
                markRecordEnd(s);
        }
        failures += closeStream(s);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
        EXPECT_GT(failures, 0);
        // the first want bytes of all the records as they go to disk
        std::string all;
        for (int k = 0; k < c.recs; k++)
            all += c.binary ? rec : std::string("abc\r\n");
        EXPECT_EQ(readFile(path("out")), all.substr(0, c.want));
    }
    sigaction(SIGXFSZ, &old, nullptr);
}

// A regular file that ends before the size it had when it was opened was cut
// short while it was read: the lines already in the buffer come, then the
// read fails instead of ending. A file that grows or stays reads to its end.
TEST_F(TextStreamTest, FailsOnAFileCutShortWhileRead)
{
    // Lines of 7 'x' and LF that fill two buffers.
    const std::string line = run(7, 'x') + "\n";
    constexpr size_t LINES = 2 * STREAM_BUF / 8;
    constexpr long BEHIND = STREAM_BUF + STREAM_BUF / 2;  // a cut inside the second buffer
    struct Case { const char* what; long cutTo; size_t lines; int last; };  // cutTo -1: grows
    const Case cases[] = {
        {"emptied", 0, STREAM_BUF / 8, -1},  // the first buffer's lines
        {"cut to what was read", STREAM_BUF, STREAM_BUF / 8, -1},
        {"cut behind what was read", BEHIND, BEHIND / 8, -1},
        {"grows", -1, LINES + 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes;
        for (size_t k = 0; k < LINES; k++)
            bytes += line;
        writeFile(path("in"), bytes);
        TextStream* s = openForRead(path("in").c_str());
        ASSERT_NE(s, nullptr);
        char got[1000 + 1];
        ASSERT_EQ(readLine(s, got), 8);
        if (c.cutTo >= 0) {
            ASSERT_EQ(truncate(path("in").c_str(), c.cutTo), 0);
        } else {
            int fd = open(path("in").c_str(), O_WRONLY | O_APPEND);
            ASSERT_EQ(write(fd, line.data(), line.size()), 8);
            close(fd);
        }
        size_t n = 1;
        int r;
        while ((r = readLine(s, got)) > 0)
            n++;
        EXPECT_EQ(n, c.lines);
        EXPECT_EQ(r, c.last);
        closeStream(s);
    }
}

TEST_F(TextStreamTest, KnowsTheSameFile)
{
    std::string f = path("f.txt");
    writeFile(f, "");
    writeFile(path("g.txt"), "");
    ASSERT_EQ(link(f.c_str(), path("h.txt").c_str()), 0);
    ASSERT_EQ(symlink(f.c_str(), path("l.txt").c_str()), 0);
    TextStream* s = openForRead(f.c_str());
    ASSERT_NE(s, nullptr);
    const FileId id = fileIdOf(s);
    EXPECT_TRUE(id.known);
    struct Case { std::string name; int same; };
    const Case cases[] = {
        {f, 1},
        {dir + "/./f.txt", 1},
        {path("h.txt"), 1},  // another name, same file
        {path("l.txt"), 1},  // a link to it
        {path("g.txt"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextStream* t = openForRead(c.name.c_str());
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(holdsFile(t, id), c.same);
        closeStream(t);
    }
    EXPECT_EQ(holdsFile(s, FileId{}), 0);  // an unknown file is no file
    EXPECT_FALSE(fileIdOf(nullptr).known);

    // A regular file or a pipe behind a descriptor is judged; a device
    // never counts as the same file.
    int fd = open(f.c_str(), O_RDONLY);
    EXPECT_EQ(holdsFdFile(s, fd), 1);
    close(fd);
    fd = open(path("g.txt").c_str(), O_RDONLY);
    EXPECT_EQ(holdsFdFile(s, fd), 0);
    close(fd);
    TextStream* n = openForOutput("/dev/null", false);
    fd = open("/dev/null", O_WRONLY);
    EXPECT_EQ(holdsFdFile(n, fd), 0);
    close(fd);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    TextStream* p = openForOutput(("/dev/fd/" + std::to_string(fds[1])).c_str(), false);
    EXPECT_EQ(holdsFdFile(p, fds[1]), 1);
    closeStream(p);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(TextStreamTest, HoldsAtMostStreamMax)
{
    writeFile(path("f"), "x\n");
    for (int k = 0; k < STREAM_MAX; k++)
        EXPECT_NE(openForRead(path("f").c_str()), nullptr);
    EXPECT_EQ(openForRead(path("f").c_str()), nullptr);
    closeAllFiles();
    TextStream* s = openForWrite(path("g").c_str(), false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(writeBlock(s, "y\n", 2), 0);
    closeAllFiles();  // writes out what is buffered
    EXPECT_EQ(readFile(path("g")), "y\r\n");
}

// With standard input and output closed, the files opened next would get
// descriptors 0 and 1, and console bytes sent to 1 would land in the output.
TEST_F(TextStreamTest, NeverTakesAStandardDescriptor)
{
    writeFile(path("in"), "x\n");
    int savedIn = dup(0);
    int savedOut = dup(1);
    ASSERT_GE(savedIn, 0);
    ASSERT_GE(savedOut, 0);
    close(0);
    close(1);
    TextStream* in = openForRead(path("in").c_str());
    TextStream* out = openForWrite(path("out").c_str(), false);
    const bool free0 = fcntl(0, F_GETFD) < 0;
    const bool free1 = fcntl(1, F_GETFD) < 0;
    closeAllFiles();
    dup2(savedIn, 0);
    dup2(savedOut, 1);
    close(savedIn);
    close(savedOut);
    EXPECT_NE(in, nullptr);
    EXPECT_NE(out, nullptr);
    EXPECT_TRUE(free0);
    EXPECT_TRUE(free1);
}

}  // namespace
