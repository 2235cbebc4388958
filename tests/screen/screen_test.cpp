// Screen: the banner, the conversion display and the item monitor line.
#include "screen/screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "def/conv_def.h"
#include "input/split_field.h"
#include "platform/console.h"
#include "run/entry.h"
#include "support/capture.h"

namespace {

// The default frame: horizontal, vertical, then the corners upper-left,
// upper-right, lower-left, lower-right, two bytes each.
const char DEFAULT_WIN[] = "\x86\xa2\x86\xa4\x86\xae\x86\xb2\x86\xb6\x86\xba";

std::string mv(int row, int col)
{
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

std::string colour(int c)
{
    return "\x1b[" + std::to_string(c) + "m";
}

std::string repeat(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; i++)
        r += s;
    return r;
}

// Cyan; "ZELM Version 1.1 " (17 columns) and 37 half-width middle dots, byte
// A5 each (54 columns); the first credit text (25 columns) ends in column 79.
// Then 79 - 13 = 66 blanks and the second credit text.
std::string expectedBanner()
{
    return "\x1b[36m" "ZELM Version 1.1 " + std::string(37, '\xa5') +
           " U7 record conversion kit\n" + std::string(66, ' ') + "POSIX edition\n";
}

class Screen : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetAll();
        clearFieldTable();
    }

    void setItem(int k, char sq, int16_t skp, int16_t len, const char* form)
    {
        ConvDef.Item.sq[k] = sq;
        ConvDef.Item.skp[k] = skp;
        ConvDef.Item.len[k] = len;
        strcpy(ConvDef.Item.form[k], form);
    }

    // Puts text (n bytes) into fieldStore at start as field j.
    void setField(int j, int16_t start, const std::string& text)
    {
        memcpy(fieldStore + start, text.data(), text.size());
        FieldTable[j] = {start, static_cast<int16_t>(text.size())};
    }
};

TEST_F(Screen, BannerBytes)
{
    ConsoleCapture cap;
    showBanner();
    std::string out = cap.take();
    EXPECT_EQ(out, expectedBanner());
    // Both lines are 79 columns: 5 bytes of colour, 79 + LF, 79 + LF.
    EXPECT_EQ(out.size(), 5u + 80u + 80u);
}

TEST_F(Screen, DrawsTheConversionScreen)
{
    strcpy(defName, "def.ctx");
    // 23 bytes and the double-byte character "\x82\xa0" (hiragana a) cut in two
    // by the 24-byte limit, then ".u7": 28 bytes.
    strcpy(inName, "abcdefghijklmnopqrstuvw\x82\xa0.u7");
    strcpy(outName, "0123456789abcdefghijklmn.001");  // 28 bytes, 24 shown
    ConvDef.dam = 1;
    ConvDef.lrl = 128;
    ConvDef.fsl = 0;
    ConvDef.rdCount = 1;
    ConvDef.itemCount = 3;
    ConvDef.hasRH = 1;
    ConvDef.hasRF = 0;

    const std::string H = "\x86\xa2", V = "\x86\xa4";
    std::string top = "\x86\xae" + repeat(H, 38) + "\x86\xb2";     // 80 bytes
    std::string bottom = "\x86\xb6" + repeat(H, 38) + "\x86\xba";  // 80 bytes
    std::string want = "\x1b[2J" + mv(1, 1) + expectedBanner();
    // Title at 3;22 in yellow.
    want += mv(3, 22) + colour(33) + sjis("《Ｕ７をテキストに変換するツールでおま》");
    want += colour(36) + mv(4, 1) + top + mv(9, 1) + top;
    for (int row : {5, 6, 7, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20})
        want += mv(row, 1) + V + mv(row, 79) + V;
    want += mv(8, 1) + bottom + mv(21, 1) + bottom;
    want += colour(32) + mv(4, 3) + " Config " + mv(9, 3) + "SQ Skp len/Form" + mv(9, 35) +
            "len/pickup item ";
    want += mv(5, 3) + "Def:" + colour(37) + "def.ctx";
    want += mv(5, 34) + colour(32) + "<Switch> DAM: " + colour(37) + "on " + colour(32) +
            "   LRL:" + colour(37) + "128";
    want += mv(5, 62) + colour(32) + "  FSL:" + colour(37) + "0";
    want += mv(6, 3) + colour(32) + " U7:" + colour(37) + "abcdefghijklmnopqrstuvw\x82";
    // "%2d/%2d" with 1 and 3; header present: white; no footer: blue.
    want += mv(6, 34) + colour(32) + "<Define> RDf:" + colour(37) + " 1/ 3" + colour(37) +
            "  [Head]" + colour(34) + " [Foot]";
    want += mv(7, 3) + colour(32) + "Txt:" + colour(37) + "0123456789abcdefghijklmn";

    ConsoleCapture cap;
    drawConversionScreen(DEFAULT_WIN);
    EXPECT_EQ(cap.take(), want);
}

TEST_F(Screen, SettingsColoursAndSwitch)
{
    struct Case { int8_t dam; int16_t lrl; int16_t rh, rf; const char* want; };
    const Case cases[] = {
        // dam off still shows lrl; 0 when none was given
        {0, 0, 0, 0, "off\x1b[32m   LRL:\x1b[37m0"},
        {0, 0, 0, 1, "\x1b[34m  [Head]\x1b[37m [Foot]"},
        {1, 1000, 1, 1, "on \x1b[32m   LRL:\x1b[37m1000"},
        {1, 1000, 1, 1, "\x1b[37m  [Head]\x1b[37m [Foot]"},
        {0, 0, 0, 0, "\x1b[34m  [Head]\x1b[34m [Foot]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        ConvDef.dam = c.dam;
        ConvDef.lrl = c.lrl;
        ConvDef.hasRH = c.rh;
        ConvDef.hasRF = c.rf;
        ConsoleCapture cap;
        drawConversionScreen(DEFAULT_WIN);
        std::string out = cap.take();
        EXPECT_NE(out.find(c.want), std::string::npos);
    }
}

// Replays console bytes onto a 24 x 80 grid of bytes: cursor moves, clear,
// line feeds; colours are dropped. Each byte takes one column, as a
// double-byte character takes two.
struct ScreenModel {
    char cell[25][81];
    int row = 1, col = 1;

    explicit ScreenModel(const std::string& s)
    {
        memset(cell, ' ', sizeof cell);
        for (size_t i = 0; i < s.size(); i++) {
            if (s[i] == '\x1b') {
                int a = 0, b = 0, *n = &a;
                for (i += 2; !isalpha(static_cast<unsigned char>(s[i])); i++)
                    if (s[i] == ';')
                        n = &b;
                    else
                        *n = *n * 10 + (s[i] - '0');
                if (s[i] == 'H')
                    row = a, col = b;
                else if (s[i] == 'J')
                    memset(cell, ' ', sizeof cell);
            } else if (s[i] == '\n') {
                row++, col = 1;
            } else if (row >= 1 && row <= 24 && col >= 1 && col <= 80) {
                cell[row][col++] = s[i];
            }
        }
    }
    std::string line(int r) const { return std::string(cell[r] + 1, 80); }
};

TEST_F(Screen, FrameFromOtherCharactersWithLabelsOverIt)
{
    // Horizontal "==", vertical "!!", corners "<<", ">>", "[[", "]]".
    ConsoleCapture cap;
    drawConversionScreen("==!!<<>>[[]]");
    ScreenModel m(cap.take());
    // Columns 1-2 corner, labels from column 3 (and 35), edge up to 78,
    // corner in 79-80.
    EXPECT_EQ(m.line(4), "<< Config " + std::string(68, '=') + ">>");
    EXPECT_EQ(m.line(8), "[[" + std::string(76, '=') + "]]");
    EXPECT_EQ(m.line(9), "<<SQ Skp len/Form" + std::string(17, '=') + "len/pickup item " +
                             std::string(28, '=') + ">>");
    EXPECT_EQ(m.line(21), "[[" + std::string(76, '=') + "]]");
    for (int row : {5, 6, 7, 10, 15, 20}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(m.line(row).substr(0, 2), "!!");
        EXPECT_EQ(m.line(row).substr(78, 2), "!!");
    }
    EXPECT_EQ(m.line(11).substr(2, 76), std::string(76, ' '));  // box inside empty
}

TEST_F(Screen, MonitorLines)
{
    ConvDef.itemCount = 10;
    setItem(0, 'a', 2, 8, "");
    setField(0, 0, "0012");
    setItem(1, 'b', 2, 10, "%10s");
    setField(1, 4, "");  // present but empty
    setItem(2, 'c', 0, 5, "");  // field c never set
    setItem(3, '$', 1, 4, "\x82\xa0\t\n");  // hiragana a, tab, line feed
    setItem(4, 'd', -5, 100, "%s");
    setField(3, 10, repeat("0123456789", 10));
    setItem(5, 'e', 0, 41, "");
    setField(4, 200, std::string(37, 'x') + "\x82\xa0" "yz");
    setItem(6, 'f', 0, 40, "");
    // Byte 36 begins "\x82\x9f", so byte 37 (0x9F) is a second byte: whole.
    setField(5, 300, std::string(36, 'x') + "\x82\x9f" "yz");
    setItem(7, 'g', -32768, 32767, "123456789012345678901");
    setField(6, 400, "hello");
    setItem(8, 'h', 0, 5, "");
    setField(7, 500, std::string("ab\0cd", 5));
    setItem(9, 'g', -32768, 32767, "123456789012345678901");
    prepareMonitor();

    const std::string q = "\"";
    struct Case { int16_t k; std::string line; };
    const Case cases[] = {
        // " a:  2   8 " (11) + 21 blanks = 32; "  4 \"", text, quote, 34 blanks
        {0, " a:  2   8 " + std::string(21, ' ') + "  4 " + q + "0012" + q + std::string(34, ' ')},
        // " b:  2  10 %10s" (15) + 17 blanks; "  0 \"", two quotes, 38 blanks
        {1, " b:  2  10 %10s" + std::string(17, ' ') + "  0 " + q + q + std::string(38, ' ')},
        // never set: blank letter, no field part; 11 + 65 blanks
        {2, "  :  0   5 " + std::string(65, ' ')},
        // message: blank letter, tab and line feed blanked, Japanese kept;
        // 11 + 4 + 61 blanks
        {3, "  :  1   4 \x82\xa0  " + std::string(61, ' ')},
        // " d: -5 100 %s" (13) + 19 blanks; "100 \"", 38 bytes, quote: 76
        {4, " d: -5 100 %s" + std::string(19, ' ') + "100 " + q +
                "01234567890123456789012345678901234567" + q},
        // byte 38 is a cut first byte: 37 bytes, quote in column 77, blank
        {5, " e:  0  41 " + std::string(21, ' ') + " 41 " + q + std::string(37, 'x') + q + " "},
        {6,
         " f:  0  40 " + std::string(21, ' ') + " 40 " + q + std::string(36, 'x') + "\x82\x9f" + q},
        // widened values: " g:-32768 32767 " + form, cut to 32 bytes
        {7,
         " g:-32768 32767 1234567890123456"
         "  5 " +
             q + "hello" + q + std::string(33, ' ')},
        // a zero byte ends the text: "  5 \"" (the full length), "ab", the
        // quote, then 76 - 32 - 5 - 2 - 1 = 36 blanks
        {8, " h:  0   5 " + std::string(21, ' ') + "  5 " + q + "ab" + q + std::string(36, ' ')},
        {10, ""},  // k at itemCount: nothing
        {31, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        ConsoleCapture cap;
        showItemMonitor(c.k);
        std::string want = c.line.empty() ? "" : mv(c.k + 10, 3) + c.line;
        EXPECT_EQ(cap.take(), want);
        if (c.k <= 8) {
            EXPECT_EQ(c.line.size(), 76u);  // the working above adds up
        }
    }

    // Widened values and no field: the item part whole (37 bytes), 39 blanks.
    FieldTable[6] = {NOT_SET, 0};
    ConsoleCapture cap;
    showItemMonitor(9);
    EXPECT_EQ(cap.take(), mv(19, 3) + "  :-32768 32767 123456789012345678901" + std::string(39, ' '));
}

// A count and a total show as a message does, with no field part, but with
// "#" or "+" in place of the order letter; the total's field being set
// changes nothing.
TEST_F(Screen, MonitorShowsCountsAndTotals)
{
    ConvDef.itemCount = 2;
    setItem(0, '#', 0, 6, "nnnnnn");
    ConvDef.Item.source[0] = '#';
    setItem(1, 'a', 1, 4, "%12s");
    ConvDef.Item.source[1] = '+';
    setField(0, 0, "12");
    prepareMonitor();
    struct Case { int16_t k; std::string line; };
    const Case cases[] = {
        // " #:  0   6 nnnnnn" (17) + 59 blanks
        {0, " #:  0   6 nnnnnn" + std::string(59, ' ')},
        // " +:  1   4 %12s" (15) + 61 blanks
        {1, " +:  1   4 %12s" + std::string(61, ' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        ConsoleCapture cap;
        showItemMonitor(c.k);
        EXPECT_EQ(cap.take(), mv(c.k + 10, 3) + c.line);
    }
}

// A text that ends at the very end of fieldStore, or near it, is shown like
// any other: the line does not depend on where the text is stored.
TEST_F(Screen, MonitorTextAtTheEndOfTheStore)
{
    ConvDef.itemCount = 1;
    setItem(0, 'a', 0, 8, "");
    prepareMonitor();
    // " a:  0   8 " (11) + 21 blanks = 32 bytes of item part
    const std::string item = " a:  0   8 " + std::string(21, ' ');
    const std::string q = "\"";
    struct Case { int back; std::string text; std::string field; };
    const Case cases[] = {
        // "  4 \"", 4 bytes, quote: 32 + 5 + 4 + 1 = 42, then 34 blanks
        {4, "0012", "  4 " + q + "0012" + q + std::string(34, ' ')},
        {47, "0012", "  4 " + q + "0012" + q + std::string(34, ' ')},
        {48, "0012", "  4 " + q + "0012" + q + std::string(34, ' ')},
        {49, "0012", "  4 " + q + "0012" + q + std::string(34, ' ')},
        // 40 bytes, byte 38 (0x82) begins a cut character: 37 shown, quote,
        // one blank: 32 + 5 + 37 + 1 + 1 = 76
        {40, std::string(37, 'x') + "\x82\xa0y", " 40 " + q + std::string(37, 'x') + q + " "},
        // the longest field: 256 bytes, 38 shown, quote in column 78
        {256, std::string(256, 'z'), "256 " + q + std::string(38, 'z') + q},
        {0, "", "  0 " + q + q + std::string(38, ' ')},  // empty, at the end
        // a zero byte ends the text: "ab", the quote, 76 - 32 - 8 = 36 blanks
        {5, std::string("ab\0cd", 5), "  5 " + q + "ab" + q + std::string(36, ' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.back);
        setField(0, static_cast<int16_t>(FIELD_STORE_SIZE - c.back), c.text);
        ConsoleCapture cap;
        showItemMonitor(0);
        EXPECT_EQ(cap.take(), mv(10, 3) + item + c.field);
        EXPECT_EQ(item.size() + c.field.size(), 76u);  // the working above adds up
    }
}

// A zero byte ends the field text: the closing quote and the blanks follow as
// for a short field, so the row that showed a long field before is wholly
// rewritten. The length shown is the field's full length.
TEST_F(Screen, ZeroByteEndsTheTextAndTheRowIsRewritten)
{
    ConvDef.itemCount = 1;
    setItem(0, 'a', 0, 8, "");
    prepareMonitor();
    // " a:  0   8 " (11) + 21 blanks = 32 bytes of item part
    const std::string item = mv(10, 3) + " a:  0   8 " + std::string(21, ' ');
    ConsoleCapture cap;
    setField(0, 0, std::string(50, 'L'));
    showItemMonitor(0);
    setField(0, 100, std::string("ab\0cd", 5));
    showItemMonitor(0);
    setField(0, 200, std::string("\0", 1) + std::string(45, 'z'));
    showItemMonitor(0);
    // 50 bytes: " 50 \"", the first 38, the quote in column 78 (32 + 5 + 38 + 1).
    // "ab" NUL "cd": "  5 \"", "ab", the quote, 76 - 40 = 36 blanks.
    // NUL first, 46 bytes: " 46 \"", the quote at once, 76 - 38 = 38 blanks.
    EXPECT_EQ(cap.take(), item + " 50 \"" + std::string(38, 'L') + "\"" +   //
                              item + "  5 \"ab\"" + std::string(36, ' ') +  //
                              item + " 46 \"\"" + std::string(38, ' '));
}

// On a terminal every control byte of a field text (below 0x20, or 0x7F)
// shows as a blank, and 0x7F in the item part too: the line redraws its row
// by itself and waits for the next drawing like any other, a newer line for
// the row taking its place. Elsewhere the bytes stay as they are.
TEST_F(Screen, OnATerminalControlBytesShowAsBlanks)
{
    ConvDef.itemCount = 2;
    setItem(0, 'a', 0, 8, "");
    setItem(1, '$', 0, 3, "x\x7fy");
    // " a:  0   8 " (11) + 21 blanks = 32 bytes of item part
    const std::string item = mv(10, 3) + " a:  0   8 " + std::string(21, ' ');
    struct Case {
        std::string text, shown;
    };
    const Case cases[] = {
        {"plain text", "plain text"},
        {std::string(37, 'x') + "\x01", std::string(37, 'x') + " "},  // the last byte shown
        {std::string(38, 'x') + "\x01", std::string(38, 'x')},        // behind the bytes shown
        {"a\x7f"
         "b\x1f"
         "c\tx\n",
         "a b c x "},
        {"a\x20\x7e\x80\xff"
         "b",
         "a\x20\x7e\x80\xff"
         "b"},                               // no control bytes
        {"\x1b]0;PWNED\a", " ]0;PWNED "},    // window title
        {"\x1b[6n", " [6n"},                 // cursor report
        {"\x82\x1b[6n", "\x82 [6n"},         // a lead byte keeps the blank behind it
        {std::string("ab\0\x1b", 4), "ab"},  // the zero byte ends the text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        ConsoleCapture cap;
        consoleSetTerminal(false, 1);  // at most one drawing a second
        prepareMonitor();              // as the run does once the console is set
        setField(0, 0, c.text);
        showItemMonitor(0);
        consoleFlush();
        // The full length, right-aligned in three columns, a blank, the quote;
        // the text as shown, the quote, blanks to 76 bytes.
        char length[8];
        snprintf(length, sizeof length, "%3zu \"", c.text.size());
        const std::string field = length + c.shown + "\"";
        EXPECT_EQ(cap.take(), item + field + std::string(76 - 32 - field.size(), ' '));

        showItemMonitor(0);
        setField(0, 0, "second");
        showItemMonitor(0);
        consoleFlush();
        // Held, and replaced: only the second line arrives.
        EXPECT_EQ(cap.take(), item + "  6 \"second\"" + std::string(32, ' '));
        consoleSetTerminal(false, 0);
    }

    // The message item's 0x7F: a blank on a terminal, itself elsewhere.
    // "  :  0   3 " (11), "x", 0x7F or a blank, "y", 62 blanks.
    for (bool terminal : {true, false}) {
        SCOPED_TRACE(terminal);
        ConsoleCapture cap;
        consoleSetTerminal(false, terminal ? 1 : 0);
        prepareMonitor();
        showItemMonitor(1);
        consoleFlush();
        EXPECT_EQ(cap.take(), mv(11, 3) + "  :  0   3 x" + (terminal ? " " : "\x7f") + "y" +
                                  std::string(62, ' '));
        consoleSetTerminal(false, 0);
    }
}

// On a terminal the names and the frame characters, which come from the
// command line and the definition, show each control byte as a blank; off a
// terminal their bytes go out unchanged.
TEST_F(Screen, NamesAndFrameAreDataOnATerminal)
{
    strcpy(defName, "d\x1b[6n.ctx");
    strcpy(inName, "in\n.u7");
    strcpy(outName, "\x1b]0;X\a.txt");
    // Horizontal "=\x7f", vertical "\x1b[", corners "<<", ">>", "[[", "]]".
    const char frame[] = "=\x7f\x1b[<<>>[[]]";
    struct Case {
        bool terminal;
        std::string def, in, out, top, vertical;
    };
    const Case cases[] = {
        {true, "d [6n.ctx", "in .u7", " ]0;X .txt", "<<" + repeat("= ", 38) + ">>", " ["},
        {false, "d\x1b[6n.ctx", "in\n.u7", "\x1b]0;X\a.txt", "<<" + repeat("=\x7f", 38) + ">>",
         "\x1b["},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.terminal);
        ConsoleCapture cap;
        consoleSetTerminal(false, c.terminal ? 1 : 0);
        drawConversionScreen(frame);
        consoleFlush();
        const std::string out = cap.take();
        EXPECT_NE(out.find(mv(5, 3) + "Def:" + colour(37) + c.def + mv(5, 34)), std::string::npos);
        EXPECT_NE(out.find(mv(6, 3) + colour(32) + " U7:" + colour(37) + c.in + mv(6, 34)),
                  std::string::npos);
        EXPECT_NE(out.find(mv(7, 3) + colour(32) + "Txt:" + colour(37) + c.out), std::string::npos);
        EXPECT_NE(out.find(mv(4, 1) + c.top + mv(9, 1) + c.top), std::string::npos);
        EXPECT_NE(out.find(mv(5, 1) + c.vertical + mv(5, 79) + c.vertical), std::string::npos);
        consoleSetTerminal(false, 0);
    }
}

}  // namespace
