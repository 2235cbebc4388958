// Program entry: the command line, the file names, opening and closing.
#pragma once

#include <cstdint>

struct TextStream;

inline constexpr int DEF_NAME_SIZE = 30;  // at most 29 bytes of name
inline constexpr int IO_NAME_SIZE = 29;   // at most 28 bytes of name
inline constexpr int WIN_CHARS_SIZE = 13; // six double-byte characters, zero

extern char defName[DEF_NAME_SIZE];
extern char inName[IO_NAME_SIZE];
extern char outName[IO_NAME_SIZE];
extern int16_t showScreen;  // 1: conversion screen; 0 (-n): one-line counter
extern char winChars[WIN_CHARS_SIZE];

extern TextStream* inStream;   // the U7 input, open during the run
extern TextStream* outStream;  // the current output file

// Takes the command line into defName, inName, outName and showScreen.
// Returns 0 when every argument was accepted, 1 for an empty command line or
// after printing the message of the refused argument.
int parseArguments(int argc, char** argv);

// Gives the name in the buffer name (of size bytes) the extension ext: adds
// it to a name without '.', or with replace 1 puts it in place of the
// extension. Returns 0, or 1 after printing the too-long message.
int setExtension(char* name, int size, const char* ext, int replace);

// The whole program: returns the exit code, 0 after a complete conversion,
// 1 after the usage text or any failure. The console is restored and every
// file closed on every path.
int zelmMain(int argc, char** argv);

// Restores the start values of the names, the switch and the streams.
void resetEntry();
