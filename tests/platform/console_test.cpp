// The console: translation across writes and flushes, and rows held back on a
// terminal until the next drawing.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <clocale>
#include <string>

#include "support/capture.h"

namespace {

class Console : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
        resetAll();
    }
    void TearDown() override
    {
        resetConsole();
        setlocale(LC_CTYPE, "C");
    }
};

TEST_F(Console, TranslatesAcrossWritesAndFlushes)
{
    ConsoleCapture cap;
    consoleSetTerminal(true, 0);
    // "\x82\xa0" is あ (U+3042, E3 81 82); the cursor switch is cut twice.
    consoleWrite("\x82", 1);
    consoleFlush();
    consoleWrite("\xa0\x1b[", 3);
    consoleFlush();
    consoleText(">5lok");
    EXPECT_EQ(cap.take(), "\xe3\x81\x82\x1b[?25hok");

    // More than a buffer holds at once goes straight out,
    // translated in blocks: half-width ｱ (B1) is EF BD B1.
    std::string big(600000, '\xb1');
    consoleWrite(big.data(), big.size());
    std::string want;
    for (int i = 0; i < 600000; i++)
        want += "\xef\xbd\xb1";
    EXPECT_EQ(cap.take(), want);
}

// Which character sets take data bytes from 0x80 on as characters, the
// names as nl_langinfo(CODESET) gives them, in any case.
TEST_F(Console, CodesetsThatTakeHighBytes)
{
    struct Case {
        const char* codeset;
        bool takes;
    };
    const Case cases[] = {
        {"UTF-8", true},       {"utf-8", true},       {"SHIFT_JIS", true},
        {"Shift_JIS", true},   {"SJIS", true},        {"CP932", true},
        {"WINDOWS-31J", true}, {"windows-31j", true}, {"ANSI_X3.4-1968", false},
        {"ISO-8859-1", false}, {"EUC-JP", false},     {"UTF-16", false},
        {"SJIS-X", false},     {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codeset);
        EXPECT_EQ(codesetTakesHighBytes(c.codeset), c.takes);
    }
}

TEST_F(Console, HeldRowsGoOutBeforeAnythingElse)
{
    struct Case {
        int drawsPerSecond;
        const char* want;
    };
    const Case cases[] = {
        // Unthrottled, every row goes out as it comes.
        {0, "A1P1A2XP2"},
        // Throttled (one drawing a second, so none falls due during the test):
        // row 10 keeps only A2; the rows go out in the order of their newest
        // bytes, before X, and P2 at the flush.
        {1, "P1A2XP2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drawsPerSecond);
        ConsoleCapture cap;
        consoleSetTerminal(false, c.drawsPerSecond);
        consoleDefer(10, "A1", 2);
        consoleDefer(22, "P1", 2);
        consoleDefer(10, "A2", 2);
        consoleText("X");
        consoleDefer(22, "P2", 2);
        EXPECT_EQ(cap.take(), c.want);
        resetConsole();
    }
}

// Rows for a console that holds nothing back go out as they came, whatever
// their length (a row of 32 to 128 bytes is copied as two blocks that
// overlap) and wherever the buffer stands: thousands of rows of every length
// from 1 to 140, each byte telling its row and place, fill several buffers,
// so that rows also meet a full buffer.
TEST_F(Console, RowsGoOutWholeAtEveryLength)
{
    ConsoleCapture cap;
    std::string want;
    for (int k = 0; k < 3000; k++) {
        const size_t n = 1 + static_cast<size_t>(k) % 140;
        std::string row(n, ' ');
        for (size_t i = 0; i < n; i++)
            row[i] = static_cast<char>('!' + (k + i) % 90);
        consoleDefer(k % DEFER_ROWS, row.data(), row.size());
        want += row;
    }
    consoleFlush();
    const std::string got = cap.take();
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
}

// Console text for a regular file is written by the writer thread, a block
// at a time: every byte arrives, in order, across full buffers, a write
// larger than a buffer, held rows and a change of file.
TEST_F(Console, FileGetsEveryByteInOrder)
{
    std::string want;
    auto put = [&](const std::string& t) {
        consoleWrite(t.data(), t.size());
        want += t;
    };
    std::string first;
    {
        ConsoleCapture cap;
        consoleStart();  // the capture is a regular file
        for (int i = 0; i < 40000; i++)  // several buffers' worth
            put("line " + std::to_string(i) + std::string(static_cast<size_t>(i % 61), 'x') + "\n");
        put(std::string(1200000, 'B'));  // larger than a buffer
        // Big pieces come faster than a file takes them: the buffers are
        // filled again only once written.
        std::string pieces(24000000, ' ');
        for (size_t at = 0; at < pieces.size(); at += 60000) {
            const std::string mark = std::to_string(at);
            pieces.replace(at, mark.size(), mark);
        }
        for (size_t at = 0; at < pieces.size(); at += 60000)
            consoleWrite(pieces.data() + at, 60000);
        want += pieces;
        consoleDefer(3, "row", 3);
        want += "row";
        put("end");
        first = cap.take();
        EXPECT_EQ(first.size(), want.size());
        EXPECT_TRUE(first == want);
        put("after the take");
        EXPECT_EQ(cap.take(), "after the take");
    }
    // After the capture is gone the console writes to descriptor 1 again:
    // a second capture gets only its own bytes.
    ConsoleCapture second;
    consoleText("second");
    EXPECT_EQ(second.take(), "second");
}

// The console starts afresh after a reset, however many buffers the writer
// thread took before: each run gets its own bytes.
TEST_F(Console, FileGetsItsBytesAfterAReset)
{
    for (char round : {'a', 'b', 'c'}) {
        SCOPED_TRACE(round);
        resetConsole();
        ConsoleCapture cap;
        consoleStart();
        const std::string bytes(300000, round);  // one buffer and part of the next
        consoleWrite(bytes.data(), bytes.size() / 2);
        consoleWrite(bytes.data(), bytes.size() / 2);
        EXPECT_TRUE(cap.take() == bytes);
    }
}

// A console file that can take no more (here the file size limit) drops the
// rest of the console text; the run goes on, and flushing does not hang.
TEST_F(Console, FullFileDropsTheRest)
{
    ConsoleCapture cap;
    consoleStart();
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 1 << 20;
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string block(100000, 'z');
    for (int i = 0; i < 30; i++)
        consoleWrite(block.data(), block.size());
    consoleFlush();
    consoleText("dropped");
    consoleFlush();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(cap.take(), std::string(1 << 20, 'z'));
}

}  // namespace
