// Fuzz harness: the whole program, command line to exit code, on an arbitrary
// definition and U7 input. The fuzz input is the definition's bytes, a line
// "--u7--" (or "--u7 -n--" for the one-line counter instead of the screen,
// "--u7 -u--" for the counter and an input read as UTF-8) and the input
// file's bytes; without such a line it is all definition.
// Beyond the sanitizers it checks that every run ends with 0 or 1, leaves
// the console with the cursor shown and the colour white, and never changes
// the definition or the input. Each input runs twice: with every line copied
// into buf and split there, each record composed in buf, and with the lines
// split where they lie in the input buffer and the records composed straight
// in the output buffer where the run allows it; both must leave the same
// files, the same console bytes and the same result.
#include <sys/mman.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "run/entry.h"
#include "run/run.h"
#include "scratch.h"
#include "support/capture.h"

static std::string dir;
static int scratchConsoleFd = -1;
static int startDir = -1;  // the folder the fuzzer was started in

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    dir = makeScratchDir();
    startDir = open(".", O_RDONLY | O_DIRECTORY);
    scratchConsoleFd = memfd_create("console", 0);
    if (scratchConsoleFd < 0)
        abort();
    return 0;
}

// The last bytes the console received, then an empty console file.
static std::string takeConsoleTail(size_t n)
{
    off_t size = lseek(scratchConsoleFd, 0, SEEK_END);
    std::string tail(n, '\0');
    off_t from = size > static_cast<off_t>(n) ? size - static_cast<off_t>(n) : 0;
    ssize_t got = pread(scratchConsoleFd, tail.data(), n, from);
    tail.resize(got > 0 ? static_cast<size_t>(got) : 0);
    if (ftruncate(scratchConsoleFd, 0) != 0 || lseek(scratchConsoleFd, 0, SEEK_SET) != 0)
        abort();
    return tail;
}

// Every byte the console received, then an empty console file.
static std::string takeConsole()
{
    off_t size = lseek(scratchConsoleFd, 0, SEEK_END);
    return takeConsoleTail(size > 0 ? static_cast<size_t>(size) : 0);
}

// The files of the scratch folder that a run wrote, by name.
static std::map<std::string, std::string> takeOutputs()
{
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(".")) {
        const std::string name = e.path().filename().string();
        if (name != "d.ctx" && name != "i.u7") {
            files[name] = getFile(name);
            std::filesystem::remove(e.path());
        }
    }
    return files;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view all(reinterpret_cast<const char*>(data), size);
    std::string_view def = all;
    std::string_view input;
    bool counter = false;
    bool utf8 = false;
    for (std::string_view mark : {"--u7--\n", "--u7 -n--\n", "--u7 -u--\n"}) {
        size_t at = all.find(mark);
        if (at != std::string_view::npos && (at == 0 || all[at - 1] == '\n') && at < def.size()) {
            def = all.substr(0, at);
            input = all.substr(at + mark.size());
            counter = mark.size() > 7;
            utf8 = mark[5] == 'u';
        }
    }

    // A name that begins with '/' reads as an option: the program runs in
    // the scratch folder with plain names, as a user would run it. (Give
    // the fuzzer absolute corpus and artifact paths.)
    if (chdir(dir.c_str()) != 0)
        abort();
    putFile("d.ctx", reinterpret_cast<const uint8_t*>(def.data()), def.size());
    putFile("i.u7", reinterpret_cast<const uint8_t*>(input.data()), input.size());
    char* withCounter[] = {const_cast<char*>("zelm3"),    const_cast<char*>("-n"),
                           const_cast<char*>("-d=d.ctx"), const_cast<char*>("i.u7"),
                           const_cast<char*>("o.txt"),    nullptr};
    char* withScreen[] = {const_cast<char*>("zelm3"), const_cast<char*>("-d=d.ctx"),
                          const_cast<char*>("i.u7"), const_cast<char*>("o.txt"), nullptr};
    char* withUtf8[] = {const_cast<char*>("zelm3"), const_cast<char*>("-n"),
                        const_cast<char*>("-u"), const_cast<char*>("-d=d.ctx"),
                        const_cast<char*>("i.u7"), const_cast<char*>("o.txt"), nullptr};

    takeOutputs();  // what an earlier input left
    int results[2];
    std::string consoles[2];
    std::map<std::string, std::string> outputs[2];
    for (int inPlace = 0; inPlace < 2; inPlace++) {
        resetAll();
        splitInPlace = inPlace;
        consoleSetFd(scratchConsoleFd);
        int r = 0;
        if (utf8)
            r = zelmMain(6, withUtf8);
        else
            r = counter ? zelmMain(5, withCounter) : zelmMain(4, withScreen);
        FUZZ_CHECK(r == 0 || r == 1);
        consoles[inPlace] = takeConsole();
        const std::string restored = "\x1b[>5l\x1b[37m";  // cursor shown, colour white
        FUZZ_CHECK(consoles[inPlace].size() >= restored.size() &&
                   consoles[inPlace].substr(consoles[inPlace].size() - restored.size()) ==
                       restored);
        FUZZ_CHECK(getFile("d.ctx") == def);
        FUZZ_CHECK(getFile("i.u7") == input);
        results[inPlace] = r;
        outputs[inPlace] = takeOutputs();
    }
    FUZZ_CHECK(results[0] == results[1]);
    FUZZ_CHECK(consoles[0] == consoles[1]);
    FUZZ_CHECK(outputs[0] == outputs[1]);
    splitInPlace = 1;
    resetAll();
    if (fchdir(startDir) != 0)
        abort();
    return 0;
}
