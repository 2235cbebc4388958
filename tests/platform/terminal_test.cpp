// The terminal: the Shift-JIS translation on its own, and the real binary on a
// pseudo-terminal (what arrives, the drawing rate, an interrupt).
#include "platform/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/capture.h"
#include "support/pty_run.h"

namespace {

std::string repeat(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; i++)
        r += s;
    return r;
}

// Translates the pieces one after the other, as separate calls.
std::string translate(const std::vector<std::string>& pieces)
{
    std::string out;
    char buf[64];  // small, so a long piece also takes several rounds
    for (const std::string& s : pieces) {
        const char* p = s.data();
        const char* end = p + s.size();
        while (p < end) {
            size_t n = translateBlock(&p, end, buf, sizeof buf);
            out.append(buf, n);
        }
    }
    return out;
}

class Translation : public ::testing::Test {
protected:
    // Column widths come from the locale, as in a program on a UTF-8 terminal.
    void SetUp() override
    {
        ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
        resetTerminal();
        startTranslation();
    }
    void TearDown() override
    {
        resetTerminal();
        setlocale(LC_CTYPE, "C");
    }
};

// UTF-8 of the characters used below, worked out from their code points:
// U+2500 ─ E2 94 80, U+2502 │ E2 94 82, U+250C ┌ E2 94 8C, U+2510 ┐ E2 94 90,
// U+2514 └ E2 94 94, U+2518 ┘ E2 94 98, U+3042 あ E3 81 82, U+6F22 漢 E6 BC A2,
// U+FF61 ｡ EF BD A1, U+FF71 ｱ EF BD B1, U+FF9F ﾟ EF BE 9F, U+0391 Α CE 91,
// U+FFFD EF BF BD.
const std::string H = "\xe2\x94\x80", V = "\xe2\x94\x82", BAD = "\xef\xbf\xbd";

TEST_F(Translation, ShiftJisToUtf8InTwoColumnsPerCode)
{
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"\x1b[10;3H ab:\x1b[36m\t\n", "\x1b[10;3H ab:\x1b[36m\t\n"},  // ASCII, escapes
        {"\x1b[>5h", "\x1b[?25l"},                                     // hide the cursor
        {"\x1b[>5l", "\x1b[?25h"},                                     // show it
        {"\x1b[>5x\x1b[>6h", "\x1b[>5x\x1b[>6h"},                      // other sequences stay
        {"\x1b\x1b[>5h", "\x1b\x1b[?25l"},                             // a second escape restarts
        {"\x82\xa0\x8a\xbf", "\xe3\x81\x82\xe6\xbc\xa2"},              // あ漢: wide already
        {"\xa1\xb1\xdf", "\xef\xbd\xa1\xef\xbd\xb1\xef\xbe\x9f"},      // half-width kana
        // The PC-9801 frame: a line that leaves to the right continues in the
        // second column, a vertical line or right-hand corner has a blank there.
        {"\x86\xa2", H + H},
        {"\x86\xa4", V + " "},
        {"\x86\xae", "\xe2\x94\x8c" + H},       // upper left
        {"\x86\xb2", "\xe2\x94\x90 "},          // upper right
        {"\x86\xb6", "\xe2\x94\x94" + H},       // lower left
        {"\x86\xba", "\xe2\x94\x98 "},          // lower right
        {"\x84\x9f\x84\xa0", H + H + V + " "},  // the same lines of the common set
        {"\x83\x9f", "\xce\x91 "},              // Greek Alpha: narrow, a blank follows
        // Not Shift-JIS: one mark per byte; a byte that cannot follow a lead
        // byte stands on its own.
        {"\x80\xa0\xfd\xff", BAD + BAD + BAD + BAD},
        {"\x85\x40\x86\x40", BAD + BAD + BAD + BAD},  // unassigned codes
        {"\x82\"", BAD + "\""},
        {"\x82\x1b[>5l", BAD + "\x1b[?25h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(translate({c.in}), c.want);
        // Cut anywhere, the pieces give the same bytes.
        for (size_t cut = 1; cut < c.in.size(); cut++)
            EXPECT_EQ(translate({c.in.substr(0, cut), c.in.substr(cut)}), c.want) << cut;
    }
}

TEST_F(Translation, HeldBytesWaitForTheNextCall)
{
    EXPECT_EQ(translate({"a\x82"}), "a");  // the lead byte waits
    EXPECT_EQ(translate({"\xa0"}), "\xe3\x81\x82");
    EXPECT_EQ(translate({"\x1b[>"}), "");  // so does a possible cursor switch
    EXPECT_EQ(translate({"5h"}), "\x1b[?25l");
}

// --- The real binary on a pseudo-terminal ---

struct PtyRun {
    int code;
    std::string out;
};

// Runs zelm3 in dir with args; standard output is a pseudo-terminal in raw
// mode (every byte arrives as written), LANG is lang. With killAt, SIGTERM is
// sent as soon as those bytes have arrived.
PtyRun runInPty(const std::string& dir, const std::vector<std::string>& args, const char* lang,
                const std::string& killAt = "")
{
    int master = -1;
    const pid_t pid = startInPty(dir, args, lang, PtyGroup::SESSION, &master);
    PtyRun r{0, ""};
    bool killed = false;
    char buf[65536];
    for (;;) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;  // EIO: the program has closed the terminal
        r.out.append(buf, static_cast<size_t>(n));
        if (!killed && !killAt.empty() && r.out.find(killAt) != std::string::npos) {
            kill(pid, SIGTERM);
            killed = true;
        }
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// Puts a FIFO at path and starts a child that writes input into it in
// pieces, each pauseMs after the one before, and ends; a reader that goes
// away ends it too. Returns the child's process id.
pid_t feedFifo(const std::string& path, const std::string& input, int pieces, int pauseMs)
{
    unlink(path.c_str());
    if (mkfifo(path.c_str(), 0600) != 0)
        return -1;
    const pid_t writer = fork();
    if (writer != 0)
        return writer;
    int fd = open(path.c_str(), O_WRONLY);
    const size_t piece = input.size() / static_cast<size_t>(pieces) + 1;
    for (size_t at = 0; fd >= 0 && at < input.size(); at += piece) {
        const std::string p = input.substr(at, piece);
        for (size_t done = 0; done < p.size();) {
            ssize_t w = write(fd, p.data() + done, p.size() - done);
            if (w <= 0)
                _exit(1);
            done += static_cast<size_t>(w);
        }
        usleep(static_cast<useconds_t>(pauseMs) * 1000);
    }
    _exit(0);
}

// The flag a run looks at for every line: set by an interrupt for good, and
// by each return from a stop until backFromStop has told it. In a child of
// its own, which stops twice and is interrupted once.
TEST(Signals, EachStopAndInterruptSetsThePendingFlag)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer runs signal handlers late, on its own terms";
#endif
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setpgid(0, 0);  // a job of its own, whose stop is not discarded
        resetTerminal();
        catchInterrupts();
        const int fd = open("/dev/null", O_WRONLY);
        setStopTerminal(fd, false);
        int fault = 0;
        if (signalsPending != 0 || backFromStop())
            fault = 1;
        for (int round = 0; round < 2 && fault == 0; round++) {
            raise(SIGTSTP);  // the parent continues it
            if (signalsPending == 0 || !backFromStop())
                fault = 2 + round;
            else if (signalsPending != 0 || backFromStop())
                fault = 4 + round;  // told once, then clear
        }
        raise(SIGINT);
        if (fault == 0 && (signalsPending == 0 || interruptsSeen() != 1))
            fault = 6;
        if (fault == 0 && (backFromStop() || signalsPending == 0))
            fault = 7;  // nothing to tell, and the interrupt keeps it set
        _exit(fault);
    }
    setpgid(child, child);
    int status = 0;
    for (int stops = 0; stops < 2; stops++) {
        ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
        ASSERT_TRUE(WIFSTOPPED(status)) << status;
        kill(child, SIGCONT);
    }
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Pty, Utf8TerminalGetsReadableText)
{
    std::string dir = makeTempDir();
    writeFile(dir + "/def.ctx", "RECDEF\nRD:\na:0,4\nENDREC\n");
    writeFile(dir + "/data.u7", "\"\xb1\xb2\"\n");  // one field: half-width "ｱｲ"

    // The monitor line of item 0: " a:  0   4" (offsets 0-9), blanks to 31, the
    // length "  2", a blank, the quote (32-36), "ｱｲ" (37-38), the quote (39),
    // blanks to 75 (36).
    std::string monitor = "\x1b[10;3H a:  0   4" + std::string(22, ' ') + "  2 \"" +
                          "\xef\xbd\xb1\xef\xbd\xb2\"" + std::string(36, ' ');
    struct Case {
        std::vector<std::string> args;
        int code;
        std::vector<std::string> pieces;
        std::string end;
    };
    const Case cases[] = {
        {{"data"},
         0,
         {"\x1b[?25l\x1b[2J\x1b[1;1H\x1b[36mZELM Version 1.1 " + repeat("\xef\xbd\xa5", 37) +
              " U7 record conversion kit\n",  // 37 half-width dots, U+FF65
          "\x1b[3;22H\x1b[33m《Ｕ７をテキストに変換するツールでおま》",
          // Top edge: upper left, 38 horizontals, upper right in columns 79-80.
          "\x1b[4;1H\xe2\x94\x8c" + H + repeat(H + H, 38) + "\xe2\x94\x90 ", "\x1b[5;79H" + V + " ",
          "\x1b[21;1H\xe2\x94\x94" + H + repeat(H + H, 38) + "\xe2\x94\x98 ",
          "\x1b[22;1H\x1b[36m   [ Read:    1 ][ Write:    0 ][ Error:    0 ][ File:  1 ]\x1b[37m",
          monitor},
         "\x1b[22;1H\x1b[0K\a【ＺＥＬＭ】 終わったでぇ。変換したんは 1 件、でけへんかったんは 0 "
         "件や。\n"
         "\t\tまた、使こうておくれやっしゃ。ほな、さいなら。\n\x1b[?25h\x1b[37m"},
        {{},
         1,  // the usage text
         {"    書式: zelm3 {-n}{-q}{-u}{-d=[def name]} [U7 name] {text name}\n\n"},
         "      -n: 変換画面を表示しない\n"
         "      -q: 変換画面も進み具合も表示しない\n"
         "      -u: Ｕ７はUTF-8\n"
         "      -d: 変換定義ファイルの指定、省略された場合[DEF.CTX]\n"
         "          {}は省略可能、[]は省略不可を表します。\n\n\n\x1b[?25h\x1b[37m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "usage" : c.args[0]);
        PtyRun r = runInPty(dir, c.args, "C.UTF-8");
        EXPECT_EQ(r.code, c.code);
        for (const std::string& p : c.pieces)
            EXPECT_NE(r.out.find(p), std::string::npos) << testing::PrintToString(p);
        ASSERT_GE(r.out.size(), c.end.size());
        EXPECT_EQ(r.out.substr(r.out.size() - c.end.size()), c.end);
    }
}

// A 24 x 80 screen that takes the console's bytes one cell each (a double-byte
// code fills two cells), with the escape sequences the program sends.
struct ScreenModel {
    std::string cells = std::string(24 * 80, ' ');
    std::string colours = std::string(24 * 80, '7');
    int row = 1, col = 1, savedRow = 1, savedCol = 1;
    char colour = '7';

    void lineFeed()
    {
        col = 1;
        if (row < 24) {
            row++;
            return;
        }
        cells = cells.substr(80) + std::string(80, ' ');
        colours = colours.substr(80) + std::string(80, '7');
    }

    // As a terminal whose character set takes no bytes from 0x80 on shows
    // the console: each such byte of data written into the monitor rows (10
    // to 20, inside the frame, columns 3 to 78) as '?'.
    bool marksMonitorData = false;

    void put(char b)
    {
        if (marksMonitorData && row >= 10 && row <= 20 && col >= 3 && col <= 78 &&
            static_cast<unsigned char>(b) >= 0x80)
            b = '?';
        if (col <= 80) {
            cells[(row - 1) * 80 + col - 1] = b;
            colours[(row - 1) * 80 + col - 1] = colour;
        }
        col++;
    }

    void feed(const std::string& s)
    {
        for (size_t i = 0; i < s.size(); i++) {
            char b = s[i];
            if (b == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
                size_t j = i + 2;
                std::vector<int> num{0};
                bool priv = j < s.size() && (s[j] == '>' || s[j] == '?');
                if (priv)
                    j++;
                for (; j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';'); j++) {
                    if (s[j] == ';')
                        num.push_back(0);
                    else
                        num.back() = num.back() * 10 + (s[j] - '0');
                }
                char f = j < s.size() ? s[j] : '\0';
                i = j;
                if (priv)
                    continue;
                if (f == 'H') {
                    row = num[0];
                    col = num.size() > 1 ? num[1] : 1;
                } else if (f == 'J') {
                    cells.assign(24 * 80, ' ');
                    colours.assign(24 * 80, colour);
                } else if (f == 'K') {
                    for (int c = col; c <= 80; c++)
                        cells[(row - 1) * 80 + c - 1] = ' ';
                } else if (f == 'm') {
                    colour = static_cast<char>('0' + num[0] % 10);
                } else if (f == 's') {
                    savedRow = row;
                    savedCol = col;
                } else if (f == 'u') {
                    row = savedRow;
                    col = savedCol;
                }
            } else if (b == '\n') {
                lineFeed();
            } else if (b == '\r') {
                col = 1;
            } else if (b == '\t') {
                col = (col - 1) / 8 * 8 + 9;
            } else if (static_cast<unsigned char>(b) >= 0x20) {
                put(b);
            }
        }
    }

    std::string state() const
    {
        std::string s;
        for (int r = 0; r < 24; r++)
            s += cells.substr(r * 80, 80) + "|" + colours.substr(r * 80, 80) + "\n";
        return s + "cursor " + std::to_string(row) + ";" + std::to_string(col) + " colour " +
               colour;
    }
};

TEST(Pty, ThrottledScreenEndsAsTheFullOne)
{
    // Field a numbers the line; b is short, c long (more than 38 bytes from
    // line to line, double-byte "\x82\xa0" among it, so cuts fall inside a
    // character); some lines have a control byte or a zero byte in b. (The
    // control byte is 0x7F, which moves no cursor off a terminal either: a
    // tab there moves the rest of the row over the frame, which the terminal,
    // showing it as a blank, rightly does not.) Item d writes 800 blanks and
    // field d through "%s": with the 61 bytes in front, a field d of more
    // than 1001 - 861 - 2 = 138 bytes makes the record fail.
    const std::string def =
        "RECDEF\nRD:\na:0,6\nb:1,10\n$:1,\"\x88\xea\"\nc:1,40\nd:800,\"%s\"\nENDREC\n";
    std::string lines;
    for (int i = 1; i <= 8000; i++) {
        std::string a = std::to_string(100000 + i);
        std::string b = std::string(static_cast<size_t>(i % 9), 'b');
        if (i % 701 == 0)
            b += "\x7fq";
        if (i % 997 == 0)
            b += std::string(1, '\0') + "z";
        std::string c = std::string(static_cast<size_t>(i % 5), 'c') + repeat("\x82\xa0", i % 29);
        lines += "\"" + a + "\",\"" + b + "\",\"" + c + "\",\"d\"\n";
    }
    struct Case {
        const char* name;
        std::string input;
        int code;
    };
    const Case cases[] = {
        // The run ends wherever the last drawing left it: the rows of the
        // last line, the last progress line and the summary.
        {"complete", lines, 0},
        // The last line overwrites field a, then fails: the monitor keeps the
        // line before, the progress line counts the failed one, and the
        // message follows the newest drawing.
        {"bad last line", lines + "\"999999\",\"x\n", 1},
        // The same for a line with two fields where four are needed.
        {"too few fields", lines + "\"999999\",\"x\"\n", 1},
        // A line that is taken, but whose record fails in the editor: its
        // monitor rows stand before the message at the foot.
        {"record fails", lines + "\"999999\",\"x\",\"y\",\"" + std::string(200, 'd') + "\"\n",
         1},
        // The first line is the last.
        {"one line", "\"100001\",\"b\",\"c\",\"d\"\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = makeTempDir();
        writeFile(dir + "/def.ctx", def);
        const std::string& input = c.input;
        writeFile(dir + "/data.u7", input);
        RunResult full = runZelm(dir, {"data"});
        // A terminal, not UTF-8, whose input comes from a FIFO in eight
        // pieces, each more than a drawing interval after the one before:
        // the run is drawn at least once for each piece.
        const pid_t writer = feedFifo(dir + "/data.u7", input, 8, 40);
        ASSERT_GT(writer, 0);
        PtyRun throttled = runInPty(dir, {"data"}, "C");
        waitpid(writer, nullptr, 0);
        EXPECT_EQ(full.code, c.code);
        EXPECT_EQ(throttled.code, c.code);
        // Not translated: the frame arrives in its own bytes.
        EXPECT_NE(throttled.out.find("\x1b[>5h\x1b[2J"), std::string::npos);
        EXPECT_NE(throttled.out.find("\x86\xae\x86\xa2"), std::string::npos);
        // A long run is drawn in between, but far fewer bytes: most lines
        // were never drawn.
        if (input.size() > 100000) {
            size_t draws = 0;
            for (size_t at = 0; (at = throttled.out.find("[ Read:", at)) != std::string::npos;
                 at++)
                draws++;
            EXPECT_GE(draws, 3u);
            EXPECT_LT(throttled.out.size() * 4, full.out.size());
        }
        // LANG=C takes no Shift-JIS: the terminal shows the data's bytes from
        // 0x80 on as '?', the program's own texts and frame as they are.
        ScreenModel a, b;
        a.marksMonitorData = true;
        a.feed(full.out);
        b.feed(throttled.out);
        EXPECT_EQ(b.state(), a.state());
    }
}

TEST(Pty, InterruptEndsTheRunAndRestoresTheTerminal)
{
    std::string dir = makeTempDir();
    writeFile(dir + "/def.ctx", "RECDEF\nRD:\na:0,7\nENDREC\n");
    std::string lines;
    for (int i = 1000000; i < 1300000; i++)
        lines += "\"" + std::to_string(i) + "\"\n";

    // SIGTERM as soon as the first progress line has arrived. The input
    // comes through a FIFO in 100 pieces 10 ms apart, so that the run is
    // still far from its end then: it cannot get ahead of the pieces, however
    // fast it converts.
    const pid_t writer = feedFifo(dir + "/data.u7", lines, 100, 10);
    ASSERT_GT(writer, 0);
    PtyRun r = runInPty(dir, {"data"}, "C.UTF-8", "[ Read:");
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(r.code, 1);
    // The failure's line feed, the cursor shown, white.
    const std::string end = "\n\x1b[?25h\x1b[37m";
    ASSERT_GE(r.out.size(), end.size());
    EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
    EXPECT_EQ(r.out.find("終わった"), std::string::npos);  // no summary
    // The records so far, each the 7 digits and CR LF, in order; no footer.
    std::string out = readFile(dir + "/data.txt");
    EXPECT_GT(out.size(), 0u);
    EXPECT_LT(out.size(), lines.size());
    EXPECT_EQ(out.size() % 9, 0u);
    for (size_t k = 0; k < out.size() / 9; k += 1 + out.size() / 90)
        EXPECT_EQ(out.substr(k * 9, 9), std::to_string(1000000 + k) + "\r\n");
}

}  // namespace
