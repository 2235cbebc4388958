// Whole-program cases for runs in scripts and pipelines: quiet runs that say
// where and why on standard error, names as long as a path, and "-" for
// standard input and output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/capture.h"
#include "support/pty_run.h"

namespace {

// One item, the first three bytes of field a.
const std::string DEF = "RECDEF\nRD:\na:0,3\n";
const std::string LINES = "\"abc\"\n\"def\"\n";
const std::string RECORDS = "abc\r\ndef\r\n";

// What a quiet run prints for text in the locale lcAll: the program's texts
// and the texts read from files in Shift-JIS under "C", in UTF-8 under
// "C.UTF-8"; the parts between « and » (names from the command line and the
// system's reasons) as they stand, in either.
std::string inLocale(const char* lcAll, const std::string& text)
{
    const bool utf8 = std::string(lcAll) == "C.UTF-8";
    std::string out;
    for (size_t at = 0; at < text.size();) {
        size_t open = text.find("«", at);
        if (open == std::string::npos)
            open = text.size();
        const std::string plain = text.substr(at, open - at);
        out += utf8 ? plain : sjis(plain);
        if (open == text.size())
            break;
        const size_t from = open + std::string("«").size();
        const size_t close = text.find("»", from);
        out += text.substr(from, close - from);
        at = close + std::string("»").size();
    }
    return out;
}

// Every failure of a quiet run, in both locales: standard output gets
// nothing, standard error the message without its bell, then for a failed
// input line the line's place, and for a file that cannot be opened, made,
// read or written the system's reason in English. A header's failure, a
// write failure's place and a failure without a system error get none.
TEST(Scripts, QuietRunSaysWhereAndWhy)
{
    const std::string notFound = "\t(«No such file or directory»)\n";
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::string def;    // readable text, written in Shift-JIS
        std::string input;  // data.u7
        int code;
        std::string err;      // as inLocale takes it
        std::string written;  // out.txt afterwards
    };
    // clang-format off
    const Case cases[] = {
        {"a whole run", {"-q", "data", "out.txt"}, DEF, LINES, 0, "", RECORDS},
        {"a line that is not U7", {"-q", "data", "out.txt"}, DEF, "\"abc\"\nabc\n", 1,
         "\n【ＺＥＬＭ】\n\t入力ファイルがＵ７とちゃいまっせ。\n\tＵ７'data.u7' の 2 行目でっせ。\n",
         "abc\r\n"},
        {"too few fields", {"-q", "data", "out.txt"}, "RECDEF\nRD:\na:0,3\nb:0,3\n",
         "\"abc\",\"d\"\n\"x\"\n", 1,
         "\n【ＺＥＬＭ】\n\t入力ファイルの項目数が定義より少くのおます。\n"
         "\tＵ７'data.u7' の 2 行目でっせ。\n", "abcd  \r\n"},
        // 990 blanks, then 14 bytes where 11 are left: no cursor move before
        // the editor's message; buf holds the 990 blanks, ibp stands behind them.
        {"an F-format that fails", {"-q", "data", "out.txt"}, "RECDEF\nRD:\na:990,\"%s\"\n",
         "\"abcdefghijklmn\"\n", 1,
         "\n【ＺＥＬＭ: 出力編集】\tありゃりゃ、失敗してしもうた、堪忍やで。\nip:0 buf:990, ibp:990\n"
         "\tＵ７'data.u7' の 1 行目でっせ。\n", ""},
        // A total of field a: "x1" is no number.
        {"a total of a field that is no number", {"-q", "data", "out.txt"},
         "RECDEF\nRD:\na:0,3\nRF:\n+a:0,10\n", "\"12\"\n\"x1\"\n", 1,
         "\n【ＺＥＬＭ】\n\tＵ７の 'a' の項目が数字とちゃいまっせ。'x1'\n"
         "\tＵ７'data.u7' の 2 行目でっせ。\n", "12 \r\n"},
        // With -u, the byte 0xFF is no UTF-8.
        {"a line that is no UTF-8", {"-q", "-u", "data", "out.txt"}, DEF, "\"ab\"\n\"\xff\"\n", 1,
         "\n【ＺＥＬＭ】\n\tＵ７がUTF-8とちゃいまっせ。\n\tＵ７'data.u7' の 2 行目でっせ。\n",
         "ab \r\n"},
        // The header's message item passes position 1000 after 6 of its 10
        // bytes: no place, as no line has been read.
        {"a header that fails", {"-q", "data", "out.txt"},
         "RECDEF\nRD:\na:0,3\nRH:\n$:995,\"abcdefghij\"\n", LINES, 1,
         "\n【ＺＥＬＭ: 出力編集】\tありゃりゃ、失敗してしもうた、堪忍やで。\nbuf:1001, ibp:1001\n", ""},
        // full.txt leads to /dev/full: the write fails, the line is not to blame.
        {"an output that cannot be written", {"-q", "data", "full.txt"}, DEF, LINES, 1,
         "\n【ＺＥＬＭ: 出力】\tテキスト'full.txt' に書き込めまへん。\n\t(«No space left on device»)\n",
         ""},
        {"an output in a missing folder", {"-q", "data", "nodir/out.txt"}, DEF, LINES, 1,
         "\n【ＺＥＬＭ】\tテキスト'nodir/out.txt' が作れまへん。\n" + notFound, ""},
        {"an output that is a folder", {"-q", "data", "adir.txt"}, DEF, LINES, 1,
         "\n【ＺＥＬＭ】\tテキスト'adir.txt' が作れまへん。\n\t(«Is a directory»)\n", ""},
        {"a missing definition", {"-q", "-d=none", "data"}, DEF, LINES, 1,
         "\n【ＺＥＬＭ: 定義】\t定義ファイル'none.ctx' が見つかりまへん。\n" + notFound, ""},
        // A folder is no file, but no system error says so.
        {"an input that is a folder", {"-q", "adir.u7", "out.txt"}, DEF, LINES, 1,
         "\n【ＺＥＬＭ】\tＵ７'adir.u7' が見つかりまへん。\n", ""},
        // A name from the command line goes out as it was given.
        {"a name in UTF-8", {"-q", "データ", "out.txt"}, DEF, LINES, 1,
         "\n【ＺＥＬＭ】\tＵ７'«データ».u7' が見つかりまへん。\n" + notFound, ""},
        // A line of the definition is text of a file, like the program's own.
        {"a definition line", {"-q", "data", "out.txt"}, "売上\n", LINES, 1,
         "\n【ＺＥＬＭ: 定義】\t次は 'RECDEF' でんねん、'売上\n' とちゃいます。\n", ""},
    };
    // clang-format on
    for (const char* lcAll : {"C", "C.UTF-8"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + " in " + lcAll);
            const std::string dir = makeTempDir();
            writeFile(dir + "/def.ctx", sjis(c.def));
            writeFile(dir + "/data.u7", c.input);
            ASSERT_EQ(symlink("/dev/full", (dir + "/full.txt").c_str()), 0);
            ASSERT_EQ(mkdir((dir + "/adir.txt").c_str(), 0755), 0);
            ASSERT_EQ(mkdir((dir + "/adir.u7").c_str(), 0755), 0);
            RunIo io;
            io.lcAll = lcAll;
            IoResult r = runZelmIo(dir, c.args, io);
            EXPECT_EQ(r.code, c.code);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, inLocale(lcAll, c.err));
            if (fileExists(dir + "/out.txt")) {
                EXPECT_EQ(readFile(dir + "/out.txt"), c.written);
            }
        }
    }
}

// Makes the folders of path below its first part, which exists.
void makeFolders(const std::string& path)
{
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0755);
}

// A name of exactly n bytes under a deep folder of the scratch folder dir:
// folders of 200 bytes, then a last part of the bytes left (under 255),
// ending in tail.
std::string deepName(const std::string& dir, size_t n, const std::string& tail)
{
    std::string name = dir;
    while (n - name.size() > 250)
        name += "/" + std::string(200, 'f');
    name += "/";
    name += std::string(n - name.size() - tail.size(), 'n') + tail;
    makeFolders(name);
    return name;
}

// A name is a path: 4,095 bytes at most, 4,091 without '.', so that '.' and
// an extension of three letters fit. Beyond that, the too-long message and
// the usage text; within it, every file is read and written by its name.
TEST(Scripts, NamesAsLongAsAPath)
{
    const std::string usageDir = makeTempDir();
    const std::string plainUsage = withoutEscapes(runZelm(usageDir, {}).out);
    const std::string tooLong = sjis("\n【ＺＥＬＭ: 引数】\tパス名が長すぎますねん。'");
    const std::string dir = makeTempDir();
    struct Case {
        const char* label;
        std::string def, in, out;  // the three names as given ("" for none)
        std::string defFile, inFile, outFile;  // the files they name
        std::string refused;  // the name refused, "" for a conversion
    };
    const std::string bare4091 = deepName(dir + "/a", 4091, "");
    const std::string bare4092 = deepName(dir + "/b", 4092, "");
    const std::string dotted4095 = deepName(dir + "/c", 4095, ".txt");
    const std::string dotted4096 = deepName(dir + "/d", 4096, ".txt");
    const std::string defBare = deepName(dir + "/e", 4091, "");
    // Absolute names of 200 bytes each, their extensions given.
    const std::string def200 = deepName(dir + "/g", 196, "") + ".ctx";
    const std::string in200 = deepName(dir + "/h", 197, "") + ".u7";
    const std::string out200 = deepName(dir + "/i", 196, "") + ".txt";
    const Case cases[] = {
        {"200-byte names", def200, in200, out200, def200, in200, out200, ""},
        // 4,091 bytes and ".u7" (4,094), ".txt" derived (4,095).
        {"4,091 bytes without '.'", "", bare4091, "", "def.ctx", bare4091 + ".u7",
         bare4091 + ".txt", ""},
        {"4,092 bytes without '.'", "", bare4092, "", "", "", "", bare4092},
        {"a definition of 4,091 bytes", defBare, "data", "out.txt", defBare + ".ctx", "data.u7",
         "out.txt", ""},
        {"4,095 bytes with '.'", "", "data", dotted4095, "def.ctx", "data.u7", dotted4095, ""},
        {"4,096 bytes with '.'", "", "data", dotted4096, "", "", "", dotted4096},
    };
    writeFile(dir + "/def.ctx", DEF);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = {"-q"};
        if (!c.def.empty())
            args.push_back("-d=" + c.def);
        args.push_back(c.in);
        if (!c.out.empty())
            args.push_back(c.out);
        RunIo io;
        io.lcAll = "C";
        if (!c.refused.empty()) {
            IoResult r = runZelmIo(dir, args, io);
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.err, tooLong + c.refused + "'\n" + plainUsage);
            continue;
        }
        auto at = [&](const std::string& name) { return name[0] == '/' ? name : dir + "/" + name; };
        writeFile(at(c.defFile), DEF);
        writeFile(at(c.inFile), LINES);
        IoResult r = runZelmIo(dir, args, io);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(readFile(at(c.outFile)), RECORDS);
        unlink(at(c.outFile).c_str());
    }
}

// "-" is standard input as the first name and standard output as the second,
// or as the output of a first "-" alone; through pipes and files, for text
// lines and direct-access records, which standard output takes in record
// order without a seek. Under -q or with the output "-" the console is
// standard error; with the output "-" and no terminal there, the counter of
// -n. Splitting the output into numbered files needs a name.
TEST(Scripts, DashIsStandardInputAndOutput)
{
    // Records of 5 bytes: the header "H", the lines, the footer "F".
    const std::string direct = "DAM:+\nLRL:5\nRECDEF\nRD:\na:0,3\nRH:\n$:0,\"H\"\nRF:\n$:0,\"F\"\n";
    const std::string directRecords = "H    abc  def  F    ";
    const std::string counter =
        "\x1b[>5h\x1b[s\x1b[uZELM [ Read:    1 ][ Write:    0 ][ Error:    0 ][ File:  1 ]"
        "\x1b[uZELM [ Read:    2 ][ Write:    1 ][ Error:    0 ][ File:  1 ]\n\x1b[>5l\x1b[37m";
    const std::string fslRefused =
        sjis("\n【ＺＥＬＭ: 定義】\tこんなの知りまへんねん。\n>>FSL:2\n\n");
    struct Case {
        const char* label;
        std::vector<std::string> args;
        bool inPipe, outPipe;
        std::string def;
        int code;
        std::string out;      // standard output
        std::string err;      // standard error
        std::string written;  // out.txt afterwards
    };
    // clang-format off
    const Case cases[] = {
        {"input from a pipe", {"-q", "-", "out.txt"}, true, false, DEF, 0, "", "", RECORDS},
        {"input from a file", {"-q", "-", "out.txt"}, false, false, DEF, 0, "", "", RECORDS},
        {"output to a pipe", {"-q", "data", "-"}, false, true, DEF, 0, RECORDS, "", ""},
        {"output to a file", {"-q", "data", "-"}, false, false, DEF, 0, RECORDS, "", ""},
        {"a filter", {"-q", "-"}, true, true, DEF, 0, RECORDS, "", ""},
        {"both named", {"-q", "-", "-"}, true, true, DEF, 0, RECORDS, "", ""},
        {"direct access to a pipe", {"-q", "-"}, true, true, direct, 0, directRecords, "", ""},
        {"direct access to a file", {"-q", "data", "-"}, false, false, direct, 0, directRecords,
         "", ""},
        {"-n with the output -", {"-n", "data", "-"}, false, true, DEF, 0, RECORDS, counter, ""},
        {"the screen without a terminal", {"data", "-"}, false, true, DEF, 0, RECORDS, counter,
         ""},
        {"numbered files and the output -", {"-q", "data", "-"}, false, true,
         "FSL:2\n" + DEF, 1, "", fslRefused, ""},
        {"numbered files and a filter", {"-q", "-"}, true, true, "FSL:2\n" + DEF, 1, "",
         fslRefused, ""},
        {"the place of a line of -", {"-q", "-", "out.txt"}, true, false,
         "RECDEF\nRD:\na:0,3\nb:0,3\n", 1, "",
         sjis("\n【ＺＥＬＭ】\n\t入力ファイルの項目数が定義より少くのおます。\n"
              "\tＵ７'-' の 1 行目でっせ。\n"), ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string dir = makeTempDir();
        writeFile(dir + "/def.ctx", c.def);
        writeFile(dir + "/data.u7", LINES);
        RunIo io;
        io.lcAll = "C";
        io.input = LINES;
        io.inPipe = c.inPipe;
        io.outPipe = c.outPipe;
        IoResult r = runZelmIo(dir, c.args, io);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        if (!c.written.empty()) {
            EXPECT_EQ(readFile(dir + "/out.txt"), c.written);
        }
        EXPECT_FALSE(fileExists(dir + "/-"));
        EXPECT_FALSE(fileExists(dir + "/-.txt"));
    }
}

// With the output "-" and a terminal as standard error, the screen is drawn
// there, translated for its UTF-8 locale, while standard output gets the
// records alone; under -q the terminal gets nothing.
TEST(Scripts, ScreenOnStandardErrorBesideTheRecords)
{
    const std::string dir = makeTempDir();
    writeFile(dir + "/def.ctx", DEF);
    writeFile(dir + "/data.u7", LINES);
    const std::string records = dir + "/records";
    struct Case { std::vector<std::string> args; bool screen; };
    const Case cases[] = {{{"data", "-"}, true}, {{"-q", "data", "-"}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        PtyJob run(dir, c.args, "C.UTF-8", records.c_str());
        EXPECT_EQ(run.finish(), 0);
        const std::string& shown = run.out;
        EXPECT_EQ(readFile(records), RECORDS);
        if (c.screen) {
            EXPECT_NE(shown.find("\x1b[2J"), std::string::npos);    // the screen is cleared
            EXPECT_NE(shown.find("\x1b[?25l"), std::string::npos);  // the cursor hidden
            EXPECT_NE(shown.find("終わったでぇ"), std::string::npos);  // the summary, in UTF-8
        } else {
            EXPECT_EQ(shown, "");
        }
    }
}

// Runs zelm3 -q in dir with args (LC_ALL=C) on the descriptors given.
int runOn(const std::string& dir, const std::vector<std::string>& args, int in, int out, int err)
{
    return runZelmOn(dir, args, "C", in, out, err);
}

std::string quietRefusal(const std::string& text)
{
    return sjis("\n【ＺＥＬＭ】\tテキスト'-' " + text + "\n");
}

// The guards stand on the descriptors: standard output is never the input,
// nor the console's file (standard error) when that is a file or a pipe;
// only the refusal reaches it. A regular standard output is locked as an
// output file is, and it is never emptied or moved in: ">>" keeps what the
// file held. Standard input is read from where it stands.
TEST(Scripts, DashGuardsStandOnTheDescriptors)
{
    const std::string dir = makeTempDir();
    writeFile(dir + "/def.ctx", DEF);
    const std::string data = dir + "/data.u7";
    writeFile(data, LINES);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);

    // 2>&1 into a file: the message alone.
    const std::string both = dir + "/both.txt";
    int fd = open(both.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_EQ(runOn(dir, {"-q", "data", "-"}, null, fd, fd), 1);
    close(fd);
    EXPECT_EQ(readFile(both), quietRefusal("は画面と同じファイルでっせ。"));

    // 2>&1 into a pipe: the reader gets the message alone.
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    EXPECT_EQ(runOn(dir, {"-q", "data", "-"}, null, p[1], p[1]), 1);
    close(p[1]);
    EXPECT_EQ(drainFd(p[0]), quietRefusal("は画面と同じファイルでっせ。"));
    close(p[0]);

    // ">> data.u7", with the input named or standard input: the input stays.
    for (const char* input : {"data", "-"}) {
        SCOPED_TRACE(input);
        const std::string err = dir + "/err";
        int in = open(data.c_str(), O_RDONLY | O_CLOEXEC);
        int out = open(data.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_EQ(runOn(dir, {"-q", input, "-"}, in, out, e), 1);
        close(in);
        close(out);
        close(e);
        EXPECT_EQ(readFile(err), quietRefusal("はＵ７と同じファイルでっせ。"));
        EXPECT_EQ(readFile(data), LINES);
    }

    // A standard output that another run holds locked.
    const std::string held = dir + "/held.txt";
    writeFile(held, "another run's\r\n");
    int lock = open(held.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    fd = open(held.c_str(), O_WRONLY | O_CLOEXEC);
    const std::string err = dir + "/err";
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_EQ(runOn(dir, {"-q", "data", "-"}, null, fd, e), 1);
    close(fd);
    close(e);
    close(lock);
    EXPECT_EQ(readFile(err), quietRefusal("は他の変換が使こうてまっせ。"));
    EXPECT_EQ(readFile(held), "another run's\r\n");

    // ">>" with direct access: the file keeps its bytes, the records follow
    // in order. Standard input stands behind its first line.
    writeFile(dir + "/direct.ctx", "DAM:+\nLRL:4\nRECDEF\nRD:\na:0,3\n");
    const std::string appended = dir + "/appended.dat";
    writeFile(appended, "old!");
    int in = open(data.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(lseek(in, 6, SEEK_SET), 6);  // behind "\"abc\"\n"
    fd = open(appended.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    EXPECT_EQ(runOn(dir, {"-q", "-d=direct", "-"}, in, fd, null), 0);
    close(in);
    close(fd);
    EXPECT_EQ(readFile(appended), "old!def ");
    close(null);
}

}  // namespace
