// Input record splitter: takes the quoted, comma-separated fields of the line
// in buf apart into FieldTable and fieldStore.
#include "input/split_field.h"

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/buf.h"
#include "common/message.h"
#include "def/conv_def.h"

FieldEntry FieldTable[FIELD_MAX];
char fieldStore[FIELD_STORE_SIZE];
int16_t fieldFill;

static const char NOT_U7_TEXT[] = "\t入力ファイルがＵ７とちゃいまっせ。\n";
static const char TOO_FEW_TEXT[] = "\t入力ファイルの項目数が定義より少くのおます。\n";

// The store cannot overflow: every text byte stored for a line is a byte of
// that line behind an opening quote, so one line stores fewer than LINE_LIMIT
// bytes, refused fields included.
static_assert(LINE_LIMIT < FIELD_STORE_SIZE, "a line's texts fit in fieldStore");

// The first byte from p on, before end, that is a quote or a line feed; end
// when there is none. With COPY the bytes in front of it are copied to dst on
// the way, and up to fifteen bytes behind it as well: dst must have room for
// end - p + 16 bytes. Sixteen bytes are compared at a time where SSE2 is
// there, so that the scan of a usual field ends in its first step, and eight
// at a time elsewhere: a byte equal to the one sought turns into a zero, and
// (x - 0x01..) & ~x & 0x80.. marks the lowest zero byte of x exactly (a
// borrow only runs upwards from it).
template <bool COPY>
__attribute__((always_inline)) static inline const char* scanText(const char* p,
                                                                  const char* end, char* dst)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i lf = _mm_set1_epi8('\n');
    // The last load may reach behind end, never behind buf.
    while (p < end && p + 16 <= buf + BUF_SIZE) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if constexpr (COPY) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
            dst += 16;
        }
        unsigned m = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, lf))));
        if (end - p < 16)
            m &= (1u << (end - p)) - 1;  // bytes behind end are no part of the line
        if (m != 0)
            return p + std::countr_zero(m);
        if (end - p <= 16)
            return end;
        p += 16;
    }
#else
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t ONES = 0x0101010101010101ull;
        constexpr uint64_t HIGHS = 0x8080808080808080ull;
        while (end - p >= 8) {
            uint64_t w;
            memcpy(&w, p, 8);
            if constexpr (COPY) {
                memcpy(dst, &w, 8);
                dst += 8;
            }
            uint64_t q = w ^ (ONES * '"');
            uint64_t l = w ^ (ONES * '\n');
            uint64_t m = (((q - ONES) & ~q) | ((l - ONES) & ~l)) & HIGHS;
            if (m != 0)
                return p + (std::countr_zero(m) >> 3);
            p += 8;
        }
    }
#endif
    while (p < end && *p != '"' && *p != '\n') {
        if constexpr (COPY)
            *dst++ = *p;
        p++;
    }
    return p;
}

// Takes field j of the line in buf at pos, as splitField does; pos and fill
// stand for ibp and fieldFill, kept in locals by the callers so that the
// stores into the tables cannot make them be read again from memory.
__attribute__((always_inline)) static inline int takeField(int16_t j, int& pos, int& fill)
{
    const int end = lineEnd;
    if (pos >= end || buf[pos] != '"')
        return 1;
    const int start = pos + 1;  // the first text byte, behind the opening quote

    // The text runs until a line feed, the end of the line, a quote that
    // closes it, or 256 bytes. A quote closes the field only when a comma or
    // the line feed follows it; a quote that ends a line without line feed is
    // text. The scan stops on both bytes at once and looks behind a quote only
    // when it meets one.
    const int limit = end - start > FIELD_TEXT_MAX ? start + FIELD_TEXT_MAX : end;

    // Fields behind the last entry are checked byte for byte like the others,
    // but no item can name them, so nothing of them is kept. A kept text is
    // copied during the scan when the store has room for all that the scan
    // may write (the texts stored before this field came from bytes in front
    // of it, so only the last fields of a very long line miss it), else
    // behind it.
    const bool keep = j < FIELD_MAX;
    const bool copying = keep && fill + (limit - start) + 16 <= FIELD_STORE_SIZE;
    char* dst = fieldStore + fill;
    int p = start;
    for (;;) {
        const char* stop = copying ? scanText<true>(buf + p, buf + limit, dst + (p - start))
                                   : scanText<false>(buf + p, buf + limit, nullptr);
        p = static_cast<int>(stop - buf);
        if (p < limit && buf[p] == '"' &&
            !(p + 1 < end && (buf[p + 1] == ',' || buf[p + 1] == '\n'))) {
            if (copying)
                dst[p - start] = '"';
            p++;  // a quote inside the text
            continue;
        }
        break;
    }
    const int n = p - start;
    pos = p;
    if (keep) {
        if (!copying)
            memcpy(dst, buf + start, static_cast<size_t>(n));
        FieldTable[j].start = static_cast<int16_t>(fill);
        FieldTable[j].length = static_cast<int16_t>(n);
    }

    // After 256 text bytes a quote closes the field whatever follows it.
    if (p >= end || buf[p] != '"')
        return 1;
    if (keep)
        fill += n;
    pos = p + 1;
    if (pos < end && buf[pos] == ',')
        pos++;
    return 0;
}

int splitField(int16_t j)
{
    assert(j >= 0);
    assert(lineEnd <= LINE_LIMIT);
    int pos = ibp;
    int fill = fieldFill;
    int r = takeField(j, pos, fill);
    ibp = static_cast<int16_t>(pos);
    fieldFill = static_cast<int16_t>(fill);
    return r;
}

#if defined(__SSE2__)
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
__attribute__((always_inline)) static inline void copyBlock(char* dst, const char* src)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
}

// SHORT tells that the whole line lies 64 bytes or more in front of the end
// of buf: blocks may then be read anywhere in it.
template <bool SHORT>
__attribute__((always_inline)) static inline void copyText(char* dst, const char* src, int len)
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
                copyText<SHORT>(fieldStore + stored, buf + start, len);
                FieldTable[n].start = static_cast<int16_t>(stored);
                FieldTable[n].length = static_cast<int16_t>(len);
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
// than 256 bytes; the general steps then take the line from its start.
static int takePlainLine(const uint64_t* stops, const uint64_t* quoteBits,
                         const uint64_t* feedBits, int words, int& pos, int& fill)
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

// Takes the fields of the whole line, from pos 0 with fill 0, under the
// line-level rule: a plain line all at once, any other field by field.
// Returns the number of fields taken, or -1 - n when field n is refused; pos
// and fill as takeField leaves them.
static int takeFields(int& pos, int& fill)
{
#if defined(__SSE2__)
    uint64_t stops[STOP_WORDS];
    uint64_t quoteBits[STOP_WORDS];
    uint64_t feedBits[STOP_WORDS];
    const int words = markStops(stops, quoteBits, feedBits);
    const int plain = takePlainLine(stops, quoteBits, feedBits, words, pos, fill);
    if (plain >= 0)
        return plain;
#endif
    const int end = lineEnd;
    int n = 0;
    // At the end of a line without line feed there is no byte at pos, and
    // the field is refused.
    while (pos >= end || buf[pos] != '\n') {
        if (takeField(static_cast<int16_t>(n), pos, fill) != 0)
            return -1 - n;
        n++;
    }
    return n;
}

// Sets the length of every entry from k on to 0, keeping their starts.
static void emptyFrom(int k)
{
#if defined(__SSE2__)
    // Four entries at a time, as 16 bytes of start, length, start, length
    // ...: in the first group the entries in front of k keep their lengths.
    static_assert(sizeof(FieldEntry) == 4 && FIELD_MAX % 4 == 0);
    static_assert(std::endian::native == std::endian::little);
    alignas(16) static const int16_t KEEP[4][8] = {
        {-1, 0, -1, 0, -1, 0, -1, 0},
        {-1, -1, -1, 0, -1, 0, -1, 0},
        {-1, -1, -1, -1, -1, 0, -1, 0},
        {-1, -1, -1, -1, -1, -1, -1, 0},
    };
    auto* groups = reinterpret_cast<__m128i*>(FieldTable);
    int g = k >> 2;
    if (g < FIELD_MAX / 4) {
        const __m128i keep = _mm_load_si128(reinterpret_cast<const __m128i*>(KEEP[k & 3]));
        _mm_storeu_si128(groups + g, _mm_and_si128(_mm_loadu_si128(groups + g), keep));
        const __m128i starts = _mm_load_si128(reinterpret_cast<const __m128i*>(KEEP[0]));
        while (++g < FIELD_MAX / 4)
            _mm_storeu_si128(groups + g, _mm_and_si128(_mm_loadu_si128(groups + g), starts));
    }
#else
    for (; k < FIELD_MAX; k++)
        FieldTable[k].length = 0;
#endif
}

int splitLine()
{
    assert(lineEnd <= LINE_LIMIT);
    int pos = 0;
    int fill = 0;
    const int n = takeFields(pos, fill);
    ibp = static_cast<int16_t>(pos);
    fieldFill = static_cast<int16_t>(fill);
    if (n < 0) {
        printMessage(HEAD_ZELM_NL, "%s", NOT_U7_TEXT);
        return 1;
    }

    // A field this line lacks reads as empty, not as what an earlier, longer
    // line left at its start. An entry that is not set has length 0 already,
    // so every length from entry n on is set to 0.
    emptyFrom(n);

    if (n < ConvDef.itemCount - ConvDef.msgCount) {
        printMessage(HEAD_ZELM_NL, "%s", TOO_FEW_TEXT);
        return 1;
    }
    return 0;
}

void clearFieldTable()
{
    for (FieldEntry& e : FieldTable) {
        e.start = NOT_SET;
        e.length = 0;
    }
}

void resetFields()
{
    clearFieldTable();
    memset(fieldStore, 0, sizeof fieldStore);
    fieldFill = 0;
}
