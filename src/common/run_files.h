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

// Notes the arguments of the command line (argc and argv as main has them),
// so that isGivenText knows them.
void noteArguments(int argc, char** argv);

// Whether s is text as the command line gave it, in the locale's encoding:
// it points into defName, inName or outName, or into one of the noted
// arguments.
bool isGivenText(const char* s);

// Restores the start values of the names, forgets the streams (which are
// closed elsewhere) and the noted arguments.
void resetRunFiles();
