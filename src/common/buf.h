// The working line buffer shared by every area, its cursor, and subText.
#pragma once

#include <cstdint>

#include "platform/text_stream.h"

// buf holds in turn a definition line, an input line and the record being
// composed. Lines are at most 999 bytes with their line feed; a record is at
// most 1,001 bytes (positions 0 to 1000) with a zero byte behind it. One more
// byte stays zero so that a length taken up to the first zero byte always
// stops inside the buffer.
inline constexpr int BUF_SIZE = 1003;
// Bytes one read of a line may bring: the files' own line limit.
inline constexpr int LINE_LIMIT = static_cast<int>(READ_LINE_MAX);

extern char buf[BUF_SIZE];
extern int16_t ibp;      // read position in a line, write position in a record
extern int16_t lineEnd;  // number of bytes of the line in buf; a zero byte
                         // inside a line is data, so lines stop here

// Copies into dst the part of src that starts at the 1-based byte position pos
// (0 counts as 1) and is at most len bytes long, stopping at the end of src,
// and ends dst with a zero byte. Returns dst, or nullptr with dst empty when
// pos is negative or lies beyond the end of src. A len of 0 or less gives an
// empty dst. dst must have room for len + 1 bytes.
char* subText(char* dst, const char* src, int pos, int len);

// Length of the text in buf up to its first zero byte.
int16_t bufTextLength();

// Restores the start values: buf all zero, ibp and lineEnd 0.
void resetBuf();
