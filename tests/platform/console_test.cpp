// The console: translation across writes and flushes, and rows held back on a
// terminal until the next drawing.
#include "platform/console.h"

#include <gtest/gtest.h>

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

    // More than the console buffer at once goes straight out, translated in
    // blocks: half-width ｱ (B1) is EF BD B1.
    std::string big(100000, '\xb1');
    consoleWrite(big.data(), big.size());
    std::string want;
    for (int i = 0; i < 100000; i++)
        want += "\xef\xbd\xb1";
    EXPECT_EQ(cap.take(), want);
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

}  // namespace
