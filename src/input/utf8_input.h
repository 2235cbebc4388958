// UTF-8 input: each line of the input read as UTF-8 and transcoded to
// Shift-JIS (CP932) before it is split, so that every later step sees the
// bytes of a Shift-JIS input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text_stream.h"

// UTF-8 bytes one read of a line may bring, its line feed included: every
// line whose Shift-JIS form fits the line limit (LINE_LIMIT) fits, since no
// character takes more than three times as many bytes in UTF-8 as in
// Shift-JIS. A line that does not fit transcodes to more than the limit, and
// is refused as any such line is.
inline constexpr size_t UTF8_LINE_MAX = 3 * READ_LINE_MAX;

enum Utf8Status : uint8_t {
    UTF8_OK,       // every character transcoded, or dst is full
    UTF8_NO_CODE,  // a character that has no Shift-JIS code: codePoint
    UTF8_BROKEN,   // bytes that are not UTF-8
};

struct Utf8Result {
    Utf8Status status;
    size_t length;       // Shift-JIS bytes written to dst
    uint32_t codePoint;  // UTF8_NO_CODE: the character without a code
};

// Transcodes the n UTF-8 bytes at src into Shift-JIS (CP932) at dst, which
// has room for cap bytes: a byte below 0x80 is itself, any other character
// takes its code from the CP932 table (cp932_table.h). Stops at the first
// character that has no code or at the first bytes that are not UTF-8 (a
// stray continuation byte, a sequence cut short, an overlong form, a
// surrogate, a code point beyond U+10FFFF), and when dst is full: of a
// two-byte code whose second byte does not fit, the first is written.
// Nothing is ever replaced. Prints nothing.
Utf8Result transcodeUtf8(const char* src, size_t n, char* dst, size_t cap);

// Drops a byte order mark at the start of the input s. Call it before the
// first line is read.
void startUtf8Input(TextStream* s);

// Reads the next line of s, at most UTF8_LINE_MAX bytes, into the UTF-8 line
// buffer. Returns as readLine does.
int readUtf8Line(TextStream* s);

// Transcodes the n bytes of the line last read by readUtf8Line into buf: at
// most LINE_LIMIT bytes of its Shift-JIS form, which the splitter refuses
// when they do not end with the line feed, as it does the first part of any
// longer line. Sets lineEnd and puts a zero byte behind the line. Returns 0,
// or 1 after printing the message of a character that has no Shift-JIS code
// or of bytes that are not UTF-8.
int takeUtf8Line(int n);
