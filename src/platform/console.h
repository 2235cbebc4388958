// The console: standard output through one buffer, written out in blocks.
#pragma once

#include <cstddef>
#include <cstdint>

// Appends n bytes to the console buffer; a full buffer goes out first. Errors
// of the console (a closed pipe, a full disk behind a redirection) are
// ignored: console output never stops a conversion.
void consoleWrite(const char* p, size_t n);

// Appends the zero-terminated text s.
void consoleText(const char* s);

// Appends the text that the format gives. The format is always one of our own
// constants; data goes in only as arguments.
void consolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Moves the cursor to row and column, both from 1.
void consoleMoveTo(int row, int col);

// Sets the colour (32 green, 33 yellow, 34 blue, 36 cyan, 37 white).
void consoleColour(int colour);

// Sends everything buffered to standard output.
void consoleFlush();

// Sends console output to fd from now on (tests use a file). Flushes first.
void consoleSetFd(int fd);

// Restores the start values: empty buffer, output to file descriptor 1.
void resetConsole();
