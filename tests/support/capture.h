// Test support: console capture, scratch folders and runs of the real binary.
#pragma once

#include <string>
#include <vector>

#include "support/case_text.h"

// Sends console output to a scratch file until take() is called.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    std::string take();  // everything printed since the start (or last take)

private:
    int fd_;
    std::string path_;
};

// A fresh empty folder under the system's temporary folder.
std::string makeTempDir();

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);

struct RunResult {
    int code;         // exit code, or 128 + signal number
    std::string out;  // everything written to standard output
};

// Runs the zelm3 binary in dir with args; standard output goes to a file,
// standard input is /dev/null.
RunResult runZelm(const std::string& dir, const std::vector<std::string>& args);

// In a child process: replaces it by the zelm3 binary with args. Never
// returns.
[[noreturn]] void execZelm(const std::vector<std::string>& args);

// What runZelmWith does to standard output, to show that console trouble
// never stops a conversion and that an interrupt ends it in good order.
enum class StdoutFault {
    CLOSED,      // descriptors 0 and 1 closed before the program starts, so
                 // that the first files it opens get their numbers
    READER_GOES, // a pipe whose reader takes the first block, then closes it
    SIGNAL,      // a pipe, and the signal sig sent once the first block has
                 // arrived (the run is then under way); the rest is drained
};

// Runs zelm3 like runZelm, with standard output as fault says. out holds
// what the pipe delivered (nothing for CLOSED).
RunResult runZelmWith(const std::string& dir, const std::vector<std::string>& args,
                      StdoutFault fault, int sig = 0);

// How a run's standard streams are set up by runZelmIo.
struct RunIo {
    const char* lcAll = nullptr;  // LC_ALL for the run; nullptr: as the tests have it
    std::string input;            // standard input's bytes
    bool inPipe = false;          // standard input a pipe (else a file holding input)
    bool outPipe = false;         // standard output a pipe (else a file)
};

struct IoResult {
    int code;         // exit code, or 128 + signal number
    std::string out;  // everything written to standard output
    std::string err;  // everything written to standard error (a file)
};

// Reads fd to its end (a pipe: until every writer has closed it).
std::string drainFd(int fd);

// Runs the zelm3 binary in dir with args and its standard streams as io says.
IoResult runZelmIo(const std::string& dir, const std::vector<std::string>& args, const RunIo& io);

// Runs the zelm3 binary in dir with args, standard input, output and error
// on the descriptors in, out and err, and LC_ALL set to lcAll (unless
// nullptr); returns the exit code. The caller drains any pipe it gives.
int runZelmOn(const std::string& dir, const std::vector<std::string>& args, const char* lcAll,
              int in, int out, int err);

// Resets every area's state to its start values (for SetUp).
void resetAll();
