// Whole-line splitter: a plain line's fields taken at once from a bitmap of
// the line's quotes, commas and line feeds, in blocks of 16 bytes. It gives
// the same fields as the field-by-field loop of split_field.cpp, or refuses
// the line, which then goes to that loop.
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

// The stops of a whole line as one bit per byte: bit p of word p / 64 is set
// when byte p ends a field's text, that is a line feed, or a quote with a
// comma or the line feed behind it inside the line. Bits from lineEnd on are
// clear. The quotes and the line feeds of the line go into quoteBits and
// feedBits the same way. Returns the number of words written.
static constexpr int STOP_WORDS = (LINE_LIMIT + 63) / 64 + 1;

static int markStops(uint64_t* stops, uint64_t* quoteBits, uint64_t* feedBits)
{
    const int end = lineEnd;
    const int words = (end + 63) / 64;
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i lf = _mm_set1_epi8('\n');
    // Each word's bits are gathered in registers; a word's stops are known
    // once the next word's first byte is.
    uint64_t lastQuotes = 0;
    uint64_t lastFeeds = 0;
    uint64_t lastEnders = 0;  // comma or line feed
    for (int w = 0; w < words; w++) {
        uint64_t quotes = 0;
        uint64_t feeds = 0;
        uint64_t enders = 0;
        const int from = w * 64;
        const int to = end - from < 64 ? end : from + 64;
        // The bits of the 16 bytes at o, shift bits up in the word.
        auto addBlock = [&](int o, int shift) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + o));
            const __m128i isLf = _mm_cmpeq_epi8(v, lf);
            auto bits = [](__m128i m) {
                return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m)));
            };
            quotes |= bits(_mm_cmpeq_epi8(v, quote)) << shift;
            feeds |= bits(isLf) << shift;
            enders |= bits(_mm_or_si128(isLf, _mm_cmpeq_epi8(v, comma))) << shift;
        };
        int o = from;
        if (from + 64 <= BUF_SIZE) {
            // Four blocks at fixed places; bits for bytes behind the line's
            // end are cleared below.
            for (int b = 0; b < 64; b += 16)
                addBlock(from + b, b);
            o = to;
        }
        for (; o < to && o + 16 <= BUF_SIZE; o += 16)
            addBlock(o, o - from);
        for (; o < to; o++) {  // the last bytes of a line that reaches the end of buf
            const uint64_t bit = uint64_t{1} << (o - from);
            if (buf[o] == '"')
                quotes |= bit;
            if (buf[o] == '\n')
                feeds |= bit;
            if (buf[o] == ',' || buf[o] == '\n')
                enders |= bit;
        }
        if (to - from < 64) {  // bytes behind the line's end are none of it
            const uint64_t inside = (uint64_t{1} << (to - from)) - 1;
            quotes &= inside;
            feeds &= inside;
            enders &= inside;
        }
        quoteBits[w] = quotes;
        feedBits[w] = feeds;
        if (w > 0)
            stops[w - 1] = lastFeeds | (lastQuotes & ((lastEnders >> 1) | (enders << 63)));
        lastQuotes = quotes;
        lastFeeds = feeds;
        lastEnders = enders;
    }
    if (words > 0)
        stops[words - 1] = lastFeeds | (lastQuotes & (lastEnders >> 1));
    stops[words] = 0;
    return words;
}

// Copies a field's text of len bytes from src in buf to dst in fieldStore.
// Whole blocks go where there is room for them: one to four for a usual
// field. The store always lags behind the line (every field in front has
// spent a quote at least), so room behind src in buf is room behind dst.
static_assert(FIELD_STORE_SIZE >= BUF_SIZE - 1);
static inline void copyBlock(char* dst, const char* src)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
}

// SHORT tells that the whole line lies 64 bytes or more in front of the end
// of buf: blocks may then be read anywhere in it.
template <bool SHORT>
static inline void copyText(char* dst, const char* src, int len)
{
    if (SHORT || (len <= 64 && src + 64 <= buf + BUF_SIZE)) {
        copyBlock(dst, src);
        copyBlock(dst + 16, src + 16);
        if (len > 32) {
            copyBlock(dst + 32, src + 32);
            copyBlock(dst + 48, src + 48);
            if (len > 64)  // a short line only
                memcpy(dst + 64, src + 64, static_cast<size_t>(len - 64));
        }
    } else {
        memcpy(dst, src, static_cast<size_t>(len));
    }
}

// The fields of a plain line, the stretches between its closing stops, into
// FieldTable and fieldStore. A SHORT line (64 bytes or more in front of the
// end of buf, and no longer than a field's 256 bytes and its quotes and line
// feed) needs neither the cut nor the bounds checked. Returns the number of
// fields, or -1 when one is longer than 256 bytes; stored is set to the bytes
// stored.
template <bool SHORT>
static int takeStretches(const uint64_t* stops, int words, int feedWord, uint64_t feedBit,
                         int& stored)
{
    // The bank's table and store, held here: the compiler would otherwise
    // read both pointers again behind every copy.
    FieldEntry* const table = FieldTable;
    char* const store = fieldStore;
    int start = 1;
    int n = 0;
    stored = 0;
    for (int w = 0; w < words; w++) {
        uint64_t bits = w == feedWord ? stops[w] & ~feedBit : stops[w];
        for (; bits != 0; bits &= bits - 1) {
            const int p = w * 64 + std::countr_zero(bits);
            const int len = p - start;
            if (!SHORT && len > FIELD_TEXT_MAX)
                return -1;
            if (n < FIELD_MAX) {
                copyText<SHORT>(store + stored, buf + start, len);
                table[n].start = static_cast<int16_t>(stored);
                table[n].length = static_cast<int16_t>(len);
                stored += len;
            }
            n++;
            start = p + 3;
        }
    }
    return n;
}

// A plain line: a quote at its start, a line feed at its end, and every
// field closed by a quote that a comma and the next field's opening quote
// follow (the last one by the line feed), no opening quote being a stop
// itself. Its fields are then the stretches between consecutive stops, and
// they are taken without looking at the line's bytes again. Returns the
// number of fields, or -1 when the line is not plain or a field is longer
// than 256 bytes.
static int takeMarked(const uint64_t* stops, const uint64_t* quoteBits, const uint64_t* feedBits,
                      int words, int& pos, int& fill)
{
    const int end = lineEnd;
    if (end < 3 || buf[0] != '"' || buf[end - 1] != '\n' || (stops[0] & 1) != 0)
        return -1;
    // Closing stops: all but the line feed at the end; the last one right
    // before it.
    const int feedWord = (end - 1) >> 6;
    const uint64_t feedBit = uint64_t{1} << ((end - 1) & 63);
    const int lastWord = (end - 2) >> 6;
    const uint64_t lastBit = uint64_t{1} << ((end - 2) & 63);
    if ((stops[lastWord] & lastBit) == 0)
        return -1;
    auto closing = [&](int w) { return w == feedWord ? stops[w] & ~feedBit : stops[w]; };
    uint64_t bad = 0;
    uint64_t carry1 = 0;
    uint64_t carry2 = 0;
    for (int w = 0; w < words; w++) {
        uint64_t inner = closing(w);  // closing stops followed by a comma
        if (w == lastWord)
            inner &= ~lastBit;
        const uint64_t next1 = (inner << 1) | carry1;  // the bytes behind them
        const uint64_t next2 = (inner << 2) | carry2;  // and the next ones
        carry1 = inner >> 63;
        carry2 = inner >> 62;
        bad |= closing(w) & ~quoteBits[w];  // a line feed inside the line
        bad |= next1 & feedBits[w];         // a line feed instead of a comma
        bad |= next2 & ~quoteBits[w];       // no opening quote
        bad |= next2 & stops[w];            // an opening quote that is a stop
    }
    if (bad != 0)
        return -1;

    int stored = 0;
    const int n = end - 3 <= FIELD_TEXT_MAX && end + 64 <= BUF_SIZE
                      ? takeStretches<true>(stops, words, feedWord, feedBit, stored)
                      : takeStretches<false>(stops, words, feedWord, feedBit, stored);
    if (n < 0)
        return -1;
    pos = end - 1;
    fill = stored;
    return n;
}

#endif

int takePlainLine([[maybe_unused]] int& pos, [[maybe_unused]] int& fill)
{
#if defined(__SSE2__)
    uint64_t stops[STOP_WORDS];
    uint64_t quoteBits[STOP_WORDS];
    uint64_t feedBits[STOP_WORDS];
    const int words = markStops(stops, quoteBits, feedBits);
    return takeMarked(stops, quoteBits, feedBits, words, pos, fill);
#else
    return -1;
#endif
}
