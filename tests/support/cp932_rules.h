// Test support: the Shift-JIS (CP932) code that UTF-8 input must give each
// character, worked out apart from the program's table.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

// Every code of the CP932 table with the code point it decodes to (codes
// below 0x100 are bytes, the others lead byte * 256 + trail byte). The C
// library's CP932 decoder gives them, except the bytes 0x80, 0xA0 and 0xFD to
// 0xFF, which it leaves out and which decode to U+0080 and U+F8F0 to U+F8F3.
std::vector<std::pair<uint16_t, uint32_t>> cp932Decoded();

// The code that each code point above U+007F must get: of the codes that
// decode to it, the one from the first set that has one (JIS X 0208, the NEC
// row 13, the IBM extensions 0xFA40-0xFC4B, the NEC-selected IBM extensions
// 0xED40-0xEEFC); and the second code point of the characters that Unicode
// has twice, with the code of the first.
std::map<uint32_t, uint16_t> cp932Wanted();
