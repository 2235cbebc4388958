// Whole-line splitter: a plain line's fields taken at once, 64 bytes at a
// time, from a bitmap of the places where a field may close. It gives the
// same fields as the field-by-field loop of split_field.cpp, or refuses the
// line, which then goes to that loop.
#include "input/plain_line.h"

#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/buf.h"
#include "input/split_field.h"

#if defined(__SSE2__)
// The whole line is read in blocks: without SSE2 there is no such reading,
// and every line is taken field by field.

// The longest line taken here: its last word of 64 bytes, read with the byte
// behind it, and the two blocks copied from its last field's start stay
// inside buf. A longer line goes to the field-by-field loop.
static constexpr int PLAIN_MAX = (BUF_SIZE - 65) / 64 * 64 + 64 + 2;
static_assert(PLAIN_MAX + 30 <= BUF_SIZE && PLAIN_MAX <= FIELD_STORE_SIZE - 29);

// Taken fields are at least 3 bytes apart (a text of 0 bytes or more, its
// closing quote, the comma and the next opening quote), so one word holds at
// most 22 of their stops.
static constexpr int WORD_STOPS_MAX = (64 + 2) / 3;

// A closing quote inside the line has a comma and the next opening quote
// behind it: the two bytes read as one 16-bit number (x86 is little-endian).
static_assert(std::endian::native == std::endian::little);
static constexpr uint16_t SEPARATOR = ',' | '"' << 8;

// The stops of the 64 bytes from at: bit i is set when byte at[i] is a quote
// with a comma behind it, or when the byte behind it is a line feed. Reads
// the bytes from at to at + 64.
static inline uint64_t markWord(const char* at)
{
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i lf = _mm_set1_epi8('\n');
    auto block = [&](int b) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + b));
        const __m128i behind = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + b + 1));
        const __m128i stop = _mm_or_si128(
            _mm_and_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(behind, comma)),
            _mm_cmpeq_epi8(behind, lf));
        return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(stop))) << b;
    };
    return block(0) | block(16) | block(32) | block(48);
}

static inline void copyBlock(char* dst, const char* src)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
}

// Copies a field's text of len bytes from src in buf to dst in fieldStore:
// two whole blocks, which hold a usual field, and the C library for the rest
// of a longer one. The store lags behind the line (every field in front has
// spent its quotes and comma), and a line of at most PLAIN_MAX bytes leaves
// room for both blocks behind its last byte in buf and in the store.
static inline void copyText(char* dst, const char* src, unsigned long len)
{
    copyBlock(dst, src);
    copyBlock(dst + 16, src + 16);
    if (len > 32)
        memcpy(dst + 32, src + 32, len - 32);
}

// The fields that the stops in bits close, bit i standing for the byte at
// at + i: each field's text runs from src to its stop, and the next one
// starts 3 bytes behind it. A stop inside the line must have the separator behind it (a
// line feed there, or anything else, refuses the line), and its text must
// have 0 to 256 bytes (a stop at the opening quote gives -1, a huge unsigned
// length). CHECKED tells that the table may fill up within these bits;
// otherwise n is at most FIELD_MAX - WORD_STOPS_MAX. Returns 0, or 1 when
// the line is refused.
template <bool CHECKED>
static inline int takeStops(uint64_t bits, const char* at, const char*& src, unsigned long& n,
                            unsigned long& stored, FieldEntry* table, char* store)
{
    for (; bits != 0; bits &= bits - 1) {
        const char* stop = at + std::countr_zero(bits);
        const auto len = static_cast<unsigned long>(stop - src);
        uint16_t behind;
        memcpy(&behind, stop + 1, 2);
        if (len > FIELD_TEXT_MAX || behind != SEPARATOR)
            return 1;
        if (!CHECKED || n < FIELD_MAX) {
            copyText(store + stored, src, len);
            table[n].start = static_cast<int16_t>(stored);
            table[n].length = static_cast<int16_t>(len);
            stored += len;
        }
        n++;
        src = stop + 3;
    }
    return 0;
}

#endif

// A plain line: a quote at its start, a quote and the line feed at its end,
// and every stop in front of that last quote a closing quote with a comma
// and the next field's opening quote behind it. Its fields are then the
// stretches between consecutive stops, and the last one ends at the quote in
// front of the line feed. A line feed inside the line makes a stop of the
// byte in front of it, which has no separator behind it.
int takePlainLine()
{
#if defined(__SSE2__)
    const int end = lineEnd;
    if (end < 3 || end > PLAIN_MAX || buf[0] != '"' || buf[end - 2] != '"' ||
        buf[end - 1] != '\n')
        return -1;
    // The bank's table and store, held here: the compiler would otherwise
    // read both pointers again behind every copy.
    FieldEntry* const table = FieldTable;
    char* const store = fieldStore;
    const char* src = buf + 1;
    unsigned long n = 0;
    unsigned long stored = 0;
    const int last = end - 2;  // the last field's closing quote
    for (int o = 0; o < last; o += 64) {
        uint64_t bits = markWord(buf + o);
        if (last - o < 64)  // stops from the last closing quote on are none
            bits &= (uint64_t{1} << (last - o)) - 1;
        const int refused = n <= FIELD_MAX - WORD_STOPS_MAX
                                ? takeStops<false>(bits, buf + o, src, n, stored, table, store)
                                : takeStops<true>(bits, buf + o, src, n, stored, table, store);
        if (refused != 0)
            return -1;
    }
    const auto len = static_cast<unsigned long>(buf + last - src);
    if (len > FIELD_TEXT_MAX)
        return -1;
    if (n < FIELD_MAX) {
        copyText(store + stored, src, len);
        table[n].start = static_cast<int16_t>(stored);
        table[n].length = static_cast<int16_t>(len);
        stored += len;
    }
    ibp = static_cast<int16_t>(end - 1);
    fieldFill = static_cast<int16_t>(stored);
    return static_cast<int>(n + 1);
#else
    return -1;
#endif
}
