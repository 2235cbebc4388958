// Definition file reader: turns the file named by defName into ConvDef.
#pragma once

#include <cstdint>

#include "platform/text_stream.h"

// The definition file that readDefinition read (the one its case-ignoring
// lookup found), so that no output overwrites it. Unknown until then.
extern FileId defFile;

// Reads the definition file named by defName into ConvDef. An accepted "WIN:"
// line replaces the first 12 bytes of frame (the frame characters, winChars);
// an "FSL:" line gives outName the extension "001". Returns 0 when the
// definition was accepted, 1 after printing its message (and, once RECDEF was
// read, the closing messages; none after a read error, and no message at all
// when an interrupt ended a read that waited).
int readDefinition(char* frame);

// The value readers work on buf at ibp and advance ibp; they print nothing.

// Returns 1 for '+', 0 for '-', -1 for anything else, judging the first byte
// at or behind ibp that is not a blank or tab, and leaves ibp on it.
int readDamValue();

// Reads a number: blanks and tabs skipped, at most ten digits, the value
// modulo 65,536 as a signed 16-bit number (0 without digits). Skips up to the
// next ',', ';' or line end and steps over a ','.
int16_t readNumber();

// Reads a quoted or bare text into dst (22 bytes: at most 21 and a zero
// byte). Returns 0 when a quoted text is unterminated, -1 when no comma
// follows the text, else the position behind that comma.
int readText(char* dst);

// Judges an item's F-format before it is ever used as a format, by
// parseFormat's grammar. Returns 0 when form is a format, else 1.
int checkFFormat(const char* form);

// Forgets the definition file that was read.
void resetDefReader();
