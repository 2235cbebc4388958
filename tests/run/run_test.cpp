// The run: the progress line as the counts grow from line to line, and
// counts beyond 32 bits in a whole run.
#include "run/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "def/def_reader.h"
#include "output/record_writer.h"
#include "platform/text_stream.h"
#include "run/entry.h"
#include "support/capture.h"
#include "support/scratch_folder_test.h"

namespace {

class Progress : public ::testing::Test {
protected:
    void SetUp() override { resetAll(); }
    void TearDown() override { resetAll(); }
};

// Each call writes its line out whole: the counts right-aligned in 5, 5, 5
// and 3 columns, the error count 0. From one call to the next the counts
// grow by one, stay or jump; between runs the screen goes on and off.
TEST_F(Progress, ShowsTheCountsOfEachLine)
{
    struct Step { int64_t read, rec, file; int16_t screen; const char* want; };
    const Step steps[] = {
        {1, 1, 1, 0, "\x1b[uZELM [ Read:    1 ][ Write:    1 ][ Error:    0 ][ File:  1 ]"},
        {2, 2, 1, 0, "\x1b[uZELM [ Read:    2 ][ Write:    2 ][ Error:    0 ][ File:  1 ]"},
        {9, 9, 1, 0, "\x1b[uZELM [ Read:    9 ][ Write:    9 ][ Error:    0 ][ File:  1 ]"},
        // 9 to 10 in both counts; then the record number stays
        {10, 10, 1, 0, "\x1b[uZELM [ Read:   10 ][ Write:   10 ][ Error:    0 ][ File:  1 ]"},
        {11, 10, 1, 0, "\x1b[uZELM [ Read:   11 ][ Write:   10 ][ Error:    0 ][ File:  1 ]"},
        {99, 99, 1, 0, "\x1b[uZELM [ Read:   99 ][ Write:   99 ][ Error:    0 ][ File:  1 ]"},
        {100, 99, 1, 0, "\x1b[uZELM [ Read:  100 ][ Write:   99 ][ Error:    0 ][ File:  1 ]"},
        // 100000 takes one more column than the count has
        {99999, 500, 1, 0, "\x1b[uZELM [ Read:99999 ][ Write:  500 ][ Error:    0 ][ File:  1 ]"},
        {100000, 501, 1, 0, "\x1b[uZELM [ Read:100000 ][ Write:  501 ][ Error:    0 ][ File:  1 ]"},
        {100001, 502, 1, 0, "\x1b[uZELM [ Read:100001 ][ Write:  502 ][ Error:    0 ][ File:  1 ]"},
        // the next numbered file: the record number starts again
        {100002, 1, 2, 0, "\x1b[uZELM [ Read:100002 ][ Write:    1 ][ Error:    0 ][ File:  2 ]"},
        // with the screen: row 22 in cyan, then back to white
        {100003, 2, 2, 1,
         "\x1b[22;1H\x1b[36m   [ Read:100003 ][ Write:    2 ][ Error:    0 ][ File:  2 ]\x1b[37m"},
        {100004, 3, 2, 1,
         "\x1b[22;1H\x1b[36m   [ Read:100004 ][ Write:    3 ][ Error:    0 ][ File:  2 ]\x1b[37m"},
        {100005, 4, 2, 0, "\x1b[uZELM [ Read:100005 ][ Write:    4 ][ Error:    0 ][ File:  2 ]"},
        {5, 5, 9, 0, "\x1b[uZELM [ Read:    5 ][ Write:    5 ][ Error:    0 ][ File:  9 ]"},
        {6, 6, 10, 0, "\x1b[uZELM [ Read:    6 ][ Write:    6 ][ Error:    0 ][ File: 10 ]"},
        // past 2^31 = 2147483648 the counts go on growing, digit by digit
        {2147483647, 2147483646, 1, 0,
         "\x1b[uZELM [ Read:2147483647 ][ Write:2147483646 ][ Error:    0 ][ File:  1 ]"},
        {2147483648, 2147483647, 1, 0,
         "\x1b[uZELM [ Read:2147483648 ][ Write:2147483647 ][ Error:    0 ][ File:  1 ]"},
        {2147483649, 2147483648, 1, 0,
         "\x1b[uZELM [ Read:2147483649 ][ Write:2147483648 ][ Error:    0 ][ File:  1 ]"},
        // ten nines and one more: eleven digits
        {9999999999, 9999999999, 1, 0,
         "\x1b[uZELM [ Read:9999999999 ][ Write:9999999999 ][ Error:    0 ][ File:  1 ]"},
        {10000000000, 9999999999, 1, 0,
         "\x1b[uZELM [ Read:10000000000 ][ Write:9999999999 ][ Error:    0 ][ File:  1 ]"},
    };
    ConsoleCapture cap;
    for (const Step& st : steps) {
        SCOPED_TRACE(st.want);
        if (showScreen != st.screen)
            resetRun();  // a run has one kind of progress line: built anew
        showScreen = st.screen;
        showProgress(st.read, st.rec, st.file);
        EXPECT_EQ(cap.take(), st.want);
    }
}

// The read and the write count growing together, as in a run, with last
// digits that differ: only the last digits change until either count ends in
// 9, then the 9 turns over and the other goes on. Counts below 0 are built
// anew each time, as stepping them would take their last digit the wrong way.
TEST_F(Progress, StepsTheReadAndTheWriteCountTogether)
{
    struct Step { int64_t read, rec, file; const char* want; };
    const Step steps[] = {
        {7, 15, 1, "\x1b[uZELM [ Read:    7 ][ Write:   15 ][ Error:    0 ][ File:  1 ]"},
        {8, 16, 1, "\x1b[uZELM [ Read:    8 ][ Write:   16 ][ Error:    0 ][ File:  1 ]"},
        {9, 17, 1, "\x1b[uZELM [ Read:    9 ][ Write:   17 ][ Error:    0 ][ File:  1 ]"},
        // the read count turns over its 9, the write count ends in 8
        {10, 18, 1, "\x1b[uZELM [ Read:   10 ][ Write:   18 ][ Error:    0 ][ File:  1 ]"},
        {11, 19, 1, "\x1b[uZELM [ Read:   11 ][ Write:   19 ][ Error:    0 ][ File:  1 ]"},
        // now the write count's 9
        {12, 20, 1, "\x1b[uZELM [ Read:   12 ][ Write:   20 ][ Error:    0 ][ File:  1 ]"},
        {13, 21, 1, "\x1b[uZELM [ Read:   13 ][ Write:   21 ][ Error:    0 ][ File:  1 ]"},
        // the next file, then both step again
        {14, 1, 2, "\x1b[uZELM [ Read:   14 ][ Write:    1 ][ Error:    0 ][ File:  2 ]"},
        {15, 2, 2, "\x1b[uZELM [ Read:   15 ][ Write:    2 ][ Error:    0 ][ File:  2 ]"},
        // 99 and 999 turn over two and three digits at once
        {99, 999, 2, "\x1b[uZELM [ Read:   99 ][ Write:  999 ][ Error:    0 ][ File:  2 ]"},
        {100, 1000, 2, "\x1b[uZELM [ Read:  100 ][ Write: 1000 ][ Error:    0 ][ File:  2 ]"},
        {101, 1001, 2, "\x1b[uZELM [ Read:  101 ][ Write: 1001 ][ Error:    0 ][ File:  2 ]"},
        // below 0: -2, -1 and 0 right-aligned in 5 columns
        {-2, -2, 1, "\x1b[uZELM [ Read:   -2 ][ Write:   -2 ][ Error:    0 ][ File:  1 ]"},
        {-1, -1, 1, "\x1b[uZELM [ Read:   -1 ][ Write:   -1 ][ Error:    0 ][ File:  1 ]"},
        {0, 0, 1, "\x1b[uZELM [ Read:    0 ][ Write:    0 ][ Error:    0 ][ File:  1 ]"},
        {1, 1, 1, "\x1b[uZELM [ Read:    1 ][ Write:    1 ][ Error:    0 ][ File:  1 ]"},
        {2, 2, 1, "\x1b[uZELM [ Read:    2 ][ Write:    2 ][ Error:    0 ][ File:  1 ]"},
    };
    showScreen = 0;
    ConsoleCapture cap;
    for (const Step& st : steps) {
        SCOPED_TRACE(st.want);
        showProgress(st.read, st.rec, st.file);
        EXPECT_EQ(cap.take(), st.want);
    }
}

// Whole runs in a scratch folder whose counts start as if billions of lines
// had been converted before the first one.
class LongRun : public ScratchFolderTest {
protected:
    // Reads def, opens the input and out.txt as the entry point does and
    // runs from lines. Returns the run's result; the console goes to out.
    int convert(const std::string& def, const std::string& input, int64_t lines)
    {
        writeFile("def.ctx", def);
        writeFile("data.u7", input);
        strcpy(inName, "data.u7");
        strcpy(outName, "out.txt");
        ConsoleCapture cap;
        int r = readDefinition(winChars);
        if (r == 0) {
            inStream = openForRead(inName);
            r = inStream != nullptr ? openOutputFile() : 1;
        }
        if (r == 0)
            r = runConversionFrom(lines);
        closeAllFiles();
        inStream = nullptr;
        outStream = nullptr;
        out = cap.take();
        return r;
    }

    std::string out;
};

TEST_F(LongRun, PlacesDirectAccessRecordsPastTwoToThe31)
{
    // Records of 2 bytes from index 2^31 - 2 = 2147483646 on: "ab" at byte
    // 2 * 2147483646 = 4294967292, "cd" at 4294967294, "ef" at 4294967296
    // (2^32); the file is 4294967298 bytes, all before them a hole.
    showScreen = 0;
    ASSERT_EQ(convert("DAM:+\nLRL:2\nRECDEF\nRD:\na:0,2\n", "\"ab\"\n\"cd\"\n\"ef\"\n",
                      2147483646),
              0);
    // Each counter shows the counts before its line: read 2147483646 + k,
    // record index 2147483646 + k - 1 for line k.
    EXPECT_EQ(out,
              "\x1b[s"
              "\x1b[uZELM [ Read:2147483647 ][ Write:2147483646 ][ Error:    0 ][ File:  1 ]"
              "\x1b[uZELM [ Read:2147483648 ][ Write:2147483647 ][ Error:    0 ][ File:  1 ]"
              "\x1b[uZELM [ Read:2147483649 ][ Write:2147483648 ][ Error:    0 ][ File:  1 ]"
              "\n");
    struct stat st;
    ASSERT_EQ(stat("out.txt", &st), 0);
    EXPECT_EQ(st.st_size, 4294967298);
    int fd = open("out.txt", O_RDONLY);
    ASSERT_GE(fd, 0);
    char got[8];
    EXPECT_EQ(pread(fd, got, sizeof got, 4294967290), 8);
    close(fd);
    EXPECT_EQ(std::string(got, sizeof got), std::string("\0\0abcdef", 8));
}

TEST_F(LongRun, CountsPastTwoToThe32InTheSummary)
{
    // Two lines from 2^32 - 1 = 4294967295 on: the converted count is the
    // record index at the end, 4294967295 + 2 = 4294967297.
    showScreen = 1;
    ASSERT_EQ(convert("RECDEF\nRD:\na:0,2\n", "\"ab\"\n\"cd\"\n", 4294967295), 0);
    EXPECT_NE(out.find("   [ Read:4294967297 ][ Write:4294967296 ][ Error:    0 ][ File:  1 ]"),
              std::string::npos);
    const std::string summary =
        "\x1b[22;1H\x1b[0K" + sjis("\a【ＺＥＬＭ】 終わったでぇ。") +
        sjis("変換したんは 4294967297 件、でけへんかったんは 0 件や。\n") +
        sjis("\t\tまた、使こうておくれやっしゃ。ほな、さいなら。\n");
    ASSERT_GE(out.size(), summary.size());
    EXPECT_EQ(out.substr(out.size() - summary.size()), summary);
    EXPECT_EQ(readFile("out.txt"), "ab\r\ncd\r\n");
}

}  // namespace
