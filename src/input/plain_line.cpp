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

// The longest line taken here: the word of 64 bytes that holds its last
// closing quote (at lineEnd - 2), read with the byte behind it, stays inside
// buf, and so do the blocks of 16 bytes copied from a text (each starts at
// most at lineEnd - 1, at a text's start behind a separator in front of the
// last quote, or inside a text) and their places in the store (at most at
// lineEnd - 2). A longer line goes to the field-by-field loop.
static constexpr int PLAIN_MAX = (BUF_SIZE - 65) / 64 * 64 + 63 + 2;
static_assert((PLAIN_MAX - 2) / 64 * 64 + 65 <= BUF_SIZE);
static_assert(PLAIN_MAX - 1 + 16 <= BUF_SIZE && PLAIN_MAX - 2 + 16 <= FIELD_STORE_SIZE);
// A line split in place reads its words likewise from its start on.
static_assert((PLAIN_MAX - 2) / 64 * 64 + 65 <= static_cast<int>(LINE_VIEW_ROOM));

// Taken fields are at least 3 bytes apart (a text of 0 bytes or more, its
// closing quote, the comma and the next opening quote), so one word holds at
// most 22 of their stops.
static constexpr int WORD_STOPS_MAX = (64 + 2) / 3;

// A closing quote inside the line has a comma and the next opening quote
// behind it: the two bytes read as one 16-bit number (x86 is little-endian).
static_assert(std::endian::native == std::endian::little);
static constexpr uint16_t SEPARATOR = ',' | '"' << 8;
// The last field's closing quote and the line feed, read likewise.
static constexpr uint16_t LINE_TAIL = '"' | '\n' << 8;

// The stops of the 64 bytes from at: bit i is set when byte at[i] is a quote
// with a comma behind it, or when the byte behind it is a line feed, or with
// VIEW a CR (a line read in place still has the CR of its CR LF), and with
// ZEROS the zero bytes among the 64 are added to nul. Reads the bytes from at
// to at + 64.
template <bool VIEW, bool ZEROS>
static inline uint64_t markWord(const char* at, __m128i& nul)
{
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    auto block = [&](int b) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + b));
        const __m128i behind = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + b + 1));
        __m128i end = _mm_cmpeq_epi8(behind, lf);
        if constexpr (VIEW)
            end = _mm_or_si128(end, _mm_cmpeq_epi8(behind, cr));
        if constexpr (ZEROS)
            nul = _mm_or_si128(nul, _mm_cmpeq_epi8(v, _mm_setzero_si128()));
        const __m128i stop = _mm_or_si128(
            _mm_and_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(behind, comma)), end);
        return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(stop))) << b;
    };
    return block(0) | block(16) | block(32) | block(48);
}

static inline void copyBlock(char* dst, const char* src)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
}

// Sets i to the place of the lowest set bit of bits and returns true, or
// returns false when bits is 0.
static inline bool lowestBit(uint64_t bits, unsigned long& i)
{
    if (bits == 0)
        return false;
    i = static_cast<unsigned long>(std::countr_zero(bits));
    return true;
}

// Clears the lowest set bit of bits, place i, and then does what lowestBit
// does.
static inline bool nextBit(uint64_t& bits, unsigned long& i)
{
    bits &= bits - 1;
    return lowestBit(bits, i);
}

// What takeStops found.
enum StopsEnd { STOPS_TAKEN, LINE_REFUSED, LINE_TAKEN };

// The fields that the stops in bits close, bit i standing for the byte at
// at + i: each field's text runs from at + from to its stop, and the next
// one starts 3 bytes behind it (from is negative while the text began in a
// word in front). Each field is taken first: its text copied in blocks of
// 16 bytes (the store lags behind the line, as every field in front has
// spent its quotes and comma, so a block that reaches behind the text only
// writes where the next texts go, and PLAIN_MAX leaves room for the last
// one), its entry set; a text of more
// than 256 bytes refuses the line (a stop at the opening quote gives -1, a
// huge unsigned length). Then the stop must have the separator behind it,
// or be the line's last closing quote (last), in front of its line feed,
// which ends the line; any other stop refuses it (a line feed behind it, or
// anything else). CHECKED tells that the table may fill
// up within these bits; otherwise n is at most FIELD_MAX - WORD_STOPS_MAX.
// Returns STOPS_TAKEN when every stop in bits had the separator. Places are
// counted from at, so that the bit's place is the stop's without an add.
// With VIEW nothing is copied: each entry's start is its text's place in
// the line, word the place of at in it, and stored only adds up the lengths;
// the line's end is not known before, and the first stop without the
// separator ends it when it is a quote with the LF or a CR LF pair behind
// it, which last is then set to (the first LF of the line makes the first
// such stop, at the byte in front of it or of its CR).
template <bool CHECKED, bool VIEW>
static inline StopsEnd takeStops(uint64_t bits, const char* at, const char*& last, long& from,
                                 unsigned long& n, unsigned long& stored, FieldBank& bank,
                                 long word)
{
    unsigned long i;
    if (!lowestBit(bits, i))
        return STOPS_TAKEN;
    do {
        const auto len = static_cast<unsigned long>(static_cast<long>(i) - from);
        if (VIEW && (!CHECKED || n < FIELD_MAX)) {
            bank.table[n].start = static_cast<int16_t>(word + from);
            bank.table[n].length = static_cast<int16_t>(len);
            if (len > FIELD_TEXT_MAX) [[unlikely]]
                return LINE_REFUSED;
            stored += len;
        } else if (!CHECKED || n < FIELD_MAX) {
            // Most texts fit one block.
            // Not by memcpy, so no register is saved: 31 fewer instructions a line (callgrind).
            copyBlock(bank.store + stored, at + from);
            bank.table[n].start = static_cast<int16_t>(stored);
            bank.table[n].length = static_cast<int16_t>(len);
            if (len > 16) [[unlikely]] {
                if (len > FIELD_TEXT_MAX)
                    return LINE_REFUSED;
                // The rest of a longer one in blocks behind the first, from
                // and stored stepping along together, up to the block that
                // holds the text's last byte; from there the text ends as
                // many bytes on as the stop lies behind from.
                do {
                    from += 16;
                    stored += 16;
                    copyBlock(bank.store + stored, at + from);
                } while (from + 16 < static_cast<long>(i));
                stored -= static_cast<unsigned long>(from);
                stored += i;
            } else {
                stored += len;
            }
        } else if (len > FIELD_TEXT_MAX) {
            return LINE_REFUSED;
        }
        n++;
        uint16_t behind;
        memcpy(&behind, at + i + 1, 2);
        if (behind != SEPARATOR) {
            if constexpr (VIEW) {
                constexpr uint16_t CR_LF = '\r' | '\n' << 8;
                if (at[i] != '"' || ((behind & 0xff) != '\n' && behind != CR_LF))
                    return LINE_REFUSED;
                last = at + i;
                return LINE_TAKEN;
            }
            return at + i == last ? LINE_TAKEN : LINE_REFUSED;
        }
        from = static_cast<long>(i) + 3;
    } while (nextBit(bits, i));
    return STOPS_TAKEN;
}

#endif

// The fields of the plain line at line, as takePlainLine describes; last is
// its last closing quote. Without VIEW the texts are copied into the bank's
// store; with VIEW the entries' starts are places in the line, which may end
// in CR LF, nothing is copied, and last is set to the quote that ends the
// line, when it lies within PLAIN_MAX - 2 bytes.
#if defined(__SSE2__)
template <bool VIEW, bool ZEROS = false>
static inline int takeLineAt(FieldBank& bank, const char* line, const char*& last)
{
    long from = 1;  // the text's first byte, counted from the word's start
    unsigned long n = 0;
    unsigned long stored = 0;
    // The word that holds the last closing quote has its stop (the line
    // feed is behind it) and ends the loop there, before any stop behind it.
    const char* at = line;
    __m128i nul = _mm_setzero_si128();
    uint64_t bits = markWord<VIEW, ZEROS>(at, nul);
    for (;;) {
        const long word = at - line;
        const StopsEnd e =
            n <= FIELD_MAX - WORD_STOPS_MAX
                ? takeStops<false, VIEW>(bits, at, last, from, n, stored, bank, word)
                : takeStops<true, VIEW>(bits, at, last, from, n, stored, bank, word);
        if (e == LINE_REFUSED)
            return -1;
        if (e == LINE_TAKEN)
            break;
        at += 64;
        if (VIEW && at - line > PLAIN_MAX - 2)
            return -1;
        from -= 64;
        bits = markWord<VIEW, ZEROS>(at, nul);
    }
    fieldFill = static_cast<int16_t>(stored);
    bank.zeroFree = ZEROS && _mm_movemask_epi8(nul) == 0;
    return static_cast<int>(n);
}
#endif

// A plain line: a quote at its start, a quote and the line feed at its end,
// and every stop in front of that last quote a closing quote with a comma
// and the next field's opening quote behind it. Its fields are then the
// stretches between consecutive stops, and the last one ends at the quote in
// front of the line feed. A line feed inside the line makes a stop of the
// byte in front of it, which has no separator behind it.
int takePlainLine(FieldBank& bank)
{
#if defined(__SSE2__)
    const auto end = static_cast<unsigned long>(static_cast<uint16_t>(lineEnd));
    if (end < 3 || end > PLAIN_MAX)
        return -1;
    uint16_t tail;
    memcpy(&tail, buf + end - 2, 2);
    if (buf[0] != '"' || tail != LINE_TAIL)
        return -1;
    // Set here already, so that nothing holds the line's end to the end:
    // for a refused line the field-by-field loop sets it again.
    ibp = static_cast<int16_t>(end - 1);
    const char* last = buf + end - 2;
    return takeLineAt<false>(bank, buf, last);
#else
    (void)bank;
    return -1;
#endif
}

int takePlainLineAt(FieldBank& bank, LineView& v, bool zeros)
{
#if defined(__SSE2__)
    // A CR that is not part of the CR LF at the end makes a stop without a
    // separator, and refuses the line.
    if (v.at[0] != '"')
        return -1;
    const char* last = nullptr;
    const int n = zeros ? takeLineAt<true, true>(bank, v.at, last)
                        : takeLineAt<true, false>(bank, v.at, last);
    if (n < 0)
        return -1;
    // The line as readLine reads it ends in the LF behind the quote; a CR
    // in front of it is taken with it.
    const auto end = static_cast<int>(last - v.at) + 2;
    v.length = end;
    v.taken = last[1] == '\r' ? end + 1 : end;
    ibp = static_cast<int16_t>(end - 1);
    return n;
#else
    (void)bank;
    (void)v;
    (void)zeros;
    return -1;
#endif
}
