// Whole runs with the lines split where they lie in the input buffer, and
// the same runs with every line copied into buf and split there (the way
// that defines the bytes): each case must leave the same files, console
// bytes and result both ways, and the files worked out for it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "def/def_reader.h"
#include "output/record_writer.h"
#include "platform/text_stream.h"
#include "run/entry.h"
#include "run/run.h"
#include "support/capture.h"
#include "support/scratch_folder_test.h"

namespace {

// What a run left: its result, the console bytes and every file it wrote.
struct Outcome {
    int code;
    std::string console;
    std::map<std::string, std::string> files;
};

class InPlace : public ScratchFolderTest {
protected:
    // Converts input by def into out.001 (numbered on from there), as the
    // entry point opens the files, with the lines taken in place or not.
    // With fifo the input comes through a FIFO in writes of 4,093 bytes, so
    // that reads bring less than a buffer and end inside lines.
    Outcome convert(const std::string& def, const std::string& input, int inPlace, int16_t screen,
                    bool fifo)
    {
        resetAll();
        for (const auto& e : std::filesystem::directory_iterator("."))
            std::filesystem::remove(e.path());
        writeFile("def.ctx", def);
        pid_t writer = -1;
        if (fifo) {
            EXPECT_EQ(mkfifo("data.u7", 0600), 0);
            writer = fork();
            if (writer == 0) {
                int fd = open("data.u7", O_WRONLY);
                for (size_t at = 0; fd >= 0 && at < input.size(); at += 4093) {
                    const size_t n = std::min<size_t>(4093, input.size() - at);
                    if (write(fd, input.data() + at, n) != static_cast<ssize_t>(n))
                        _exit(1);
                }
                _exit(0);
            }
        } else {
            writeFile("data.u7", input);
        }
        strcpy(inName, "data.u7");
        strcpy(outName, "out.001");
        showScreen = screen;
        splitInPlace = inPlace;
        Outcome o{};
        ConsoleCapture cap;
        o.code = readDefinition(winChars);
        if (o.code == 0) {
            inStream = openForRead(inName);
            o.code = inStream != nullptr ? openOutputFile() : 1;
        }
        if (o.code == 0)
            o.code = runConversion();
        closeAllFiles();
        inStream = nullptr;
        outStream = nullptr;
        splitInPlace = 1;
        o.console = cap.take();
        if (writer > 0) {
            int status = 0;
            EXPECT_EQ(waitpid(writer, &status, 0), writer);
        }
        for (const auto& e : std::filesystem::directory_iterator(".")) {
            const std::string name = e.path().filename().string();
            if (name != "def.ctx" && name != "data.u7")
                o.files[name] = readFile(name);
        }
        return o;
    }

    // Runs the case both ways, with the screen off and on, and checks that
    // they agree and, where want is given, that the files are want.
    void expectBothWays(const std::string& def, const std::string& input, int code,
                        const std::map<std::string, std::string>& want, bool fifo = false)
    {
        for (int16_t screen : {0, 1}) {
            SCOPED_TRACE(screen == 1 ? "screen on" : "counter");
            const Outcome ref = convert(def, input, 0, screen, fifo);
            const Outcome got = convert(def, input, 1, screen, fifo);
            EXPECT_EQ(ref.code, code) << ref.console.substr(0, 2000);
            EXPECT_EQ(got.code, ref.code);
            EXPECT_EQ(got.console, ref.console);
            EXPECT_EQ(got.files, ref.files);
            if (!want.empty()) {
                EXPECT_EQ(got.files, want);
            }
        }
    }
};

std::string pad(const std::string& s, size_t n)
{
    return s.size() >= n ? s.substr(0, n) : s + std::string(n - s.size(), ' ');
}

// Short files that show each way a line can end and each line the in-place
// splitter leaves to the copy, with the records worked out by hand.
TEST_F(InPlace, AgreesOnShortFiles)
{
    struct Case {
        const char* what;
        const char* def;
        std::string input;
        int code;
        std::map<std::string, std::string> want;  // empty: a message ends the run
    };
    const std::string def2 = "RECDEF\nRD:\na:0,3\nb:1,4\n";
    const Case cases[] = {
        {"LF, CR LF and an empty text", def2.c_str(),
         "\"ab\",\"cde\"\n\"x\",\"y\"\r\n\"\",\"1234\"\n", 0,
         {{"out.001", "ab  cde \r\nx   y   \r\n    1234\r\n"}}},
        // A lone CR inside a text is the text's (the copy takes the line);
        // a CR in front of the CR LF leaves the last quote open.
        {"a CR inside a text", def2.c_str(), "\"a\rb\",\"c\"\r\n\"d\",\"e\"\n", 0,
         {{"out.001", "a\rb c   \r\nd   e   \r\n"}}},
        {"a CR in front of the CR LF", def2.c_str(), "\"d\",\"e\"\r\r\n", 1, {}},
        {"a comma inside a text and a quote", def2.c_str(), "\"a,\"\"b\",\"c\"\"\"\n", 0,
         {{"out.001", "a,\" c\"\" \r\n"}}},
        {"the last line without line feed", def2.c_str(), "\"ab\",\"cd\"\n\"ef\",\"gh\"", 1, {}},
        // Field c, which the second line lacks, reads as empty.
        {"fewer fields than the line before", "RECDEF\nRD:\nc:0,2\n",
         "\"a1\",\"b1\",\"c1\"\n\"a2\"\n\"a3\",\"b3\",\"c3\"\n", 0,
         {{"out.001", "c1\r\n  \r\nc3\r\n"}}},
        {"more fields than the line before", "RECDEF\nRD:\na:0,2\n",
         "\"a1\"\n\"a2\",\"b2\"\n\"a3\"\n", 0, {{"out.001", "a1\r\na2\r\na3\r\n"}}},
        {"too few fields", def2.c_str(), "\"ab\",\"cd\"\n\"ef\"\n", 1, {}},
        // The header of each numbered file shows field b, its footer field
        // c, of the last line converted; the next file's line waits
        // meanwhile.
        {"numbered files", "FSL:2\nRECDEF\nRD:\na:0,3\nRH:\n$:0,\"H\"\nb:1,3\nRF:\n$:0,\"F\"\nc:1,3\n",
         "\"L1\",\"x1\",\"y1\"\r\n\"L2\",\"x2\",\"y2\"\r\n\"L3\",\"x3\",\"y3\"\r\n", 0,
         {{"out.001", "H    \r\nL1 \r\nF y1 \r\n"},
          {"out.002", "H x1 \r\nL2 \r\nF y2 \r\n"},
          {"out.003", "H x2 \r\nL3 \r\nF y3 \r\n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectBothWays(c.def, c.input, c.code, c.want);
    }
}

// A line of four fields whose texts are as long as lens says, made of
// letter, ending in end.
std::string longLine(const int (&lens)[4], char letter, const char* end)
{
    std::string line;
    for (int k = 0; k < 4; k++)
        line += std::string(k > 0 ? ",\"" : "\"") + std::string(static_cast<size_t>(lens[k]), letter) +
                "\"";
    return line + end;
}

// Lines at the 999-byte limit: 987 text bytes, 8 quotes, 3 commas and the
// LF make 999; with CR LF they take 1,000 bytes and are still read whole.
// One text byte more, and the line is cut after 999 bytes.
TEST_F(InPlace, AgreesAtTheLineLimit)
{
    const int limit[4] = {246, 247, 247, 247};
    const int over[4] = {247, 247, 247, 247};
    const std::string def = "RECDEF\nRD:\na:0,3\nd:1,3\n";
    struct Case { const char* what; std::string input; int code; std::string want; };
    ASSERT_EQ(longLine(limit, 'p', "\n").size(), 999u);
    ASSERT_EQ(longLine(over, 'p', "\n").size(), 1000u);
    const Case cases[] = {
        {"999 bytes with LF", longLine(limit, 'p', "\n") + "\"ab\",\"\",\"\",\"cd\"\n", 0,
         "ppp ppp\r\nab  cd \r\n"},
        {"999 bytes with CR LF", longLine(limit, 'q', "\r\n") + "\"ab\",\"\",\"\",\"cd\"\r\n", 0,
         "qqq qqq\r\nab  cd \r\n"},
        {"1,000 bytes", longLine(over, 'r', "\n"), 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::string> want;
        if (c.code == 0)
            want["out.001"] = c.want;
        expectBothWays(def, c.input, c.code, want);
    }
}

// Records of 1,001 bytes, the most a record holds, and one byte more: the
// first fits, the second fails with the editor's message.
TEST_F(InPlace, AgreesAtTheRecordLimit)
{
    const std::string items = "RECDEF\nRD:\na:0,250\nb:0,250\nc:0,250\nd:0,250\n";
    const std::string input = "\"a\",\"b\",\"c\",\"d\"\n\"e\",\"f\",\"g\",\"h\"\n";
    std::string want;
    for (const char* line : {"abcd", "efgh"}) {
        for (int k = 0; k < 4; k++)
            want += pad(std::string(1, line[k]), 250);
        want += "!\r\n";
    }
    expectBothWays(items + "$:0,\"!\"\n", input, 0, {{"out.001", want}});
    expectBothWays(items + "$:0,\"!\"\n$:0,\"?\"\n", input, 1, {});
}

// About 2.6 MB of lines of 60 to 270 bytes, LF and CR LF, so that lines lie
// across the buffer's end and in the bytes in front of it, which are left to
// the copy; numbered files of 996 lines, each header and footer showing
// fields c and d (the line's number, as in field a) of the line converted
// last.
TEST_F(InPlace, AgreesAcrossTheBufferEnd)
{
    const std::string def = "FSL:997\nRECDEF\nRD:\na:0,6\nb:1,250\nRH:\n$:0,\"H\"\nc:1,6\n"
                            "RF:\n$:0,\"F\"\nd:1,6\n";
    constexpr int LINES = 16000;
    constexpr int PER_FILE = 996;  // the header takes record index 0
    std::string input;
    std::map<std::string, std::string> want;
    std::string last = "";  // fields c and d of the line converted last
    std::string file;
    int fileNo = 1;
    auto name = [](int n) {
        char s[16];
        snprintf(s, sizeof s, "out.%03d", n);
        return std::string(s);
    };
    for (int i = 0; i < LINES; i++) {
        if (i % PER_FILE == 0) {
            if (i > 0) {
                want[name(fileNo)] = file + "F " + pad(last, 6) + "\r\n";
                fileNo++;
            }
            file = "H " + pad(last, 6) + "\r\n";
        }
        char id[16];
        snprintf(id, sizeof id, "%06d", i);
        const std::string text(static_cast<size_t>(40 + (i * 37) % 211),
                               static_cast<char>('a' + i % 26));
        input += std::string("\"") + id + "\",\"" + text + "\",\"" + id + "\",\"" + id + "\"" +
                 (i % 3 == 0 ? "\r\n" : "\n");
        file += std::string(id) + " " + pad(text, 250) + "\r\n";
        last = id;
    }
    want[name(fileNo)] = file + "F " + pad(last, 6) + "\r\n";
    ASSERT_GT(input.size(), 2 * STREAM_BUF);
    expectBothWays(def, input, 0, want);
}

// About 2.6 MB of records composed straight in the output buffer, so that
// records lie across its end and in the bytes in front of it, which go
// through buf; a binary item writes a LF into some (the text line's CR LF
// rule, through buf) and a zero byte into others (the line ends there), in
// one file and in numbered files of 5,000 records.
TEST_F(InPlace, AgreesOnRecordsInTheOutputBuffer)
{
    const std::string items = "RECDEF\nRD:\na:0,6\nb:1,1,b\nc:0,250\n";
    constexpr int LINES = 10000;
    constexpr int PER_FILE = 5000;
    std::string input;
    std::string records[2] = {"", ""};  // the two halves: out.001 and out.002
    for (int i = 0; i < LINES; i++) {
        char id[16];
        snprintf(id, sizeof id, "%06d", i);
        const std::string text(static_cast<size_t>(40 + (i * 37) % 211),
                               static_cast<char>('a' + i % 26));
        // 10 is a LF, 0 a zero byte, 65 to 90 the letters A to Z.
        const int value = i % 7 == 3 ? 10 : i % 11 == 5 ? 0 : 65 + i % 26;
        input += std::string("\"") + id + "\",\"" + std::to_string(value) + "\",\"" + text + "\"\n";
        std::string& out = records[i / PER_FILE];
        if (value == 0)
            out += std::string(id) + " \r\n";
        else if (value == 10)
            out += std::string(id) + " \r\n" + pad(text, 250) + "\r\n";
        else
            out += std::string(id) + " " + static_cast<char>(value) + pad(text, 250) + "\r\n";
    }
    ASSERT_GT(records[0].size() + records[1].size(), 2 * STREAM_BUF);
    expectBothWays(items, input, 0, {{"out.001", records[0] + records[1]}});
    expectBothWays("FSL:5000\n" + items, input, 0,
                   {{"out.001", records[0]}, {"out.002", records[1]}});
}

// Lines taken in place whose texts hold a zero byte: a copy writes it, and
// the text line ends there, though no item writes such a byte of its own.
TEST_F(InPlace, AgreesOnAZeroByteInAText)
{
    std::string input;
    std::string want;
    for (int i = 0; i < 40; i++) {
        char id[8];
        snprintf(id, sizeof id, "%04d", i);
        std::string text(60, 'x');
        if (i % 5 == 2)
            text[3] = '\0';
        input += std::string("\"") + id + "\",\"" + text + "\"\n";
        want += std::string(id) + (i % 5 == 2 ? " xxx\r\n" : " xxxxxxxx\r\n");
    }
    expectBothWays("RECDEF\nRD:\na:0,4\nb:1,8\n", input, 0, {{"out.001", want}});
}

// Lines through a FIFO, one to each numbered file: every read ends inside a
// line, which is then moved to the buffer's front, and the footer written
// after it shows field c of the line in front, which lay behind it in the
// buffer.
TEST_F(InPlace, AgreesOnAPipe)
{
    const std::string def = "FSL:2\nRECDEF\nRD:\na:0,3\nRH:\n$:0,\"H\"\nb:1,3\nRF:\n$:0,\"F\"\n"
                            "c:1,3\n";
    std::string input;
    std::map<std::string, std::string> want;
    std::string last;
    for (int i = 1; i <= 990; i++) {
        char id[8];
        snprintf(id, sizeof id, "%03d", i);
        const std::string text(static_cast<size_t>(100 + (i * 53) % 150), 'x');
        input += std::string("\"") + id + "\",\"" + id + "\",\"" + id + "\",\"" + text + "\"\n";
        char name[16];
        snprintf(name, sizeof name, "out.%03d", i);
        want[name] = "H " + pad(last, 3) + "\r\n" + id + "\r\nF " + id + "\r\n";
        last = id;
    }
    expectBothWays(def, input, 0, want, true);
}

}  // namespace
