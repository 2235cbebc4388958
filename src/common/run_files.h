// The run's files: the three names the command line gives and the streams
// opened on them, read by every area that opens, shows or names a file; and
// how the run shows itself: the screen switch and the frame characters.
#pragma once

#include <cstdint>

#include "platform/text_stream.h"

// A name is a path: at most 4,095 bytes, the platform's path limit (PATH_MAX)
// with the zero byte behind it.
inline constexpr int DEF_NAME_SIZE = 4096;
inline constexpr int IO_NAME_SIZE = 4096;

extern char defName[DEF_NAME_SIZE];  // the definition file; "def.ctx" at start
extern char inName[IO_NAME_SIZE];    // the U7 input
extern char outName[IO_NAME_SIZE];   // the output; changed by putOutName only

extern TextStream* inStream;   // the U7 input, open during the run
extern TextStream* outStream;  // the current output file

inline constexpr int WIN_CHARS_SIZE = 13;  // six double-byte characters, zero

// The PC-9801 line-drawing codes that frame the screen unless the definition
// gives others: horizontal, vertical, then the corners upper left, upper
// right, lower left, lower right, two bytes each, and a zero byte.
extern const char DEFAULT_FRAME[WIN_CHARS_SIZE];

extern int16_t showScreen;             // 1: conversion screen; 0 (-n, -q): no screen
extern char winChars[WIN_CHARS_SIZE];  // the frame characters; DEFAULT_FRAME from the run's start

// Writes text and its zero byte into outName from byte at on (at most the
// name's length): the one place where the output's name changes. Returns 0,
// or 1 with outName unchanged when they would not fit.
int putOutName(int at, const char* text);

// Notes the arguments of the command line (argc and argv as main has them),
// so that isGivenText knows them.
void noteArguments(int argc, char** argv);

// Whether s is text as the command line gave it, in the locale's encoding:
// it points into defName, inName or outName, or into one of the noted
// arguments.
bool isGivenText(const char* s);

// Restores the start values of the names, the screen switch and the frame,
// forgets the streams (which are closed elsewhere) and the noted arguments.
void resetRunFiles();
