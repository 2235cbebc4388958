// The Shift-JIS (CP932) codes of the code points above U+007F, for UTF-8
// input. The build writes the table (scripts/gen_cp932_table.cpp says by
// which rules) from the C library's CP932 decoder.
#pragma once

#include <cstdint>

// Rows of CP932_CODES: a row of zeros, then one for each page of 256 code
// points that holds a code.
inline constexpr int CP932_ROWS = 108;

// For each page of 256 code points (U+xx00 to U+xxFF), its row in
// CP932_CODES; 0 for a page that holds no code.
extern const uint8_t CP932_PAGE[256];

// A code point's code: a byte (below 0x100), else lead byte * 256 + trail
// byte; 0 for a code point that has none. Code points up to U+007F are their
// own bytes and read 0 here.
extern const uint16_t CP932_CODES[CP932_ROWS][256];

// The code of code point cp, at most U+FFFF (every code point with a code
// lies below it), or 0 when it has none.
inline uint16_t cp932Code(uint32_t cp)
{
    return CP932_CODES[CP932_PAGE[cp >> 8 & 0xFF]][cp & 0xFF];
}
