// Whole-line splitter: the fields of a plain line at once. The form for a
// line in the input stream's buffer stands here, inline, as the run loop
// takes every line by it; the form for buf is in plain_line.cpp.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/buf.h"
#include "input/split_field.h"
#include "platform/text_stream.h"

// Takes the fields of the line in buf (lineEnd bytes) into the table and
// store of bank, from fill 0, when the line is plain: a quote at its start, a
// line feed at its end, every field closed by a quote that a comma and the
// next field's opening quote follow (the last one by the line feed), no
// control byte (below 0x1B: a tab, a CR, a zero byte, a Ctrl-Z...) in front
// of its line feed, no more than 32 fields, each shorter than 256 bytes, and
// at most 961 bytes in all (room for the reads in blocks behind it in buf).
// The fields, ibp and fieldFill are then the same as the field-by-field loop
// of splitLine leaves them. Returns the number of fields, or -1 for any
// other line, and for every line in a build without SSE2; entries and ibp
// may then have been set, fieldFill is left as it was, and the caller takes
// the line field by field from its start. Prints nothing.
int takePlainLine(FieldBank& bank);

#if defined(__SSE2__)
// The whole line is read in blocks: without SSE2 there is no such reading,
// and every line is taken field by field.

// The longest line taken here: the word of 64 bytes that holds its last
// closing quote (at lineEnd - 2), read with the byte behind it, stays inside
// buf, and so do the blocks of 16 bytes copied from a text (each starts at
// most at lineEnd - 1, at a text's start behind a separator in front of the
// last quote, or inside a text) and their places in the store (at most at
// lineEnd - 2). A longer line goes to the field-by-field loop.
inline constexpr int PLAIN_MAX = (BUF_SIZE - 65) / 64 * 64 + 63 + 2;
static_assert((PLAIN_MAX - 2) / 64 * 64 + 65 <= BUF_SIZE);
static_assert(PLAIN_MAX - 1 + 16 <= BUF_SIZE && PLAIN_MAX - 2 + 16 <= FIELD_STORE_SIZE);
// A line split in place reads its words likewise from its start on.
static_assert((PLAIN_MAX - 2) / 64 * 64 + 65 <= static_cast<int>(LINE_VIEW_ROOM));

// A closing quote inside the line has a comma and the next opening quote
// behind it: the two bytes read as one 16-bit number (x86 is little-endian).
static_assert(std::endian::native == std::endian::little);
inline constexpr uint16_t SEPARATOR = ',' | '"' << 8;
// The last field's closing quote and the line feed, read likewise.
inline constexpr uint16_t LINE_TAIL = '"' | '\n' << 8;

// The last control byte that stops a line: a Ctrl-Z, which ends a text file,
// so that a line in the input stream's buffer that holds one goes to
// readLine (lookForCtrlZLater).
inline constexpr char LAST_CONTROL = 0x1a;

// The stops with the separator lie at least 3 bytes apart: all of a line's
// and the one that ends it fit the table with its spare entries.
static_assert(FIELD_MAX + FIELD_SPARE >= (PLAIN_MAX - 2) / 3 + 2);

// The stops of the 64 bytes from at: bit i is set when byte at[i] is a quote
// with a comma behind it, or when the byte behind it is a control byte, one
// below 0x1B: the line feed, a CR, a zero byte and a Ctrl-Z are among them.
// Reads the bytes from at to at + 64. Each test leaves a zero byte where it
// holds: a byte behind of 0x1A or less once 0x1A is taken from it with
// saturation, a quote with a comma behind once each is xor-ed with its own;
// the smaller of the two is then zero.
// Zeros and one compare, not three compares: 7 fewer instructions a line (callgrind).
inline uint64_t markWord(const char* at)
{
    auto block = [&](int b) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + b));
        const __m128i behind = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + b + 1));
        const __m128i control = _mm_subs_epu8(behind, _mm_set1_epi8(LAST_CONTROL));
        const __m128i pair = _mm_or_si128(_mm_xor_si128(v, _mm_set1_epi8('"')),
                                          _mm_xor_si128(behind, _mm_set1_epi8(',')));
        const __m128i stop = _mm_cmpeq_epi8(_mm_min_epu8(control, pair), _mm_setzero_si128());
        return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(stop))) << b;
    };
    return block(0) | block(16) | block(32) | block(48);
}

inline void copyBlock(char* dst, const char* src)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
}

// The fields of a plain line at line, stop by stop: each field's text runs
// from its first byte (from, counted from the line's start) to its stop, and
// the next one starts 3 bytes behind a stop with the separator behind it.
// The first stop without the separator ends the line when it is a quote
// with the line feed behind it (with VIEW also a CR LF pair), the first
// control byte of the line; any other one (a control byte inside a text, a
// comma without a quote behind it) refuses the line. Every stop in front of
// it has the separator, so they lie at least 3 bytes apart: each one's entry
// is written, up to FIELD_SPARE behind the kept ones, and a line with more
// than FIELD_MAX fields is refused at its end. A text of 256 bytes or more
// refuses the line too (a stop at an opening quote gives -1, a huge
// unsigned length).
// Without VIEW each text is copied into the bank's store in blocks of 16
// bytes (the store lags behind the line, as every field in front has spent
// its quotes and comma, so a block that reaches behind the text only writes
// where the next texts go, and PLAIN_MAX leaves room for the last one), and
// the line must end at last. With VIEW nothing is copied: each entry's start
// is its text's place in the line, and last is set to the quote that ends
// it.
template <bool VIEW>
__attribute__((always_inline)) inline int takeLineAt(FieldBank& bank, const char* line,
                                                     const char*& last)
{
    // Places and lengths in 32 bits: no sign to extend for an address, 20
    // fewer instructions a line (callgrind).
    FieldEntry* e = bank.table;
    unsigned from = 1;
    unsigned lengths = 0;  // every text length, or-ed
    unsigned stored = 0;
    for (unsigned word = 0;; word += 64) {
        if (VIEW && word > PLAIN_MAX - 2)
            return -1;
        for (uint64_t bits = markWord(line + word); bits != 0; bits &= bits - 1) {
            const unsigned i = word + static_cast<unsigned>(std::countr_zero(bits));
            const unsigned len = i - from;
            e->length = static_cast<int16_t>(len);
            if constexpr (VIEW) {
                e->start = static_cast<int16_t>(from);
                lengths |= len;
            } else {
                // Most texts fit one block.
                // Not by memcpy, so no register is saved: 31 fewer instructions a line (callgrind).
                copyBlock(bank.store + stored, line + from);
                e->start = static_cast<int16_t>(stored);
                stored += len;
                if (len > 16) [[unlikely]] {
                    if (len >= FIELD_TEXT_MAX)
                        return -1;
                    for (unsigned k = 16; k < len; k += 16)
                        copyBlock(bank.store + stored - len + k, line + from + k);
                }
            }
            e++;
            uint16_t behind;
            memcpy(&behind, line + i + 1, 2);
            if (behind != SEPARATOR) {
                const long n = e - bank.table;
                if (n > FIELD_MAX || lengths >= FIELD_TEXT_MAX)
                    return -1;
                if constexpr (VIEW) {
                    constexpr uint16_t CR_LF = '\r' | '\n' << 8;
                    if (line[i] != '"' || ((behind & 0xff) != '\n' && behind != CR_LF))
                        return -1;
                    last = line + i;
                } else {
                    if (line + i != last)
                        return -1;
                    fieldFill = static_cast<int16_t>(stored);
                }
                return static_cast<int>(n);
            }
            from = i + 3;
        }
    }
}

#endif

// takePlainLine for the line that starts at v.at in the input stream's
// buffer (viewAhead), read as readLine would read it: it ends at its first
// LF, a CR LF pair there counting as its LF, and v.length and v.taken are
// set to what readLine would return and take for it. The entries' starts
// are the texts' places in the line, none is copied, and a CR elsewhere
// refuses the line. ibp and fieldFill are left as they were: they count in
// buf and in the store, which a line taken here leaves alone. All bytes that
// the blocks read lie among those read (viewAhead's room). A line taken
// holds no zero byte, so bank.zeroFree is set to zeros, and no Ctrl-Z: the
// stream may look for one later (lookForCtrlZLater). Returns as
// takePlainLine does; buf is not read.
__attribute__((always_inline)) inline int takePlainLineAt(FieldBank& bank, LineView& v, bool zeros)
{
#if defined(__SSE2__)
    // A line starts with its first field's opening quote.
    if (v.at[0] != '"')
        return -1;
    const char* last = nullptr;
    const int n = takeLineAt<true>(bank, v.at, last);
    if (n < 0)
        return -1;
    // A zero byte makes a stop that refuses the line: a line taken holds none.
    bank.zeroFree = zeros;
    // The line as readLine reads it ends in the LF behind the quote; a CR
    // in front of it is taken with it.
    const auto end = static_cast<int>(last - v.at) + 2;
    v.length = end;
    v.taken = last[1] == '\r' ? end + 1 : end;
    return n;
#else
    (void)bank;
    (void)v;
    (void)zeros;
    return -1;
#endif
}

// splitLine for the line that starts at v.at in the input buffer
// (viewAhead with LINE_VIEW_ROOM), when the whole-line splitter takes it and
// it has as many fields as the table has seen, enough for ConvDef: its bank
// then keeps only the entries, v.length and v.taken are set, and the line's
// bytes must stay where they are until keepShownLine or the next line is
// split. Returns 0 when the line is accepted, as splitLine accepts it; 1 for
// any other line, with nothing accepted and nothing printed: splitLine then
// takes it from buf.
// A line taken holds no zero byte: the bank's zeroFree is set to zeros.
// Inline, as the run loop takes every line by it: 15 fewer instructions a line (callgrind).
__attribute__((always_inline)) inline int splitLineAt(LineView& v, bool zeros)
{
    FieldBank& bank = *spareBank;
    const int n = takePlainLineAt(bank, v, zeros);
    if (n != inPlaceFields)
        return 1;
    bank.text = const_cast<char*>(v.at);  // read only, as every store is once split
    bank.viewed = static_cast<int16_t>(v.length);
    fieldBank = &bank;
    acceptSpare();
    return 0;
}
