// Messages: the header and the text, with names and lines shown as data on a
// terminal and unchanged elsewhere.
#include "common/message.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/run_files.h"
#include "platform/console.h"
#include "support/captured_test.h"

namespace {

class Message : public CapturedTest {
protected:
    void TearDown() override
    {
        consoleSetTerminal(false, 0);
        consoleMarkHighData(false);
    }
};

// The header "\n\a【ＺＥＬＭ: 定義】" in Shift-JIS: 【 81 79, Ｚ 82 79, Ｅ 82 64,
// Ｌ 82 6B, Ｍ 82 6C, ":" and a blank, 定 92 E8, 義 8B 60, 】 81 7A.
const std::string HEAD_DEF_BYTES =
    "\n\a\x81\x79\x82\x79\x82\x64\x82\x6b\x82\x6c: \x92\xe8\x8b\x60\x81\x7a";

TEST_F(Message, ArgumentsAreDataOnATerminal)
{
    // The formats are the test's own; only the arguments vary. A text given
    // to printText is our own and keeps its tab and line feed; the same text
    // as an argument is data.
    const std::string line = "a:0,\x1b]0;T\x07\n\x7f";
    struct Case {
        bool terminal;
        bool marks;                   // bytes from 0x80 on show as '?'
        std::string line, character;  // the line and the character as shown
    };
    const Case cases[] = {
        // ESC, BEL, LF and DEL each become one blank.
        {true, false, "a:0, ]0;T   ", " "},
        {false, false, line, "\x1b"},
        // Marked, a 0x9B given with %c shows as '?', the program's own lead
        // byte in front of it as it is.
        {true, true, "a:0, ]0;T   ", "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.terminal);
        restart();
        consoleSetTerminal(false, c.terminal ? 1 : 0);
        consoleMarkHighData(c.marks);
        printMessage(HEAD_DEF, "\tline\n>>%s\n", line.c_str());
        // A lead byte and then a control byte given with %c: the blank stays
        // behind the lead byte; numbers as printf writes them.
        printMessage(HEAD_DEF, "'\x82%c' %d %3d %lld\n", c.marks ? '\x9b' : '\x1b', 7, -12,
                     1234567890123LL);
        printMessage(HEAD_DEF, "U+%04X U+%04X\n", 0xE9u, 0x1F600u);  // hex: at least 4 digits
        printText(HEAD_DEF, "\ttext\n");
        printMessage(HEAD_DEF, "%s", "\ttext\n");
        std::string want = HEAD_DEF_BYTES + "\tline\n>>" + c.line + "\n";
        want += HEAD_DEF_BYTES + "'\x82" + c.character + "' 7 -12 1234567890123\n";
        want += HEAD_DEF_BYTES + "U+00E9 U+1F600\n";
        want += HEAD_DEF_BYTES + "\ttext\n";
        want += HEAD_DEF_BYTES + (c.terminal ? " text " : "\ttext\n");
        EXPECT_EQ(console->take(), want);
    }
}

// For scripts (-q), in a locale that is not UTF-8: every header without its
// bell, the place of a failed line and the reason in the C locale's English;
// elsewhere neither of the two lines.
TEST_F(Message, ForScriptsTheHeaderHasNoBellAndTheLinesFollow)
{
    struct Case {
        bool scripts;
        std::string want;
    };
    // "\tＵ７'in.u7' の 12 行目でっせ。\n": Ｕ 82 74, ７ 82 56, の 82 CC, 行 8D 73,
    // 目 96 DA, で 82 C5, っ 82 C1, せ 82 B9, 。 81 42.
    const std::string place =
        "\t\x82\x74\x82\x56'in.u7' \x82\xcc 12 \x8d\x73\x96\xda\x82\xc5\x82\xc1\x82\xb9\x81\x42\n";
    const Case cases[] = {
        {true, HEAD_DEF_BYTES.substr(0, 1) + HEAD_DEF_BYTES.substr(2) + "\tx\n" + place +
                   "\t(No such file or directory)\n" + "\n\t(Permission denied)\n"},
        {false, HEAD_DEF_BYTES + "\tx\n"},
    };
    const char* was = getenv("LC_ALL");
    const std::string before = was != nullptr ? was : "";
    setenv("LC_ALL", "C", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scripts);
        restart();
        strcpy(inName, "in.u7");
        if (c.scripts)
            consoleForScripts(consoleFd());
        printText(HEAD_DEF, "\tx\n");
        printLocation(12);
        printReason(ENOENT);
        printReason(EACCES, true);  // a message that left its line open
        printReason(0);             // no system error: nothing
        EXPECT_EQ(console->take(), c.want);
    }
    if (was != nullptr)
        setenv("LC_ALL", before.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

}  // namespace
