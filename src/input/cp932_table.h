// The Shift-JIS (CP932) codes of the code points above U+007F, for UTF-8
// input. The table is generated: scripts/gen_cp932_table.py says by which
// rules, and how to write it anew.
#pragma once

#include <cstddef>
#include <cstdint>

struct Cp932Entry {
    uint16_t codePoint;  // a code point above U+007F; all of them lie below U+10000
    uint16_t code;       // its code: a byte (below 0x100), else lead byte * 256 + trail byte
};

// Sorted by codePoint, each code point once.
extern const Cp932Entry CP932_TABLE[];
extern const size_t CP932_TABLE_SIZE;
