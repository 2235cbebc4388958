// Whole-program cases for the conversion run: the input messages, the numbered
// files, the rules for fields beyond a line's end, and long runs.
//
// All runs use -n: the console shows "\x1b[>5h" (cursor hidden once the files
// are open), "\x1b[s", then per line "\x1b[u" and the counter with the counts
// before the line is written, and at the end "\n", "\x1b[>5l" and colour 37.
// Sequential lines end with CR LF on disk.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/capture.h"
#include "support/e2e_case.h"

TEST(RunCases, Cases)
{
    const E2eCase cases[] = {
        // "L2" has no line feed: its closing quote is followed by the end of
        // the text -> "\n\a【ＺＥＬＭ】\n" and the input-format text; "L1"
        // stays in data.txt, no footer.
        {"run_last_line_no_lf", {"-n", "data"}, 1},
        // Two field items, the second line has one field -> the field-count
        // message after its counter.
        {"run_field_count", {"-n", "data"}, 1},
        // FSL:1: out.001 gets "L1" and is closed; out.002 is a folder (a
        // link to "."), so it cannot be opened for appending ->
        // "\n\a【ＺＥＬＭ】" "\tテキスト'out.002' が作れまへん。\n".
        {"run_numbered_cannot_make", {"-n", "data", "out.txt"}, 1},
        // 34 fields are accepted: a:0,3 gives "f01", z:1,3 a blank and
        // "f26". Fields behind the 32nd are still split by the same rules:
        // the second line's unquoted 33rd field makes it fail.
        {"run_more_than_32_fields", {"-n", "data"}, 1},
        // Items a:0,2 and c:0,3. Line 1: "a1" "c1 ". Line 2 has two fields,
        // enough for two field items; field c reads as empty -> "a2" and 3
        // blanks (not the "c1" still standing in the store).
        {"run_missing_field_empty", {"-n", "data"}, 0},
        // A line of a lone line feed has no fields; with message items only
        // it gives "M", one blank, "N".
        {"run_only_line_feed", {"-n", "data"}, 0},
        // An empty input: header and footer only, no counter.
        {"run_empty_input", {"-n", "data"}, 0},
        // Counts and totals per numbered file (FSL:3 with a header: two lines
        // a file): each header shows 0, each line the running count and
        // total, each footer its own file's. "L4" lacks field b, which the
        // field-count check does not ask for, and adds 0; "▲1,000" is -1000.
        {"tally_numbered", {"-n", "data"}, 0},
        // "12x" is no number: the message after the line's counter; the run
        // ends with the first line's record and no footer.
        {"tally_not_number", {"-n", "data"}, 1},
        // data.u7 is a folder (a link to "."): not found, before the output
        // is opened, so the cursor was never hidden.
        {"run_input_is_folder", {"-n", "data"}, 1},
    };
    for (const E2eCase& c : cases)
        runCase(c);
}

// The counter that -n prints for one line.
static std::string counter(long read, long write, int file)
{
    char s[96];
    snprintf(s, sizeof s, "\x1b[uZELM [ Read:%5ld ][ Write:%5ld ][ Error:    0 ][ File:%3d ]", read,
             write, file);
    return s;
}

// Input-format text behind "\n\a【ＺＥＬＭ】\n".
static std::string notU7()
{
    return "\n\a" + sjis("【ＺＥＬＭ】\n\t入力ファイルがＵ７とちゃいまっせ。\n");
}

static const char OPENED[] = "\x1b[>5h\x1b[s";
static const char CLOSED[] = "\n\x1b[>5l\x1b[37m";

TEST(RunCases, TakesLinesUpTo999Bytes)
{
    // A line of four fields of t1..t4 bytes takes t1 + .. + t4 + 8 quotes,
    // 3 commas and the line feed. 247 + 247 + 247 + 246 = 987 -> 999 bytes,
    // taken whole; 4 x 247 = 988 -> 1000 bytes: its first 999 end with the
    // last closing quote, which no line feed follows, so the line fails.
    const std::string a(247, 'a'), b(247, 'b'), c(247, 'c');
    const std::string line999 =
        "\"" + a + "\",\"" + b + "\",\"" + c + "\",\"" + std::string(246, 'd') + "\"\n";
    const std::string line1000 =
        "\"" + a + "\",\"" + b + "\",\"" + c + "\",\"" + std::string(247, 'e') + "\"\n";
    ASSERT_EQ(line999.size(), 999u);
    ASSERT_EQ(line1000.size(), 1000u);
    const std::string dir = makeTempDir();
    writeFile(dir + "/def.ctx", "RECDEF\nRD:\nd:0,3\n");
    writeFile(dir + "/data.u7", line999 + line1000);

    RunResult r = runZelm(dir, {"-n", "data"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, OPENED + counter(1, 0, 1) + counter(2, 1, 1) + notU7() + CLOSED);
    EXPECT_EQ(readFile(dir + "/data.txt"), "ddd\r\n");  // d:0,3 of the first line
    std::filesystem::remove_all(dir);
}

TEST(RunCases, StopsAfter999NumberedFiles)
{
    // FSL:1 without a header group: every line fills a file (index 0), then
    // the footer goes to index 1 and the next file is opened. After line 999
    // the footer of out.999 is written, the file closed, and the 1000th file
    // is refused: "\n\a【ＺＥＬＭ】" "\t作成するファイルが多すぎまっせ。\n".
    // Line 1000 is never read.
    const std::string dir = makeTempDir();
    writeFile(dir + "/def.ctx", "FSL:1\nRECDEF\nRD:\na:0,4\nRF:\n$:0,\"END\"\n");
    std::string input;
    for (int k = 1; k <= 1000; k++)
        input += "\"" + std::to_string(k) + "\"\n";
    writeFile(dir + "/data.u7", input);

    RunResult r = runZelm(dir, {"-n", "data", "out.txt"});
    EXPECT_EQ(r.code, 1);
    std::string want = OPENED;
    for (int k = 1; k <= 999; k++)
        want += counter(k, 0, k);  // recNo is back at 0 in each new file
    want += "\n\a" + sjis("【ＺＥＬＭ】\t作成するファイルが多すぎまっせ。\n") + CLOSED;
    EXPECT_EQ(r.out, want);

    for (int k = 1; k <= 999; k++) {
        char name[24], field[16];
        snprintf(name, sizeof name, "/out.%03d", k);
        snprintf(field, sizeof field, "%-4d", k);  // a:0,4 pads with blanks
        ASSERT_EQ(readFile(dir + name), std::string(field) + "\r\nEND\r\n") << name;
    }
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        files += e.path().filename().string().rfind("out.", 0) == 0 ? 1 : 0;
    EXPECT_EQ(files, 999);  // out.001 .. out.999, nothing behind them
    std::filesystem::remove_all(dir);
}

TEST(RunCases, CountsBeyond32767)
{
    // Direct access, LRL 5, no header: line k ("%05d" of k) goes to record
    // k - 1 at byte 5 x (k - 1). 40,000 lines give 40,000 records, 200,000
    // bytes; the last counter shows Read 40000 and Write 39999.
    const int lines = 40000;
    const std::string dir = makeTempDir();
    writeFile(dir + "/def.ctx", "DAM:+\nLRL:5\nRECDEF\nRD:\na:0,5\n");
    std::string input, records, want = OPENED;
    for (int k = 1; k <= lines; k++) {
        char text[16];
        snprintf(text, sizeof text, "%05d", k);
        input += "\"" + std::string(text) + "\"\n";
        records += text;
        want += counter(k, k - 1, 1);
    }
    writeFile(dir + "/data.u7", input);

    RunResult r = runZelm(dir, {"-n", "data"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, want + CLOSED);
    const std::string out = readFile(dir + "/data.txt");
    EXPECT_EQ(out.size(), 5u * lines);
    EXPECT_TRUE(out == records) << "records differ";
    std::filesystem::remove_all(dir);
}
