// The run's files: the three names the command line gives and the streams
// opened on them, read by every area that opens, shows or names a file.
#pragma once

#include "platform/text_stream.h"

// A name is a path: at most 4,095 bytes, the platform's path limit (PATH_MAX)
// with the zero byte behind it.
inline constexpr int DEF_NAME_SIZE = 4096;
inline constexpr int IO_NAME_SIZE = 4096;

extern char defName[DEF_NAME_SIZE];  // the definition file; "def.ctx" at start
extern char inName[IO_NAME_SIZE];    // the U7 input
extern char outName[IO_NAME_SIZE];   // the output; numbered files change it in place

extern TextStream* inStream;   // the U7 input, open during the run
extern TextStream* outStream;  // the current output file

// Restores the start values of the names and forgets the streams (which are
// closed elsewhere).
void resetRunFiles();
