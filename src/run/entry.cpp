// Program entry: the command line, the file names, opening the files, and
// the console and files put back in order on every path.
#include "run/entry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "common/file_name.h"
#include "common/message.h"
#include "def/conv_def.h"
#include "def/def_reader.h"
#include "output/record_writer.h"
#include "platform/console.h"
#include "platform/terminal.h"
#include "platform/text_stream.h"
#include "run/run.h"
#include "screen/screen.h"

int16_t showScreen = 1;
int16_t quietRun = 0;
int16_t utf8Input = 0;
ArgsAsk argsAsk = ASK_RUN;
char winChars[WIN_CHARS_SIZE];

// A name without '.' longer than this is refused: with '.' and the longest
// default extension ("ctx", "txt") it just fits a name buffer.
static constexpr size_t BARE_NAME_MAX = 4091;

static_assert(sizeof DEFAULT_FRAME == WIN_CHARS_SIZE, "the frame the screen draws by default");

static const char MSG_NEED_EQUALS[] = "\t'%s' は '=' にしておくれやす。\n";
static const char MSG_UNKNOWN_OPTION[] = "\t'%s' は知りまへんねん。\n";
static const char MSG_TOO_MANY_ARGS[] = "\t引数が多すぎまっせ。'%s'\n";
static const char MSG_NAME_TOO_LONG[] = "\tパス名が長すぎますねん。'%s'\n";
static const char MSG_NO_INPUT[] = "\tＵ７'%s' が見つかりまへん。\n";
static const char MSG_INPUT_IS_CONSOLE[] = "\tＵ７'%s' は画面と同じファイルでっせ。\n";

static const char USAGE_WHAT_1[] =
    "    機能: Ｕ７で読み込んだデータを、指定された書式で編集し、任意の\n";
static const char USAGE_WHAT_2[] = "          順序で並び変えて、テキストファイルに出力します。\n";
static const char USAGE_WHAT_3[] = "          どうぞ、使こうておくれやす。\n\n";
static const char USAGE_SYNTAX[] =
    "    書式: zelm3 {-n}{-q}{-u}{-d=[def name]} [U7 name] {text name}\n\n";
static const char USAGE_OPT_N[] = "      -n: 変換画面を表示しない\n";
static const char USAGE_OPT_Q[] = "      -q: 変換画面も進み具合も表示しない\n";
static const char USAGE_OPT_U[] = "      -u: Ｕ７はUTF-8\n";
static const char USAGE_OPT_D[] = "      -d: 変換定義ファイルの指定、省略された場合[DEF.CTX]\n";
static const char USAGE_BRACES[] = "          {}は省略可能、[]は省略不可を表します。\n";

// What --version prints: the name and the version, nothing else.
static const char VERSION_TEXT[] = "zelm3 " ZELM3_VERSION "\n";

static void tooLong(const char* name)
{
    printMessage(HEAD_ARGS, MSG_NAME_TOO_LONG, name);
}

int setExtension(char* name, int size, const char* ext, int replace)
{
    size_t extLen = strlen(ext);
    char* dot = extensionDot(name);
    if (dot != nullptr) {
        if (replace != 1)
            return 0;
        size_t keep = static_cast<size_t>(dot - name) + 1;
        if (keep + extLen > static_cast<size_t>(size - 1)) {
            tooLong(name);
            return 1;
        }
        memcpy(name + keep, ext, extLen + 1);
        return 0;
    }
    size_t n = strlen(name);
    if (n > BARE_NAME_MAX) {
        tooLong(name);
        return 1;
    }
    name[n] = '.';
    memcpy(name + n + 1, ext, extLen + 1);
    return 0;
}

// Copies src into the name buffer dst (size bytes) and gives it ext. Returns
// 0, or 1 after the too-long message when the name does not fit.
static int takeName(char* dst, int size, const char* src, const char* ext, int replace)
{
    if (strlen(src) > static_cast<size_t>(size - 1)) {
        tooLong(src);
        return 1;
    }
    strcpy(dst, src);
    return setExtension(dst, size, ext, replace);
}

// Whether the first name with its extension replaced by ext fits outName.
static bool derivedFits(const char* name, const char* ext)
{
    const char* dot = extensionDot(name);
    size_t n = dot != nullptr ? static_cast<size_t>(dot - name) + 1 + strlen(ext)
                              : strlen(name) + 1 + strlen(ext);
    return n <= IO_NAME_SIZE - 1;
}

// Whether an argument that begins with '/' is a path rather than an option:
// its part before the first '=' holds a second '/', or it names a file or
// folder that exists.
static bool isAbsolutePath(const char* a)
{
    if (a[1] == '\0')
        return false;  // "/" alone is a refused option
    const char* eq = strchr(a, '=');
    const char* slash = strchr(a + 1, '/');
    if (slash != nullptr && (eq == nullptr || slash < eq))
        return true;
    struct stat st;
    return lstat(a, &st) == 0;
}

// Takes the option a (after its '-' or '/'). Returns 0, or 1 after the
// message of a refused option.
static int takeOption(const char* a)
{
    char c = a[1];
    if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    if (c == 'D') {
        if (a[2] != '=' || a[3] == '\0') {
            printMessage(HEAD_ARGS, MSG_NEED_EQUALS, a);
            return 1;
        }
        return takeName(defName, DEF_NAME_SIZE, a + 3, "ctx", 0);
    }
    if (c == 'N') {
        showScreen = 0;
        return 0;
    }
    if (c == 'Q') {
        // From here on the console is standard error, for scripts: standard
        // output stays free for the records.
        showScreen = 0;
        quietRun = 1;
        consoleForScripts(STDERR_FILENO);
        return 0;
    }
    if (c == 'U') {
        utf8Input = 1;
        return 0;
    }
    printMessage(HEAD_ARGS, MSG_UNKNOWN_OPTION, a);
    return 1;
}

int parseArguments(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    int names = 0;
    bool optionsEnd = false;  // behind "--" every argument is a name
    // The output name derived from the first name is judged only when no
    // second name takes its place.
    const char* derivedTooLong = nullptr;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (!optionsEnd) {
            if (strcmp(a, "--") == 0) {
                optionsEnd = true;
                continue;
            }
            // Asked for help or the version, the program does just that;
            // the arguments behind are not looked at.
            if (strcmp(a, "--help") == 0) {
                argsAsk = ASK_HELP;
                return 0;
            }
            if (strcmp(a, "--version") == 0) {
                argsAsk = ASK_VERSION;
                return 0;
            }
            if ((a[0] == '-' && !isStandardName(a)) || (a[0] == '/' && !isAbsolutePath(a))) {
                if (takeOption(a) != 0)
                    return 1;
                continue;
            }
        }
        names++;
        if (names > 2) {
            printMessage(HEAD_ARGS_NL, MSG_TOO_MANY_ARGS, a);
            return 1;
        }
        // "-" is standard input as the first name and standard output as the
        // second, and the output of a first "-" without a second name: no
        // extension is given to it.
        if (isStandardName(a)) {
            if (names == 1)
                strcpy(inName, a);
            strcpy(outName, a);
            derivedTooLong = nullptr;
            continue;
        }
        if (names == 1) {
            if (takeName(inName, IO_NAME_SIZE, a, "u7", 0) != 0)
                return 1;
            if (derivedFits(a, "txt")) {
                strcpy(outName, a);
                setExtension(outName, IO_NAME_SIZE, "txt", 1);
            } else {
                derivedTooLong = a;
                outName[0] = '\0';
            }
        } else {
            derivedTooLong = nullptr;
            if (takeName(outName, IO_NAME_SIZE, a, "txt", 0) != 0)
                return 1;
        }
    }
    if (derivedTooLong != nullptr) {
        tooLong(derivedTooLong);
        return 1;
    }
    return 0;
}

static void showUsage()
{
    consoleText("\n\n");
    showBanner();
    consoleColour(37);
    consoleText(USAGE_WHAT_1);
    consoleText(USAGE_WHAT_2);
    consoleText(USAGE_WHAT_3);
    consoleColour(33);
    consoleText(USAGE_SYNTAX);
    consoleColour(37);
    consoleText(USAGE_OPT_N);
    consoleText(USAGE_OPT_Q);
    consoleText(USAGE_OPT_U);
    consoleText(USAGE_OPT_D);
    consoleText(USAGE_BRACES);
    consoleText("\n\n");
}

// Opens the input and an empty output file. Returns 0, or 1 after a message
// (none when an interrupt ended an open that waited).
static int openFiles()
{
    inStream = isStandardName(inName) ? openStandardInput() : openForRead(inName);
    if (inStream == nullptr) {
        if (interruptsSeen() == 0) {
            const int err = streamError();
            printMessage(HEAD_ZELM, MSG_NO_INPUT, inName);
            printReason(err);
        }
        return 1;
    }
    // The console's own file as the input would feed the run its own
    // counter and messages.
    if (holdsFdFile(inStream, consoleFd()) != 0) {
        printMessage(HEAD_ZELM, MSG_INPUT_IS_CONSOLE, inName);
        return 1;
    }
    return openOutputFile();
}

int zelmMain(int argc, char** argv)
{
    // A console reader that goes away must not end the conversion.
    signal(SIGPIPE, SIG_IGN);
    // An interrupt ends the run at the next line, through the closing below.
    catchInterrupts();
    consoleStart();
    memcpy(winChars, DEFAULT_FRAME, WIN_CHARS_SIZE);

    int result = 1;
    noteArguments(argc, argv);
    const int refused = parseArguments(argc, argv);
    // What was asked for goes to standard output, for scripts without escape
    // bytes after a -q.
    if (refused == 0 && argsAsk != ASK_RUN && quietRun == 1)
        consoleForScripts(STDOUT_FILENO);
    if (refused != 0) {
        showUsage();  // after -q on standard error, without escape bytes
    } else if (argsAsk == ASK_HELP) {
        showUsage();
        result = 0;
    } else if (argsAsk == ASK_VERSION) {
        consoleText(VERSION_TEXT);
        consoleFlush();
        return 0;
    } else {
        // Records on standard output leave the console standard error: the
        // screen where that is a terminal, else the counter (under -q it is
        // there already).
        if (quietRun == 0 && isStandardName(outName)) {
            consoleStartOn(STDERR_FILENO);
            if (!consoleOnTerminal())
                showScreen = 0;
        }
        if (readDefinition(winChars) == 0 && openFiles() == 0) {
            if (quietRun == 0)
                consoleText("\x1b[>5h");
            if (showScreen == 1)
                drawConversionScreen(winChars);
            result = runConversion();
        }
    }

    // A quiet run leaves the console as it found it: it never hid the
    // cursor or set a colour of its own.
    if (quietRun == 0) {
        consoleText("\x1b[>5l");
        consoleColour(37);
    }
    closeAllFiles();
    inStream = nullptr;
    outStream = nullptr;
    consoleFlush();
    return result;
}

void resetEntry()
{
    resetRunFiles();
    showScreen = 1;
    quietRun = 0;
    utf8Input = 0;
    argsAsk = ASK_RUN;
    memcpy(winChars, DEFAULT_FRAME, WIN_CHARS_SIZE);
}
