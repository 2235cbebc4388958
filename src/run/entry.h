// Program entry: the command line, the file names, opening and closing.
#pragma once

#include <cstdint>

#include "common/run_files.h"

extern int16_t quietRun;    // 1 (-q): not even the counter, only messages
extern int16_t utf8Input;   // 1 (-u): the input is UTF-8, transcoded line by line

// What the command line asks for besides a conversion.
enum ArgsAsk : uint8_t {
    ASK_RUN,      // a conversion
    ASK_HELP,     // --help: the usage text, exit code 0
    ASK_VERSION,  // --version: the version line, exit code 0
};
extern ArgsAsk argsAsk;

// Takes the command line into defName, inName, outName, showScreen,
// quietRun, utf8Input and argsAsk. An argument that begins with '/' is a
// path, not an option, when its part before the first '=' holds a second '/'
// or when it names a file or folder that exists; behind "--" every argument
// is a name. "--help" and "--version" end the reading where they stand.
// Returns 0 when every argument was accepted, 1 for an empty command line or
// after printing the message of the refused argument.
int parseArguments(int argc, char** argv);

// Gives the name in the buffer name (of size bytes) the extension ext: adds
// it to a name whose last part (behind its last '/') has no '.', or with
// replace 1 puts it in place of the extension, which starts at the first '.'
// of that part. Returns 0, or 1 after printing the too-long message.
int setExtension(char* name, int size, const char* ext, int replace);

// The whole program: returns the exit code, 0 after a complete conversion,
// 1 after the usage text or any failure. The console is restored and every
// file closed on every path.
int zelmMain(int argc, char** argv);

// Restores the start values of the switches, the frame characters and the
// run's files.
void resetEntry();
