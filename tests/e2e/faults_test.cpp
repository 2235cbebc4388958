// Faults and hostile input, run through the real binary: every failure prints
// its message once, ends with exit code 1 and the console restored, and never
// touches the definition or the input; what was written before the failure
// stays whole. (The missing output folder and a full disk at the first write
// are folder cases in e2e_test.cpp.)
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/capture.h"
#include "support/pty_run.h"

namespace {

const std::string RESTORE = "\x1b[>5l\x1b[37m";  // cursor shown, colour white

// One item: the first three bytes of field a. Each accepted line gives the
// record of those bytes, blank-padded, as the text line "xxx" CR LF.
const std::string DEF = "RECDEF\nRD:\na:0,3\n";
// The same, split after two lines, with the footer "END" in every file.
const std::string DEF_SPLIT = "FSL:2\nRECDEF\nRD:\na:0,3\nRF:\n$:0,\"END\"\n";

// "\n\a【ＺＥＬＭ】\n" "\t入力ファイルがＵ７とちゃいまっせ。\n"
const std::string NOT_U7 = sjis("\n\a【ＺＥＬＭ】\n\t入力ファイルがＵ７とちゃいまっせ。\n");

std::string cannotMake(const std::string& name)
{
    return sjis("\n\a【ＺＥＬＭ】\tテキスト'" + name + "' が作れまへん。\n");
}

std::string cannotWrite(const std::string& name)
{
    return sjis("\n\a【ＺＥＬＭ: 出力】\tテキスト'" + name + "' に書き込めまへん。\n");
}

std::string noRecdef(const std::string& line)
{
    return sjis("\n\a【ＺＥＬＭ: 定義】\t次は 'RECDEF' でんねん、'" + line + "' とちゃいます。\n");
}

// One input line of exactly total bytes, its line feed included, made of
// quoted fields of at most 250 bytes: field a of 'a's, field b of 'b's, ...
std::string lineOf(size_t total)
{
    const size_t k = total / 253 + 1;  // a field and its comma take at most 253 bytes
    const size_t text = total - 1 - 2 * k - (k - 1);
    std::string line;
    for (size_t i = 0; i < k; i++) {
        if (i > 0)
            line += ',';
        line += '"' +
                std::string(text / k + (i < text % k ? 1 : 0), static_cast<char>('a' + i % 26)) +
                '"';
    }
    return line + "\n";
}

// n lines numbered 1, 2, ... as form (with one %02d) makes them from the
// line's number below 100.
std::string numbered(int n, const char* form)
{
    std::string s;
    char line[16];
    for (int i = 1; i <= n; i++) {
        snprintf(line, sizeof line, form, i % 100);
        s += line;
    }
    return s;
}

// n lines of one field each, "r01", "r02", ...
std::string rows(int n)
{
    return numbered(n, "\"r%02d\"\n");
}

// The records of rows(n) under DEF: "r01" CR LF, "r02" CR LF, ...
std::string rowRecords(int n)
{
    return numbered(n, "r%02d\r\n");
}

std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

struct FaultCase {
    const char* name;
    std::string def;    // def.ctx
    std::string input;  // data.u7, unless a folder takes its name
    std::vector<std::string> args;
    std::vector<std::string> folders;                        // made in the scratch folder
    std::vector<std::pair<std::string, std::string>> links;  // name, target
    int code;
    std::string message;  // the failure's message; empty after success
    bool inRun;           // the run printed it: its closing "\n" follows
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes left behind
    std::vector<std::pair<std::string, std::string>> hardLinks = {};  // name, an old file
};

// "\n\a【ＺＥＬＭ: 定義】" "\t項目の切り取り長さがわかりまへん。\n>>%s\n" with the
// line, its line feed included.
std::string noCutLen(const std::string& line)
{
    return sjis("\n\a【ＺＥＬＭ: 定義】\t項目の切り取り長さがわかりまへん。\n>>") + line + "\n";
}

std::string writtenBefore(const std::string& name)
{
    return sjis("\n\a【ＺＥＬＭ】\tテキスト'" + name +
                "' はこの変換で書いたファイルと同じでっせ。\n");
}

TEST(Faults, EachFailureReportedOnceAndNothingLost)
{
    const std::vector<std::string> N = {"-n", "data", "out.txt"};
    // clang-format off
    const FaultCase cases[] = {
        {"output name is a folder", DEF, "\"abc\"\n", N, {"out.txt"}, {}, 1,
         cannotMake("out.txt"), false, {}},
        // out.001 holds lines 1 and 2 and its footer; out.002 cannot be made.
        {"numbered file is a folder", DEF_SPLIT, rows(5), N, {"out.002"}, {}, 1,
         cannotMake("out.002"), true, {{"out.001", "r01\r\nr02\r\nEND\r\n"}}},
        // out.002 takes lines 3, 4 and its footer into the full disk; the loss
        // shows when it is closed, before out.003.
        {"disk full in the second file", DEF_SPLIT, rows(5), N, {}, {{"out.002", "/dev/full"}}, 1,
         cannotWrite("out.002"), true, {{"out.001", "r01\r\nr02\r\nEND\r\n"}}},
        // 20,000 records of 5 bytes: the first full output buffer fails.
        {"disk full in the middle of a file", DEF, rows(20000), N, {},
         {{"out.txt", "/dev/full"}}, 1, cannotWrite("out.txt"), true, {}},
        // out.001 and out.002 take lines 1 to 4; out.003, needed for line 5,
        // is out.001 under another name, which is left as it was written.
        {"numbered file links to an earlier one", DEF_SPLIT, rows(5), N, {},
         {{"out.003", "out.001"}}, 1, writtenBefore("out.003"), true,
         {{"out.001", "r01\r\nr02\r\nEND\r\n"}, {"out.002", "r03\r\nr04\r\nEND\r\n"}}},
        {"numbered file is a hard link to an earlier one", DEF_SPLIT, rows(5), N, {}, {}, 1,
         writtenBefore("out.003"), true,
         {{"out.001", "r01\r\nr02\r\nEND\r\n"}, {"out.002", "r03\r\nr04\r\nEND\r\n"}},
         {{"out.003", "out.001"}}},
        {"input is a folder", DEF, "", {"-n", "dir.u7", "out.txt"}, {"dir.u7"}, {}, 1,
         sjis("\n\a【ＺＥＬＭ】\tＵ７'dir.u7' が見つかりまへん。\n"), false, {}},

        {"definition empty", "", "\"abc\"\n", N, {}, {}, 1, noRecdef(""), false, {}},
        // Ctrl-Z ends the text file before its first line.
        {"definition only Ctrl-Z", "\x1a\x1a", "\"abc\"\n", N, {}, {}, 1, noRecdef(""), false, {}},
        // A lone CR is an ordinary byte: one line of three CRs, no keyword.
        {"definition only CR", "\r\r\r", "\"abc\"\n", N, {}, {}, 1, noRecdef("\r\r\r"), false, {}},
        // A read that fails: the program's own memory at address 0, never
        // mapped. Nothing is opened for the output.
        {"definition read fails", DEF, "\"abc\"\n", {"-n", "-d=mem.ctx", "data", "out.txt"}, {},
         {{"mem.ctx", "/proc/self/mem"}}, 1,
         sjis("\n\a【ＺＥＬＭ: 定義】\t定義ファイル'mem.ctx' が読めまへん。\n"), false, {}},
        // A comment of 100,000 bytes: its second piece of 999 'x's is read as an
        // item line for letter 'x' that has no comma behind its skp.
        {"definition line of 100,000 bytes", DEF + ";" + std::string(99998, 'x') + "\n",
         "\"abc\"\n", N, {}, {}, 1,
         sjis("\n\a【ＺＥＬＭ: 定義】\t項目の書き込み長さがわかりまへん。\n>>") +
             std::string(999, 'x') + "\n",
         false, {}},

        // A length reads modulo 65,536 as a signed number: 40000 is -25536,
        // 65535 is -1; either is refused as a length of 0 is.
        {"copy length that reads negative", "RECDEF\nRD:\nb:0,1\na:0,40000\n", "\"abc\"\n", N,
         {}, {}, 1, noCutLen("a:0,40000\n"), false, {}},
        {"binary length that reads negative", "RECDEF\nRD:\nb:0,1\na:0,65535,b\n",
         "\"abc\"\n", N, {}, {}, 1, noCutLen("a:0,65535,b\n"), false, {}},

        {"input empty", DEF, "", N, {}, {}, 0, "", false, {{"out.txt", ""}}},
        {"input only Ctrl-Z", DEF, "\x1a\"abc\"\n", N, {}, {}, 0, "", false, {{"out.txt", ""}}},
        // A Ctrl-Z ends the input also amid lines taken where they lie in the
        // input buffer, with more than a longest line read behind it.
        {"Ctrl-Z behind 300 lines", DEF, rows(300) + "\x1a" + rows(300), N, {}, {}, 0, "",
         false, {{"out.txt", rowRecords(300)}}},
        // Inside a line it ends the line there, which has no line feed then.
        {"Ctrl-Z inside a line behind 300 lines", DEF, rows(300) + "\"r\x1a" "01\"\n" + rows(300),
         N, {}, {}, 1, NOT_U7, true, {{"out.txt", rowRecords(300)}}},
        // One line of three CRs without line feed: no quote where a field begins.
        {"input only CR", DEF, "\r\r\r", N, {}, {}, 1, NOT_U7, true, {{"out.txt", ""}}},
        {"line of 998 bytes", DEF, lineOf(998), N, {}, {}, 0, "", false, {{"out.txt", "aaa\r\n"}}},
        {"line of 999 bytes", DEF, lineOf(999), N, {}, {}, 0, "", false, {{"out.txt", "aaa\r\n"}}},
        // 999 bytes once its CR LF has become one LF.
        {"line of 999 bytes with CR LF", DEF, lineOf(999).insert(998, "\r"), N, {}, {}, 0, "",
         false, {{"out.txt", "aaa\r\n"}}},
        // The first 999 bytes end inside the last field's closing quote.
        {"line of 1,000 bytes", DEF, lineOf(1000), N, {}, {}, 1, NOT_U7, true, {{"out.txt", ""}}},
        {"line of 100,000 bytes", DEF, "\"abc\"\n" + lineOf(100000), N, {}, {}, 1, NOT_U7, true,
         {{"out.txt", "abc\r\n"}}},
        // Bytes are data: a lone lead byte and two bytes that are no
        // Shift-JIS, through the copy and a message, with the screen on.
        // Record: 0x82 and 2 blanks (a to 3), the message 0x82, b: FF FE.
        {"invalid Shift-JIS", "RECDEF\nRD:\na:0,3\n$:0,\"\x82\"\nb:0,2\n",
         "\"\x82\",\"\xff\xfe\"\n", {"data", "out.txt"}, {}, {}, 0, "", false,
         {{"out.txt", "\x82  \x82\xff\xfe\r\n"}}},
        // 333 empty fields, 3 bytes each with commas and line feed: 999 bytes.
        {"333 fields on a line", DEF, repeat("\"\",", 332) + "\"\"\n", N, {}, {}, 0, "", false,
         {{"out.txt", "   \r\n"}}},
        // 10,000 empty fields: the first 999 bytes end behind a comma.
        {"10,000 fields on a line", DEF, repeat("\"\",", 9999) + "\"\"\n", N, {}, {}, 1, NOT_U7,
         true, {{"out.txt", ""}}},
    };
    // clang-format on

    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = makeTempDir();
        for (const std::string& f : c.folders)
            ASSERT_EQ(mkdir((dir + "/" + f).c_str(), 0755), 0);
        for (const auto& [name, target] : c.links)
            ASSERT_EQ(symlink(target.c_str(), (dir + "/" + name).c_str()), 0);
        for (const auto& [name, target] : c.hardLinks) {
            writeFile(dir + "/" + target, "old\r\n");
            ASSERT_EQ(link((dir + "/" + target).c_str(), (dir + "/" + name).c_str()), 0);
        }
        writeFile(dir + "/def.ctx", c.def);
        writeFile(dir + "/data.u7", c.input);

        RunResult r = runZelm(dir, c.args);
        EXPECT_EQ(r.code, c.code);
        if (c.message.empty()) {
            // A run that ends well closes its counter line or its summary.
            EXPECT_EQ(r.out.substr(r.out.size() - RESTORE.size() - 1), "\n" + RESTORE);
        } else if (c.inRun) {
            // Progress lines, the message once, the run's "\n", the restore.
            const std::string tail = c.message + "\n" + RESTORE;
            ASSERT_GE(r.out.size(), tail.size());
            EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
            EXPECT_EQ(r.out.find(c.message), r.out.size() - tail.size()) << "message twice";
        } else {
            // Nothing but the message before the restore.
            EXPECT_EQ(r.out, c.message + RESTORE);
        }
        EXPECT_EQ(readFile(dir + "/def.ctx"), c.def);
        EXPECT_EQ(readFile(dir + "/data.u7"), c.input);
        for (const auto& [name, bytes] : c.files) {
            ASSERT_TRUE(fileExists(dir + "/" + name)) << name;
            EXPECT_EQ(readFile(dir + "/" + name), bytes) << name;
        }
    }
}

// 20,000 lines into files of 1,000 records and the footer "END": out.001 to
// out.020 hold lines 1-1,000, 1,001-2,000, ...; no line needs an out.021.
const std::string DEF_THOUSANDS = "FSL:1000\nRECDEF\nRD:\na:0,3\nRF:\n$:0,\"END\"\n";
constexpr int LONG_LINES = 20000;

// The records of file k: lines (k - 1) * 1000 + 1 to k * 1000, as rows()
// numbers them, each "rNN" CR LF.
std::string recordsOfFile(int k)
{
    std::string s;
    char rec[16];
    for (int i = (k - 1) * 1000 + 1; i <= k * 1000 && i <= LONG_LINES; i++) {
        snprintf(rec, sizeof rec, "r%02d\r\n", i % 100);
        s += rec;
    }
    return s;
}

std::string numbered(int k)
{
    char name[16];
    snprintf(name, sizeof name, "out.%03d", k);
    return name;
}

// With the console gone, closed from the start (standard input too, so that
// the files opened first get their numbers) or its reader leaving after the
// first block, the conversion goes on to the end and every file is whole.
TEST(Faults, ConsoleTroubleNeverStopsConversion)
{
    for (StdoutFault fault : {StdoutFault::CLOSED, StdoutFault::READER_GOES}) {
        SCOPED_TRACE(fault == StdoutFault::CLOSED ? "closed" : "reader goes");
        const std::string dir = makeTempDir();
        writeFile(dir + "/def.ctx", DEF_THOUSANDS);
        writeFile(dir + "/data.u7", rows(LONG_LINES));
        RunResult r = runZelmWith(dir, {"-n", "data", "out.txt"}, fault);
        EXPECT_EQ(r.code, 0);
        for (int k = 1; k <= 20; k++)
            EXPECT_EQ(readFile(dir + "/" + numbered(k)), recordsOfFile(k) + "END\r\n") << k;
        EXPECT_FALSE(fileExists(dir + "/out.021"));
        EXPECT_EQ(readFile(dir + "/def.ctx"), DEF_THOUSANDS);
        EXPECT_EQ(readFile(dir + "/data.u7"), rows(LONG_LINES));
    }
}

// SIGINT, SIGTERM, SIGHUP or SIGQUIT in the middle of a long run ends it at
// the next line with exit code 1 and the console restored: the files before
// the current one are complete, the current one keeps whole records and no
// footer.
TEST(Faults, InterruptEndsRunInOrder)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(sig);
        const std::string dir = makeTempDir();
        writeFile(dir + "/def.ctx", DEF_THOUSANDS);
        writeFile(dir + "/data.u7", rows(LONG_LINES));
        RunResult r = runZelmWith(dir, {"-n", "data", "out.txt"}, StdoutFault::SIGNAL, sig);
        EXPECT_EQ(r.code, 1);
        ASSERT_GE(r.out.size(), RESTORE.size());
        EXPECT_EQ(r.out.substr(r.out.size() - RESTORE.size()), RESTORE);

        // The pipe holds the run back long before its end.
        int last = 1;
        while (fileExists(dir + "/" + numbered(last + 1)))
            last++;
        EXPECT_LT(last, 20);
        for (int k = 1; k < last; k++)
            EXPECT_EQ(readFile(dir + "/" + numbered(k)), recordsOfFile(k) + "END\r\n") << k;
        const std::string part = readFile(dir + "/" + numbered(last));
        EXPECT_EQ(part, recordsOfFile(last).substr(0, part.size()));
        EXPECT_EQ(part.size() % 5, 0u) << "a record cut";
        EXPECT_EQ(readFile(dir + "/def.ctx"), DEF_THOUSANDS);
        EXPECT_EQ(readFile(dir + "/data.u7"), rows(LONG_LINES));
    }
}

// An input that waits for data (a FIFO whose writer has gone quiet) does not
// keep an interrupt from ending the run.
TEST(Faults, InterruptEndsWaitingRead)
{
    const std::string dir = makeTempDir();
    writeFile(dir + "/def.ctx", DEF);
    const std::string fifo = dir + "/data.u7";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t writer = fork();
    if (writer == 0) {
        int fd = open(fifo.c_str(), O_WRONLY);
        const char line[] = "\"abc\"\r\n";
        if (fd < 0 || write(fd, line, sizeof line - 1) < 0)
            _exit(1);
        pause();  // holds the FIFO open, writing nothing more
        _exit(0);
    }
    pid_t run = fork();
    if (run == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        int out = open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        execZelm({"-n", "data", "out.txt"});
    }
    usleep(300000);  // the run converts the first line, then waits in its read
    kill(run, SIGTERM);
    int status = 0;
    pid_t done = 0;
    for (int k = 0; k < 250 && done == 0; k++) {
        done = waitpid(run, &status, WNOHANG);
        if (done == 0)
            usleep(20000);
    }
    if (done == 0) {
        kill(run, SIGKILL);
        waitpid(run, &status, 0);
    }
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    ASSERT_NE(done, 0) << "the run did not end on SIGTERM";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string out = readFile(dir + "/stdout");
    ASSERT_GE(out.size(), RESTORE.size());
    EXPECT_EQ(out.substr(out.size() - RESTORE.size()), RESTORE);
    EXPECT_EQ(out.find(sjis("が読めまへん")), std::string::npos);  // an interrupt, not a read fault
}

// The output is judged by the file that was opened, not by its name: with
// out.txt swapped between a file of its own and a link to the input while
// runs go on, no run ever empties the input.
TEST(Faults, OutputNameSwappedBesideRunsNeverEmptiesTheInput)
{
    const std::string dir = makeTempDir();
    writeFile(dir + "/def.ctx", DEF);
    const std::string input = rows(50);
    writeFile(dir + "/data.u7", input);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const std::string out = dir + "/out.txt", lnk = dir + "/lnk", reg = dir + "/reg";
        while (!stop) {
            unlink(lnk.c_str());
            if (symlink("data.u7", lnk.c_str()) == 0)
                rename(lnk.c_str(), out.c_str());
            writeFile(reg, "");
            rename(reg.c_str(), out.c_str());
        }
    });
    int refused = 0;
    for (int k = 0; k < 300; k++) {
        RunResult r = runZelm(dir, {"-q", "data", "out.txt"});
        ASSERT_TRUE(r.code == 0 || r.code == 1) << r.code;
        refused += r.code;
        ASSERT_EQ(readFile(dir + "/data.u7"), input) << "run " << k;
    }
    stop = true;
    swapper.join();
    RecordProperty("refused", refused);
}

// A second run into an output file that another run holds is refused before
// it writes anything; once the first is done, the file is free again.
TEST(Faults, SecondRunIntoTheSameOutputIsRefused)
{
    const std::string dir = makeTempDir();
    writeFile(dir + "/def.ctx", DEF_SPLIT);
    writeFile(dir + "/data.u7", rows(3));
    writeFile(dir + "/out.002", "another run's\r\n");
    // The first run, as the lock on its second numbered file shows it.
    int held = open((dir + "/out.002").c_str(), O_WRONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    RunResult r = runZelm(dir, {"-n", "data", "out.txt"});
    EXPECT_EQ(r.code, 1);
    const std::string tail =
        sjis("\n\a【ＺＥＬＭ】\tテキスト'out.002' は他の変換が使こうてまっせ。\n") + "\n" + RESTORE;
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_EQ(readFile(dir + "/out.001"), "r01\r\nr02\r\nEND\r\n");
    EXPECT_EQ(readFile(dir + "/out.002"), "another run's\r\n");  // untouched

    close(held);
    r = runZelm(dir, {"-n", "data", "out.txt"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(readFile(dir + "/out.002"), "r03\r\nEND\r\n");
}

// A hostile environment: a file-size limit, an output nobody reads, and an
// input or a definition that changes under the run.

// Starts zelm3 in dir with args, standard input /dev/null and standard output
// out; drop is a descriptor the child closes (-1: none). The child puts
// SIGXFSZ back to its default and, when limit is not 0, sets the file-size
// limit to limit bytes: only the program itself keeps the limit from
// killing it.
pid_t startZelmIn(const std::string& dir, const std::vector<std::string>& args, int out, int drop,
                  rlim_t limit, const char* input = "/dev/null")
{
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        int in = open(input, O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        if (drop >= 0)
            close(drop);
        signal(SIGXFSZ, SIG_DFL);
        rlimit r;
        if (limit != 0 && getrlimit(RLIMIT_FSIZE, &r) == 0) {
            r.rlim_cur = limit;
            if (setrlimit(RLIMIT_FSIZE, &r) != 0)
                _exit(125);
        }
        execZelm(args);
    }
    return pid;
}

// Waits for pid at most ten seconds, then kills it. Returns the exit code,
// 128 + the signal that ended it, or -1 when it had to be killed.
int waitAtMost(pid_t pid)
{
    int status = 0;
    for (int k = 0; k < 500; k++) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        usleep(20000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// Reads fd to its end.
std::string drain(int fd)
{
    std::string s;
    char block[65536];
    ssize_t n;
    while ((n = read(fd, block, sizeof block)) > 0)
        s.append(block, static_cast<size_t>(n));
    return s;
}

// The records of lines from to to as the one-item definitions write them:
// "rNN" CR LF for sequential output, "rNN" and 4 blanks for 7-byte records.
std::string recordsOf(int from, int to, bool direct)
{
    std::string s;
    char rec[16];
    for (int i = from; i <= to; i++) {
        snprintf(rec, sizeof rec, direct ? "r%02d    " : "r%02d\r\n", i % 100);
        s += rec;
    }
    return s;
}

// Checks that the console ends with message once, the run's "\n" and the
// restore.
void expectRunMessage(const std::string& out, const std::string& message)
{
    const std::string tail = message + "\n" + RESTORE;
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_EQ(out.find(message), out.size() - tail.size()) << "message twice";
}

// Under a file-size limit the write that crosses it fails (SIGXFSZ would
// otherwise end the program unreported): the write-failure message, exit
// code 1, the console restored, and the file cut back to its whole records.
TEST(Faults, FileSizeLimitIsAWriteFailure)
{
    struct LimitCase {
        const char* name;
        std::string def;
        std::string input;
        rlim_t limit;
        std::string message;
        std::vector<std::pair<std::string, std::string>> files;  // name, bytes left behind
        const char* absent;                                      // a file never made
    };
    // clang-format off
    const LimitCase cases[] = {
        // Records of 5 bytes: the limit falls 3 bytes into record 20,001, so
        // 20,000 records (100,000 bytes) stay.
        {"sequential", DEF, rows(40000), 100003, cannotWrite("out.txt"),
         {{"out.txt", recordsOf(1, 20000, false)}}, nullptr},
        // Records of 7 bytes: 100,003 = 7 * 14,286 + 1, so 14,286 records stay.
        {"direct access", "DAM:+\nLRL:7\nRECDEF\nRD:\na:0,3\n", rows(40000), 100003,
         cannotWrite("out.txt"), {{"out.txt", recordsOf(1, 14286, true)}}, nullptr},
        // out.001 is written at its close: "r01", "r02" and "END", each with
        // CR LF, 15 bytes; 12 reach it, and the records up to byte 10 stay.
        {"numbered file at its close", DEF_SPLIT, rows(5), 12, cannotWrite("out.001"),
         {{"out.001", "r01\r\nr02\r\n"}}, "out.002"},
    };
    // clang-format on
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = makeTempDir();
        writeFile(dir + "/def.ctx", c.def);
        writeFile(dir + "/data.u7", c.input);
        int p[2];
        ASSERT_EQ(pipe(p), 0);  // a pipe has no size limit: the console stays whole
        pid_t pid = startZelmIn(dir, {"-n", "data", "out.txt"}, p[1], p[0], c.limit);
        close(p[1]);
        const std::string out = drain(p[0]);
        close(p[0]);
        EXPECT_EQ(waitAtMost(pid), 1);
        expectRunMessage(out, c.message);
        for (const auto& [name, bytes] : c.files)
            EXPECT_EQ(readFile(dir + "/" + name), bytes) << name;
        if (c.absent != nullptr) {
            EXPECT_FALSE(fileExists(dir + "/" + c.absent));
        }
        EXPECT_EQ(readFile(dir + "/data.u7"), c.input);
    }
}

// The output a FIFO whose reader never reads: the run waits in its write
// until a signal that ends the run ends that write too, with exit code 1,
// the console restored and no write-failure message.
TEST(Faults, InterruptEndsStalledOutput)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(sig);
        const std::string dir = makeTempDir();
        writeFile(dir + "/def.ctx", DEF);
        writeFile(dir + "/data.u7", rows(40000));  // 200,000 bytes of records
        const std::string fifo = dir + "/out.txt";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // there, but never reads
        ASSERT_GE(reader, 0);
        int out = open((dir + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = startZelmIn(dir, {"-n", "data", "out.txt"}, out, reader, 0);
        close(out);
        // The first buffer of 65,536 bytes fills the FIFO; the next one waits.
        int held = 0;
        for (int k = 0; k < 500 && held < 65536; k++) {
            usleep(10000);
            ioctl(reader, FIONREAD, &held);
        }
        EXPECT_EQ(held, 65536);
        usleep(200000);  // the run is in its write
        kill(pid, sig);
        const int code = waitAtMost(pid);
        close(reader);
        ASSERT_NE(code, -1) << "the run did not end on the signal";
        EXPECT_EQ(code, 1);
        const std::string console = readFile(dir + "/stdout");
        ASSERT_GE(console.size(), RESTORE.size() + 1);
        EXPECT_EQ(console.substr(console.size() - RESTORE.size() - 1), "\n" + RESTORE);
        EXPECT_EQ(console.find(sjis("に書き込めまへん")), std::string::npos);
    }
}

// An input cut to nothing while it is converted: the lines already read are
// converted, then the run fails with the read-error message instead of
// taking the cut for the end (and writing the footer, exit code 0). The same
// for a regular file as standard input ("-").
TEST(Faults, ShrinkingInputFailsTheRun)
{
    // 160,000 lines of 8 bytes, "r0001" to "r0000" quoted with LF. The first
    // read takes 1,048,576 bytes, lines 1 to 131,072 whole. The counter line
    // (64 bytes a line) fills 64 KiB of console after 1,024 lines; the run
    // then waits for the pipe after 3,072 lines at most, well inside the first
    // read.
    std::string input;
    std::string want;
    char line[16];
    for (int i = 1; i <= 160000; i++) {
        snprintf(line, sizeof line, "\"r%04d\"\n", i % 10000);
        input += line;
        if (i <= 131072) {
            snprintf(line, sizeof line, "r%04d\r\n", i % 10000);
            want += line;
        }
    }
    const std::string def = "RECDEF\nRD:\na:0,5\nRF:\n$:0,\"END\"\n";
    for (const char* name : {"data", "-"}) {
        SCOPED_TRACE(name);
        const std::string dir = makeTempDir();
        writeFile(dir + "/def.ctx", def);
        const std::string data = dir + "/data.u7";
        writeFile(data, input);
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        pid_t pid = startZelmIn(dir, {"-n", name, "out.txt"}, p[1], p[0], 0, data.c_str());
        close(p[1]);
        char block[65536];
        ssize_t n = read(p[0], block, sizeof block);
        ASSERT_GT(n, 0);
        ASSERT_EQ(truncate(data.c_str(), 0), 0);
        const std::string out = std::string(block, static_cast<size_t>(n)) + drain(p[0]);
        close(p[0]);
        EXPECT_EQ(waitAtMost(pid), 1);
        const std::string shown = name[0] == '-' ? "-" : "data.u7";
        expectRunMessage(out, sjis("\n\a【ＺＥＬＭ】\tＵ７'" + shown + "' が読めまへん。\n"));
        EXPECT_EQ(readFile(dir + "/out.txt"), want);  // no footer
    }
}

// An interrupt while the definition is read from a FIFO that has gone quiet
// (an unfinished definition): the run ends, nothing is converted and no
// output is made, and the definition is not taken as complete.
TEST(Faults, InterruptEndsWaitingDefinition)
{
    const std::string dir = makeTempDir();
    writeFile(dir + "/data.u7", "\"abc\"\n");
    const std::string fifo = dir + "/def.ctx";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Held open for writing here, and never closed before the run ends.
    int held = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(held, 0);
    ASSERT_EQ(write(held, DEF.data(), DEF.size()), static_cast<ssize_t>(DEF.size()));
    int out = open((dir + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = startZelmIn(dir, {"-n", "data", "out.txt"}, out, held, 0);
    close(out);
    // Once the definition's lines are taken, the reader waits for more.
    int left = static_cast<int>(DEF.size());
    for (int k = 0; k < 500 && left > 0; k++) {
        usleep(10000);
        ioctl(held, FIONREAD, &left);
    }
    EXPECT_EQ(left, 0);
    usleep(100000);
    kill(pid, SIGTERM);
    const int code = waitAtMost(pid);
    close(held);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(readFile(dir + "/stdout"), RESTORE);  // no message, no run
    EXPECT_FALSE(fileExists(dir + "/out.txt"));
}

// An interrupt that comes while an open waits, for a FIFO that nobody has
// opened from the other side, ends the run as any interrupt does: exit code
// 1, the console restored, no file-fault message. The last case waits in
// the open of the second numbered file, which the second line needs.
TEST(Faults, InterruptEndsWaitingOpen)
{
    const std::string counterOfLine1 =
        "\x1b[uZELM [ Read:    1 ][ Write:    0 ][ Error:    0 ][ File:  1 ]";
    struct Case {
        const char* name;
        std::string def;
        std::string fifo;                                        // the file that is a FIFO
        std::string console;                                     // every byte the console gets
        std::vector<std::pair<std::string, std::string>> files;  // name, bytes left behind
    };
    // clang-format off
    const Case cases[] = {
        {"definition", DEF, "def.ctx", RESTORE, {}},
        {"input", DEF, "data.u7", RESTORE, {}},
        {"output", DEF, "out.txt", RESTORE, {}},
        {"second numbered file", "FSL:1\n" + DEF, "out.002",
         "\x1b[>5h\x1b[s" + counterOfLine1 + "\n" + RESTORE, {{"out.001", "abc\r\n"}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = makeTempDir();
        writeFile(dir + "/def.ctx", c.def);
        writeFile(dir + "/data.u7", "\"abc\"\n\"def\"\n");
        ASSERT_EQ(unlink((dir + "/" + c.fifo).c_str()) == 0 || errno == ENOENT, true);
        ASSERT_EQ(mkfifo((dir + "/" + c.fifo).c_str(), 0600), 0);
        int out = open((dir + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = startZelmIn(dir, {"-n", "data", "out.txt"}, out, -1, 0);
        close(out);
        // The kernel names what the run waits for; an interrupt that came
        // before the open would not end it, so one is sent until it ends.
        const std::string wchan = "/proc/" + std::to_string(pid) + "/wchan";
        for (int k = 0; k < 250 && readFile(wchan) != "wait_for_partner"; k++)
            usleep(20000);
        int code = -1;
        for (int k = 0; k < 200 && code == -1; k++) {
            kill(pid, SIGTERM);
            usleep(50000);
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (code == -1) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        EXPECT_EQ(code, 1);
        EXPECT_EQ(readFile(dir + "/stdout"), c.console);
        for (const auto& [name, bytes] : c.files)
            EXPECT_EQ(readFile(dir + "/" + name), bytes) << name;
    }
}

// A numbered file is made when a line needs it: the last file ends full,
// with its footer where the last line left it, and no file of a header and
// a footer alone follows it; 999 full files are a whole conversion.
TEST(Faults, LastNumberedFileEndsWithTheInput)
{
    const std::string withFooter = "RECDEF\nRD:\na:0,3\nRF:\n$:0,\"END\"\n";
    const std::string withHeader = "RECDEF\nRD:\na:0,3\nRH:\n$:0,\"HEAD\"\nRF:\n$:0,\"END\"\n";
    // The summary after a whole run with the screen on, with its count.
    auto summary = [](const std::string& count) {
        return "\x1b[22;1H\x1b[0K" +
               sjis("\a【ＺＥＬＭ】 終わったでぇ。変換したんは " + count +
                    " 件、でけへんかったんは 0 件や。\n\t\tまた、使こうておくれやっしゃ。ほな、"
                    "さいなら。\n") +
               RESTORE;
    };
    std::vector<std::pair<std::string, std::string>> files999;
    for (int k = 1; k <= 999; k++)
        files999.push_back({numbered(k), recordsOf(k, k, false) + "END\r\n"});
    struct Case {
        const char* name;
        std::string def;
        int lines;
        std::vector<std::string> args;
        std::string tail;                                        // how the console ends
        std::vector<std::pair<std::string, std::string>> files;  // name, bytes
        const char* absent;                                      // a file never made
    };
    // clang-format off
    const Case cases[] = {
        // One line a file: line k in out.00k with the footer; the summary
        // counts (999 - 1) * 1 + 1.
        {"999 full files", "FSL:1\n" + withFooter, 999, {"data", "out.txt"}, summary("999"),
         files999, nullptr},
        // Four lines a file. The last counter shows line 8 before it is
        // written: read 8, index 3, file 2.
        {"a multiple of the split length", "FSL:4\n" + withFooter, 8, {"-n", "data", "out.txt"},
         "\x1b[uZELM [ Read:    8 ][ Write:    3 ][ Error:    0 ][ File:  2 ]\n" + RESTORE,
         {{"out.001", recordsOf(1, 4, false) + "END\r\n"},
          {"out.002", recordsOf(5, 8, false) + "END\r\n"}},
         "out.003"},
        // FSL:1 with a header group: the header, one line at index 1 and the
        // footer in each file; the count is (2 - 1) * 1 + 2.
        {"a header group and FSL:1", "FSL:1\n" + withHeader, 2, {"data", "out.txt"},
         summary("3"),
         {{"out.001", "HEAD\r\n" + recordsOf(1, 1, false) + "END\r\n"},
          {"out.002", "HEAD\r\n" + recordsOf(2, 2, false) + "END\r\n"}},
         "out.003"},
        // The header at index 0 and three lines a file; the count is
        // (2 - 1) * 4 + 4, the second file's index standing at 4.
        {"a header group", "FSL:4\n" + withHeader, 6, {"data", "out.txt"}, summary("8"),
         {{"out.001", "HEAD\r\n" + recordsOf(1, 3, false) + "END\r\n"},
          {"out.002", "HEAD\r\n" + recordsOf(4, 6, false) + "END\r\n"}},
         "out.003"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = makeTempDir();
        writeFile(dir + "/def.ctx", c.def);
        writeFile(dir + "/data.u7", rows(c.lines));
        RunResult r = runZelm(dir, c.args);
        EXPECT_EQ(r.code, 0);
        ASSERT_GE(r.out.size(), c.tail.size());
        EXPECT_EQ(r.out.substr(r.out.size() - c.tail.size()), c.tail);
        for (const auto& [name, bytes] : c.files)
            EXPECT_EQ(readFile(dir + "/" + name), bytes) << name;
        if (c.absent != nullptr) {
            EXPECT_FALSE(fileExists(dir + "/" + c.absent));
        }
    }
}

// --- On a terminal: no byte of a file or a name acts on it, and a stop
// (Ctrl-Z) gives it back ---

// Empty when every escape in s (the bytes a UTF-8 terminal got) begins one of
// the program's own sequences: "\x1b[", digits, ';' or '?', and one of the
// letters H m J K s u l h; and every bell is the one that opens a header
// "【" (E3 80 90). Otherwise where the first other one stands.
std::string strayControl(const std::string& s)
{
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\a' && s.compare(i + 1, 3, "\xe3\x80\x90") != 0)
            return "bell at " + std::to_string(i);
        if (s[i] != '\x1b')
            continue;
        size_t j = i + 1;
        if (j < s.size() && s[j] == '[')
            for (j++; j < s.size() &&
                      (isdigit(static_cast<unsigned char>(s[j])) || s[j] == ';' || s[j] == '?');)
                j++;
        if (s[i + 1] != '[' || j >= s.size() || strchr("HmJKsulh", s[j]) == nullptr)
            return "escape at " + std::to_string(i) + ": " + testing::PrintToString(s.substr(i, 8));
    }
    return "";
}

// A run whose data (fields of the input line, names, the definition) holds
// bytes that a terminal could take for its own codes.
struct TerminalCase {
    const char* name;
    std::string def, inName;
    std::vector<std::string> args;
    int code;
    std::vector<std::string> shown;  // pieces the terminal gets
    std::string raw;                 // a piece a file gets
};

// Runs c with the input line line on a pseudo-terminal with LANG lang and
// into a file: checks the exit codes, the pieces each gets, and returns what
// the terminal got.
std::string runOnTerminalAndFile(const TerminalCase& c, const std::string& line, const char* lang)
{
    const std::string dir = makeTempDir();
    writeFile(dir + "/def.ctx", c.def);
    writeFile(dir + "/" + c.inName, line);

    PtyJob pty(dir, c.args, lang);
    EXPECT_EQ(pty.finish(), c.code);
    for (const std::string& piece : c.shown)
        EXPECT_NE(pty.out.find(piece), std::string::npos) << testing::PrintToString(piece);

    RunResult file = runZelm(dir, c.args);
    EXPECT_EQ(file.code, c.code);
    EXPECT_NE(file.out.find(c.raw), std::string::npos);
    return pty.out;
}

// Hostile bytes in fields, file names, a definition line, an option and the
// frame characters of WIN:. On a UTF-8 pseudo-terminal each control byte of
// them arrives as a blank and nothing but the program's own sequences reaches
// the terminal; sent to a file, the same run keeps every byte.
TEST(Faults, DataNeverDrivesTheTerminal)
{
    // The frame: horizontal ESC "[", vertical "6n", corners ESC "]", "0;",
    // "W" BEL, "==": twelve bytes in quotes.
    const std::string defFrame =
        "WIN:\"\x1b[6n\x1b]0;W\x07==\"\nRECDEF\nRD:\na:0,20\nb:0,20\nc:0,4\nd:0,20\nENDREC\n";
    // A window title, the clipboard, a cursor report behind a lead byte and
    // a DCS string.
    const std::string line =
        "\"\x1b]0;PWNED\x07\",\"\x1b]52;c;SGVsbG8=\x07\",\"\x82\x1b[6n\",\"\x1bPq#0\x1b\\\"\n";
    // The pieces the terminal gets are UTF-8.
    // clang-format off
    const TerminalCase cases[] = {
        {"fields, names and frame", defFrame, "in\x1b[6n.u7",
         {"in\x1b[6n", "o\n\x1b]0;N\x07.txt"}, 0,
         {// Each field text between its quotes, ESC and BEL as blanks; the lead
          // byte stands alone, a replacement mark (EF BF BD), and keeps the
          // blank behind it.
          "\" ]0;PWNED \"", "\" ]52;c;SGVsbG8= \"", "\"\xef\xbf\xbd [6n\"", "\" Pq#0 \\\"",
          // The names in the Config box: ESC, LF and BEL as blanks.
          " U7:\x1b[37min [6n.u7\x1b[6;34H", "Txt:\x1b[37mo  ]0;N .txt",
          // Top edge: " ]", 38 times " [", "0;"; the sides "6n"; the bottom
          // edge "W ", 38 times " [", "==".
          "\x1b[4;1H ]" + repeat(" [", 38) + "0;", "\x1b[5;1H6n\x1b[5;79H6n",
          "\x1b[8;1HW " + repeat(" [", 38) + "=="},
         "\x1b]0;PWNED\x07"},
        // The line is shown with its line feed, which becomes a blank too.
        {"definition line in a message", "\x1b]0;DEF\x07\n", "data.u7", {"data"}, 1,
         {"\t次は 'RECDEF' でんねん、' ]0;DEF  ' とちゃいます。\n"}, "'\x1b]0;DEF\x07\n'"},
        {"name in a message", DEF, "data.u7", {"-n", "no\x1b[6nne"}, 1,
         {"\tＵ７'no [6nne.u7' が見つかりまへん。\n"}, "'no\x1b[6nne.u7'"},
        {"option in a message", DEF, "data.u7", {"-\x1b]0;O\x07"}, 1,
         {"\t'- ]0;O ' は知りまへんねん。\n"}, "'-\x1b]0;O\x07'"},
    };
    // clang-format on
    for (const TerminalCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strayControl(runOnTerminalAndFile(c, line, "C.UTF-8")), "");
    }
}

// On a terminal whose character set is neither UTF-8 nor Shift-JIS (LANG=C),
// bytes from 0x80 on would reach it raw, and an 8-bit terminal takes 0x9B
// for CSI, 0x9D for OSC, 0x90 for DCS and 0x9C for ST. Every such byte of
// data shows as '?' there; the program's own texts and its frame arrive as
// they are. Sent to a file, the same run keeps every byte.
TEST(Faults, DataNeverDrivesAnEightBitTerminal)
{
    const std::string defC1 = "RECDEF\nRD:\na:0,20\nb:0,20\nc:0,20\n$:0,\"\x9b\"\nENDREC\n";
    // An erase of the screen, a window title and a DCS string.
    const std::string line =
        "\"\x9b"
        "2J\",\"\x9d"
        "0;T\x9c\",\"\x90q\x9c\"\n";
    // clang-format off
    const TerminalCase cases[] = {
        {"fields, names and a message item", defC1, "in\x9dx.u7", {"in\x9dx", "o\x90.txt"}, 0,
         {// Each field text between its quotes; the message item's text in
          // its item part: "  :  0   1 " and the text.
          "\"?2J\"", "\"?0;T?\"", "\"?q?\"", "\x1b[13;3H  :  0   1 ?",
          // The names in the Config box.
          " U7:\x1b[37min?x.u7\x1b[6;34H", "Txt:\x1b[37mo?.txt",
          // The frame is the program's own: the upper-left corner and the
          // horizontal line in their PC-9801 codes.
          "\x1b[4;1H\x86\xae\x86\xa2"},
         "\"\x9b" "2J\""},
        {"name in a message", DEF, "data.u7", {"-n", "no\x9bne"}, 1,
         {sjis("\tＵ７'no?ne.u7' が見つかりまへん。\n")}, "'no\x9bne.u7'"},
        // The line is shown with its line feed, which becomes a blank.
        {"definition line in a message", "\x9d" "0;DEF\x9c\n", "data.u7", {"data"}, 1,
         {sjis("\t次は 'RECDEF' でんねん、'?0;DEF? ' とちゃいます。\n")}, "'\x9d" "0;DEF\x9c\n'"},
    };
    // clang-format on
    for (const TerminalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // None of the program's own texts holds 0x9B, 0x9C or 0x9D.
        EXPECT_EQ(runOnTerminalAndFile(c, line, "C").find_first_of("\x9b\x9c\x9d"),
                  std::string::npos);
    }
}

// A zero byte in a field, on the line after a long field: the monitor row
// is wholly rewritten. The console bytes from the second line's progress line
// to the end, compared whole (the console is a file).
TEST(Faults, ZeroByteRowRewritesTheRow)
{
    const std::string dir = makeTempDir();
    writeFile(dir + "/def.ctx", DEF);
    writeFile(dir + "/data.u7",
              "\"" + std::string(50, 'L') + "\"\n" + std::string("\"ab\0cd\"\n", 8));
    RunResult r = runZelm(dir, {"data"});
    EXPECT_EQ(r.code, 0);
    // Line 2: read 2, one record written before it, no header group.
    const std::string progress =
        "\x1b[22;1H\x1b[36m   [ Read:    2 ][ Write:    1 ][ Error:    0 ][ File:  1 ]\x1b[37m";
    // " a:  0   3 " and 21 blanks (32), the full length "  5 \"" (5), "ab",
    // the quote, 76 - 40 = 36 blanks.
    const std::string row =
        "\x1b[10;3H a:  0   3 " + std::string(21, ' ') + "  5 \"ab\"" + std::string(36, ' ');
    // The summary of 2 records, then the cursor shown and white.
    const std::string end =
        "\x1b[22;1H\x1b[0K" +
        sjis(
            "\a【ＺＥＬＭ】 終わったでぇ。変換したんは 2 件、でけへんかっ"
            "たんは 0 件や。\n\t\tまた、使こうておくれやっしゃ。ほな、さいなら。\n") +
        RESTORE;
    const size_t at = r.out.find(progress);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(r.out.substr(at), progress + row + end);
}

// SIGTSTP in the middle of a run on a pseudo-terminal: the terminal gets the
// cursor and colour 37 before the run stops; continued, the cursor is hidden
// again and, with the screen on, the frame, the settings and the current
// monitor rows are drawn again. The run then goes on to its end. The input
// is a FIFO, so the test decides where the run stands. Off a terminal the
// stop leaves the console's bytes as they are.
TEST(Faults, StopAndContinueGiveTheTerminalBack)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer runs signal handlers late, on its own terms, and "
                    "the handler's own stop never comes";
#endif
    const std::string SHOW = "\x1b[?25h\x1b[37m";  // the cursor shown, white
    const std::string HIDE = "\x1b[?25l";
    for (bool screen : {true, false}) {
        SCOPED_TRACE(screen ? "screen" : "-n");
        const std::string dir = makeTempDir();
        writeFile(dir + "/def.ctx", DEF);
        const std::string fifo = dir + "/data.u7";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::vector<std::string> args = {"data", "out.txt"};
        if (!screen)
            args.insert(args.begin(), "-n");
        PtyJob pty(dir, args, "C.UTF-8");
        const int in = open(fifo.c_str(), O_WRONLY);  // once the run reads it
        ASSERT_GE(in, 0);

        // Lines, a little apart, until the terminal has been drawn.
        int sent = 0;
        std::string sentLines;
        while (sent < 100 && !pty.readUntil("[ Read:", 50)) {
            sent++;
            const std::string l = "\"r" + std::to_string(10 + sent) + "\"\n";
            ASSERT_EQ(write(in, l.data(), l.size()), static_cast<ssize_t>(l.size()));
            sentLines += l;
        }
        ASSERT_TRUE(pty.readUntil("[ Read:", 0));

        pty.signal(SIGTSTP);
        ASSERT_EQ(pty.waitStopped(), SIGTSTP);
        pty.readFor(100);
        ASSERT_GE(pty.out.size(), SHOW.size());
        EXPECT_EQ(pty.out.substr(pty.out.size() - SHOW.size()), SHOW);
        const size_t stopAt = pty.out.size();

        // Continued, the run takes one line more, r99, and comes to the end.
        pty.signal(SIGCONT);
        ASSERT_EQ(write(in, "\"r99\"\n", 6), 6);
        close(in);
        EXPECT_EQ(pty.finish(), 0);
        const std::string after = pty.out.substr(stopAt);
        const size_t hidden = after.find(HIDE);
        ASSERT_NE(hidden, std::string::npos);
        // The run's end: the cursor shown and white once more.
        EXPECT_EQ(after.substr(after.size() - SHOW.size()), SHOW);
        if (screen) {
            // Drawn again behind the hide: the frame's top edge, the settings
            // and the row of r99: " a:  0   3 " and 21 blanks (32), "  3 \""
            // (5), "r99", the quote, 76 - 41 = 35 blanks.
            const size_t drawn = after.find("\x1b[2J", hidden);
            ASSERT_NE(drawn, std::string::npos);
            const std::string row = "\x1b[10;3H a:  0   3 " + std::string(21, ' ') + "  3 \"r99\"" +
                                    std::string(35, ' ');
            for (const std::string& piece :
                 {std::string("\x1b[4;1H\xe2\x94\x8c"), std::string("Txt:\x1b[37mout.txt"), row})
                EXPECT_NE(after.find(piece, drawn), std::string::npos)
                    << testing::PrintToString(piece);
        } else {
            EXPECT_EQ(after.find("\x1b[2J"), std::string::npos);
        }
        // Every line converted: its first three bytes and CR LF.
        std::string records;
        for (size_t at = 0; at < sentLines.size(); at += sentLines.find('\n', at) - at + 1)
            records += sentLines.substr(at + 1, 3) + "\r\n";
        EXPECT_EQ(readFile(dir + "/out.txt"), records + "r99\r\n");
    }

    // With the console a file, a stop and its continuation add nothing to it:
    // its bytes are those of the same run without a stop.
    const std::string dir = makeTempDir();
    writeFile(dir + "/def.ctx", DEF);
    writeFile(dir + "/data.u7", rows(4));
    const RunResult plain = runZelm(dir, {"-n", "data", "out.txt"});
    const std::string fifo = dir + "/data.u7";
    ASSERT_EQ(unlink(fifo.c_str()), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t run = fork();
    if (run == 0) {
        setpgid(0, 0);  // a job of its own, as on a pseudo-terminal above
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        int out = open("console", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        execZelm({"-n", "data", "out.txt"});
    }
    setpgid(run, run);
    const int in = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(in, 0);
    const std::string lines = rows(4);
    const size_t half = lines.size() / 2;  // lines 1 and 2, then 3 and 4
    ASSERT_EQ(write(in, lines.data(), half), static_cast<ssize_t>(half));
    usleep(100000);  // the run takes them, then waits in its read
    kill(run, SIGTSTP);
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, WUNTRACED), run);
    EXPECT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGTSTP);
    kill(run, SIGCONT);
    ASSERT_EQ(write(in, lines.data() + half, lines.size() - half),
              static_cast<ssize_t>(lines.size() - half));
    close(in);
    ASSERT_EQ(waitpid(run, &status, 0), run);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(dir + "/console"), plain.out);
}

}  // namespace
