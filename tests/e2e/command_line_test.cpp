// Whole-program cases for the command line on POSIX: absolute paths, "--",
// --help and --version, extensions behind the last '/', the quiet run, and
// the guards that keep the output off the definition and the console's file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/capture.h"

namespace {

const std::string RESTORE = "\x1b[>5l\x1b[37m";  // cursor shown, colour white

// One item, the first three bytes of field a: the line "abc" gives the text
// line "abc" CR LF.
const std::string DEF = "RECDEF\nRD:\na:0,3\n";
const std::string LINE = "\"abc\"\n";
const std::string RECORD = "abc\r\n";

// A short folder with an absolute name, so that names in it stay inside the
// 28 bytes an input or output name may have ("/tmp/zXXXXXX/" is 13 bytes).
std::string shortAbsoluteDir()
{
    char name[] = "/tmp/zXXXXXX";
    if (mkdtemp(name) == nullptr)
        abort();
    return name;
}

// Makes the folders in front of the last '/' of path, below root.
void makeParents(const std::string& root, const std::string& path)
{
    for (size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1))
        mkdir((root + "/" + path.substr(0, at)).c_str(), 0755);
}

// "@" at the start of a name stands for the short absolute folder; other
// names are relative to the scratch folder.
std::string place(const std::string& name, const std::string& work, const std::string& abs)
{
    if (!name.empty() && name[0] == '@')
        return abs + name.substr(1);
    return work + "/" + name;
}

std::string expand(const std::string& arg, const std::string& abs)
{
    std::string s = arg;
    for (size_t at = s.find('@'); at != std::string::npos; at = s.find('@', at + abs.size()))
        s.replace(at, 1, abs);
    return s;
}

struct NameCase {
    const char* label;
    std::vector<std::string> args;    // "@" stands for the absolute folder
    const char* cwd;                  // the run's folder below the scratch folder
    std::vector<std::string> defs;    // definition files made, holding def
    std::vector<std::string> inputs;  // input files made, holding LINE
    int code;
    std::string message;  // what a refusal prints first; empty for a conversion
    std::vector<std::pair<std::string, std::string>> outputs;  // name, bytes
    std::vector<std::string> absent;  // files the run must not make
    std::string def = DEF;
};

// Which files each command line reads and writes. Names that begin with '/'
// are paths when a second '/' comes before any '=' or when they exist;
// everything else that begins with '/' or '-' stays an option. A name's
// extension is the part behind the first '.' of its last part.
TEST(CommandLine, NamesReadAndWritten)
{
    const std::string unknownVerbose =
        sjis("\n\a【ＺＥＬＭ: 引数】\t'--verbose' は知りまへんねん。\n");
    const std::string dNeedsEquals = sjis("\n\a【ＺＥＬＭ: 引数】\t'/dzq9' は '=' にしておくれやす。\n");
    const std::string noTmpInput = sjis("\n\a【ＺＥＬＭ】\tＵ７'/tmp.u7' が見つかりまへん。\n");
    const std::string noSlashNInput = sjis("\n\a【ＺＥＬＭ】\tＵ７'/n.u7' が見つかりまへん。\n");
    const std::string unknownSlash = sjis("\n\a【ＺＥＬＭ: 引数】\t'/' は知りまへんねん。\n");
    // clang-format off
    const NameCase cases[] = {
        {"absolute input, second name", {"-n", "@/new.u7", "orders"}, "", {"def.ctx"},
         {"@/new.u7"}, 0, "", {{"orders.txt", RECORD}}, {}},
        {"absolute input behind -n", {"-n", "@/x.u7"}, "", {"def.ctx"}, {"@/x.u7"}, 0, "",
         {{"@/x.txt", RECORD}}, {}},
        // "/n" has no second '/': still option n; the name gets ".u7".
        {"/n and an absolute name", {"/n", "@/x"}, "", {"def.ctx"}, {"@/x.u7"}, 0, "",
         {{"@/x.txt", RECORD}}, {}},
        // "/d=" then a path: the part before '=' has no second '/'.
        {"/d= with an absolute definition", {"-n", "/d=@/rules", "data"}, "", {"@/rules.ctx"},
         {"data.u7"}, 0, "", {{"data.txt", RECORD}}, {}},
        {"/d without '=', no such file", {"-n", "/dzq9", "data"}, "", {"def.ctx"}, {"data.u7"}, 1,
         dNeedsEquals, {}, {"data.txt"}},
        // "/tmp" exists: a name, so "/tmp.u7" is looked for, before any output.
        {"an existing folder at the root", {"-n", "/tmp"}, "", {"def.ctx"}, {}, 1, noTmpInput,
         {}, {"/tmp.txt"}},
        {"'/' alone", {"-n", "/"}, "", {"def.ctx"}, {}, 1, unknownSlash, {}, {}},
        {"-- before a name with '-'", {"-n", "--", "-x"}, "", {"def.ctx"}, {"-x.u7"}, 0, "",
         {{"-x.txt", RECORD}}, {}},
        // Behind "--", "-d=x" and "--" are the two names.
        {"-- before names like options", {"-n", "--", "-d=x", "--"}, "", {"def.ctx"},
         {"-d=x.u7"}, 0, "", {{"--.txt", RECORD}}, {}},
        {"-- before '/n'", {"-n", "--", "/n"}, "", {"def.ctx"}, {}, 1, noSlashNInput, {}, {}},
        {"an unknown long option", {"--verbose"}, "", {"def.ctx"}, {}, 1, unknownVerbose, {}, {}},
        {"dotted folder", {"-n", "../data.2026/emp.u7"}, "w", {"w/def.ctx"},
         {"data.2026/emp.u7"}, 0, "", {{"data.2026/emp.txt", RECORD}}, {"w/.txt"}},
        {"../x", {"-n", "../x"}, "w", {"w/def.ctx"}, {"x.u7"}, 0, "", {{"x.txt", RECORD}}, {}},
        {"sub/a.b.c", {"-n", "sub/a.b.c"}, "", {"def.ctx"}, {"sub/a.b.c"}, 0, "",
         {{"sub/a.txt", RECORD}}, {}},
        {"a.b.c", {"-n", "a.b.c"}, "", {"def.ctx"}, {"a.b.c"}, 0, "", {{"a.txt", RECORD}}, {}},
        {"second name in a dotted folder", {"-n", "data", "out.d/list"}, "", {"def.ctx"},
         {"data.u7"}, 0, "", {{"out.d/list.txt", RECORD}}, {}},
        // FSL:1: list.001 gets the line; no line needs list.002.
        {"numbered files in a dotted folder", {"-n", "data", "day.2026/list.txt"}, "",
         {"def.ctx"}, {"data.u7"}, 0, "", {{"day.2026/list.001", RECORD}},
         {"day.001", "day.2026/list.002"}, "FSL:1\n" + DEF},
        {"-d in a dotted folder", {"-n", "-d=r.d/rules", "data"}, "", {"r.d/rules.ctx"},
         {"data.u7"}, 0, "", {{"data.txt", RECORD}}, {}},
    };
    // clang-format on
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string work = makeTempDir();
        const std::string abs = shortAbsoluteDir();
        mkdir((work + "/" + c.cwd).c_str(), 0755);
        for (const std::string& d : c.defs) {
            makeParents(work, d);
            writeFile(place(d, work, abs), c.def);
        }
        for (const std::string& f : c.inputs) {
            makeParents(work, f);
            writeFile(place(f, work, abs), LINE);
        }
        for (const auto& [name, bytes] : c.outputs)
            makeParents(work, name);
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(expand(a, abs));

        RunResult r = runZelm(work + "/" + c.cwd, args);
        EXPECT_EQ(r.code, c.code);
        const std::string opened = "\x1b[>5h\x1b[s";  // a conversion's counter begins
        if (c.message.empty())
            EXPECT_EQ(r.out.substr(0, opened.size()), opened);
        else
            EXPECT_EQ(r.out.substr(0, c.message.size()), c.message);
        for (const auto& [name, bytes] : c.outputs) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(fileExists(place(name, work, abs)));
            EXPECT_EQ(readFile(place(name, work, abs)), bytes);
        }
        for (const std::string& name : c.absent)
            EXPECT_FALSE(fileExists(name[0] == '/' ? name : place(name, work, abs))) << name;
        for (const std::string& f : c.inputs)
            EXPECT_EQ(readFile(place(f, work, abs)), LINE);
        for (const std::string& d : c.defs)
            EXPECT_EQ(readFile(place(d, work, abs)), c.def);
    }
}

// --help prints exactly what an empty command line prints and ends well;
// --version prints one line and nothing else. Either acts where it stands:
// the arguments behind it are not looked at, those in front are. Behind a
// -q both go to standard output without escape bytes, and a refused command
// line shows its message and the usage text on standard error, without the
// bell and without escape bytes.
TEST(CommandLine, HelpAndVersion)
{
    const std::string dir = makeTempDir();
    writeFile(dir + "/def.ctx", DEF);
    const RunResult usage = runZelm(dir, {});
    ASSERT_EQ(usage.code, 1);
    const std::string plainUsage = withoutEscapes(usage.out);
    const std::string unknownX = sjis("\n\a【ＺＥＬＭ: 引数】\t'-x' は知りまへんねん。\n");
    const std::string quietUnknownX = sjis("\n【ＺＥＬＭ: 引数】\t'-x' は知りまへんねん。\n");
    struct Case { std::vector<std::string> args; int code; std::string out; std::string err; };
    const Case cases[] = {
        {{"--help"}, 0, usage.out, ""},
        {{"--help", "-x", "a", "b", "c"}, 0, usage.out, ""},
        {{"-n", "--help"}, 0, usage.out, ""},
        {{"-q", "--help"}, 0, plainUsage, ""},
        {{"--version"}, 0, "zelm3 1.1\n", ""},
        {{"-q", "--version", "-x"}, 0, "zelm3 1.1\n", ""},
        {{"-x", "--help"}, 1, unknownX + usage.out, ""},  // refused before --help is reached
        {{"-x", "-q"}, 1, unknownX + usage.out, ""},      // refused before -q is reached
        {{"-q", "-x"}, 1, "", quietUnknownX + plainUsage},
        {{"--", "--version"}, 1, "", ""},  // a name: "--version.u7" is not there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1 % c.args.size()]);
        RunIo io;
        io.lcAll = "C";
        IoResult r = runZelmIo(dir, c.args, io);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.err, c.err);
        if (c.code == 0 || !c.out.empty() || !c.err.empty())
            EXPECT_EQ(r.out, c.out);
        else
            EXPECT_NE(r.out.find("--version.u7"), std::string::npos);
    }
    EXPECT_FALSE(fileExists(dir + "/--version.txt"));
}

// A quiet run prints its messages on standard error, as -n prints them but
// without the bell, and nothing that -n adds around them: no cursor switch,
// no colour, no counter and not the counter's closing line feed; a failed
// line is followed by its place, a file that cannot be opened by the reason.
// A run that ends well prints nothing; standard output gets nothing.
TEST(CommandLine, QuietRunPrintsOnlyMessages)
{
    const std::string tooFew =
        sjis("\n\a【ＺＥＬＭ】\n\t入力ファイルの項目数が定義より少くのおます。\n");
    const std::string quietTooFew =
        sjis("\n【ＺＥＬＭ】\n\t入力ファイルの項目数が定義より少くのおます。\n"
             "\tＵ７'data.u7' の 2 行目でっせ。\n");
    const std::string noInput = sjis("\n【ＺＥＬＭ】\tＵ７'none.u7' が見つかりまへん。\n") +
                                "\t(No such file or directory)\n";
    const std::string twoItems = "RECDEF\nRD:\na:0,3\nb:0,3\n";
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::string def;
        std::string input;
        int code;
        std::string out;
        std::string written;  // out.txt afterwards
    };
    const Case cases[] = {
        {"a whole run", {"-q", "data", "out.txt"}, DEF, LINE + "\"def\"\n", 0, "",
         RECORD + "def\r\n"},
        {"-q and -n", {"-n", "data", "/Quiet", "out.txt"}, DEF, LINE, 0, "", RECORD},
        // The second line has one field for two field items.
        {"a line that fails", {"-q", "data", "out.txt"}, twoItems, "\"abc\",\"d\"\n\"x\"\n", 1,
         quietTooFew, "abcd  \r\n"},
        {"an input that is missing", {"-q", "none", "out.txt"}, DEF, LINE, 1, noInput, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string dir = makeTempDir();
        writeFile(dir + "/def.ctx", c.def);
        writeFile(dir + "/data.u7", c.input);
        RunIo io;
        io.lcAll = "C";
        IoResult r = runZelmIo(dir, c.args, io);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.out);
        if (!c.written.empty()) {
            EXPECT_EQ(readFile(dir + "/out.txt"), c.written);
        }
    }
    // The same failing line with -n: the message with its bell, inside the
    // -n bytes.
    const std::string dir = makeTempDir();
    writeFile(dir + "/def.ctx", twoItems);
    writeFile(dir + "/data.u7", "\"abc\",\"d\"\n\"x\"\n");
    RunResult r = runZelm(dir, {"-n", "data", "out.txt"});
    const std::string tail = tooFew + "\n" + RESTORE;
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

// Runs zelm3 in dir with standard output on fd; returns the exit code.
int runWithStdout(const std::string& dir, const std::vector<std::string>& args, int fd)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        dup2(fd, 1);
        execZelm(args);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string sameAsDef(const std::string& name)
{
    return sjis("\n\a【ＺＥＬＭ】\tテキスト'" + name + "' は定義ファイルと同じファイルでっせ。\n");
}

std::string sameAsConsole(const std::string& name)
{
    return sjis("\n\a【ＺＥＬＭ】\tテキスト'" + name + "' は画面と同じファイルでっせ。\n");
}

// The same under -q: no bell.
std::string quietSameAsConsole(const std::string& name)
{
    return sjis("\n【ＺＥＬＭ】\tテキスト'" + name + "' は画面と同じファイルでっせ。\n");
}

// Runs zelm3 -q in dir with args (LC_ALL=C), standard error on fd and
// standard output on an empty file of its own, which must stay empty.
int runQuietWithStderr(const std::string& dir, const std::vector<std::string>& args, int fd)
{
    const std::string outPath = dir + "/.quiet-stdout";
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int code = runZelmOn(dir, args, "C", in, out, fd);
    close(out);
    close(in);
    EXPECT_EQ(readFile(outPath), "");
    unlink(outPath.c_str());
    return code;
}

// An output that is the definition file that was read, under any of its
// names, is refused before a byte of it changes; so is a numbered file.
TEST(CommandLine, OutputNeverOverwritesTheDefinition)
{
    const std::string split = "FSL:1\n" + DEF;
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::string defName;  // the definition file as it is on disk
        std::string def;
        std::string message;
        bool inRun;  // refused at a numbered file, inside the run
        std::vector<std::pair<std::string, std::string>> files;  // name, bytes left behind
    };
    const Case cases[] = {
        {"the output named as the definition", {"-n", "data", "def.ctx"}, "def.ctx", DEF,
         sameAsDef("def.ctx"), false, {}},
        // -d=RULES looks for RULES.ctx, which only rules.ctx matches ignoring case.
        {"found ignoring case", {"-n", "-d=RULES", "data", "rules.ctx"}, "rules.ctx", DEF,
         sameAsDef("rules.ctx"), false, {}},
        {"through a link", {"-n", "data", "link.txt"}, "def.ctx", DEF, sameAsDef("link.txt"),
         false, {}},
        // out.001 takes the first line; out.002 is the definition.
        {"a numbered file", {"-n", "-d=out.002", "data", "out.txt"}, "out.002", split,
         sameAsDef("out.002"), true, {{"out.001", RECORD}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string dir = makeTempDir();
        writeFile(dir + "/" + c.defName, c.def);
        writeFile(dir + "/data.u7", LINE + LINE);
        ASSERT_EQ(symlink("def.ctx", (dir + "/link.txt").c_str()), 0);
        RunResult r = runZelm(dir, c.args);
        EXPECT_EQ(r.code, 1);
        if (c.inRun) {
            const std::string tail = c.message + "\n" + RESTORE;
            ASSERT_GE(r.out.size(), tail.size());
            EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
        } else {
            EXPECT_EQ(r.out, c.message + RESTORE);
        }
        EXPECT_EQ(readFile(dir + "/" + c.defName), c.def);
        EXPECT_EQ(readFile(dir + "/data.u7"), LINE + LINE);
        for (const auto& [name, bytes] : c.files)
            EXPECT_EQ(readFile(dir + "/" + name), bytes) << name;
    }
}

// The console's own file or pipe as the output would mix the records with
// the counter, and as the input would feed the run its own counter: refused,
// and nothing goes to the output. Under -q the console is standard error. A
// terminal or /dev/null as the console is shared harmlessly.
TEST(CommandLine, OutputNeverTheConsolesFile)
{
    const std::string dir = makeTempDir();
    writeFile(dir + "/def.ctx", DEF);
    writeFile(dir + "/data.u7", LINE);

    // Standard output on out.txt, and out.txt as the output.
    int fd = open((dir + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(runWithStdout(dir, {"-n", "data", "out.txt"}, fd), 1);
    close(fd);
    EXPECT_EQ(readFile(dir + "/out.txt"), sameAsConsole("out.txt") + RESTORE);

    // A name that leads to /dev/stderr, the file that standard error (the
    // console of -q) has open. (The name /dev/stderr itself would get the
    // extension ".txt".)
    ASSERT_EQ(symlink("/dev/stderr", (dir + "/con.txt").c_str()), 0);
    fd = open((dir + "/console").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(runQuietWithStderr(dir, {"-q", "data", "con.txt"}, fd), 1);
    close(fd);
    EXPECT_EQ(readFile(dir + "/console"), quietSameAsConsole("con.txt"));

    // The same through a pipe: the reader gets the message alone.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    EXPECT_EQ(runQuietWithStderr(dir, {"-q", "data", "con.txt"}, p[1]), 1);
    close(p[1]);
    EXPECT_EQ(drainFd(p[0]), quietSameAsConsole("con.txt"));
    close(p[0]);

    // A numbered file that is the console's: out.001 takes the first line,
    // out.002 is refused inside the run, when the second line needs it.
    writeFile(dir + "/split.ctx", "FSL:1\n" + DEF);
    writeFile(dir + "/two.u7", LINE + LINE);
    fd = open((dir + "/out.002").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(runQuietWithStderr(dir, {"-q", "-d=split", "two", "out.txt"}, fd), 1);
    close(fd);
    EXPECT_EQ(readFile(dir + "/out.002"), quietSameAsConsole("out.002"));
    EXPECT_EQ(readFile(dir + "/out.001"), RECORD);

    // Standard output appended to the input: refused before the output is
    // made, and the input gets only the console's bytes behind its own.
    fd = open((dir + "/data.u7").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(runWithStdout(dir, {"-n", "data", "in.txt"}, fd), 1);
    close(fd);
    EXPECT_EQ(
        readFile(dir + "/data.u7"),
        LINE + sjis("\n\a【ＺＥＬＭ】\tＵ７'data.u7' は画面と同じファイルでっせ。\n") + RESTORE);
    EXPECT_FALSE(fileExists(dir + "/in.txt"));
    writeFile(dir + "/data.u7", LINE);

    // /dev/null as the console and as the output: a conversion like any other.
    ASSERT_EQ(symlink("/dev/null", (dir + "/null.txt").c_str()), 0);
    fd = open("/dev/null", O_WRONLY);
    EXPECT_EQ(runWithStdout(dir, {"-n", "data", "null.txt"}, fd), 0);
    close(fd);
    EXPECT_EQ(readFile(dir + "/data.u7"), LINE);
    EXPECT_EQ(readFile(dir + "/def.ctx"), DEF);
}

}  // namespace
