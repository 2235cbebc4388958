// Binary numbers: the field's decimal value in 1, 2 or 4 bytes, low byte
// first. The row editor and the block writers.
#include <bit>
#include <cassert>
#include <cstring>

#include "common/buf.h"
#include "def/conv_def.h"
#include "input/split_field.h"
#include "output/item_plan.h"
#include "output/totals.h"

namespace {

// Binary number: the field read as a decimal number (leading blanks and tabs,
// one sign, digits). Digits are summed modulo 2 to the 64th, which keeps the
// low 32 bits exact.
inline uint64_t binaryValue(const FieldText t)
{
    // A zero byte ends the text, and it is none of the bytes read here: the
    // reading stops at it without a search for it.
    const int n = t.n < FIELD_TEXT_MAX ? t.n : FIELD_TEXT_MAX;
    const char* s = t.p;
    int i = 0;
    while (i < n && (s[i] == ' ' || s[i] == '\t'))
        i++;
    bool neg = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
        neg = s[i] == '-';
        i++;
    }
    uint64_t v = 0;
    while (i < n && isDigit(s[i]))
        v = v * 10 + static_cast<uint64_t>(s[i++] - '0');
    return neg ? 0 - v : v;
}

// Value v in width bytes (1, 2 or 4; none for any other width) at o, low
// byte first. Returns the end.
inline char* putBinary(char* o, uint64_t v, int width)
{
    const uint32_t low = static_cast<uint32_t>(v);
    switch (width) {
    case 4:
        o[3] = static_cast<char>(low >> 24);
        o[2] = static_cast<char>(low >> 16);
        [[fallthrough]];
    case 2:
        o[1] = static_cast<char>(low >> 8);
        [[fallthrough]];
    case 1:
        o[0] = static_cast<char>(low);
        return o + width;
    default:
        return o;
    }
}

// A binary item's field value, as binaryValue reads it. With SSE2 a field
// that begins with 1 to 16 digits and has no more is read in blocks; any
// other field (blanks or a sign in front, no digit, more digits), one whose
// blocks would reach outside fieldStore, and every field without SSE2 go to
// binaryValue.
// Inlined into its writers: 35 fewer instructions a line (callgrind, direct-access job).
__attribute__((always_inline)) inline uint64_t fieldValue(const FieldText& t,
                                                          [[maybe_unused]] const char* store)
{
#if defined(__SSE2__)
    const int at = static_cast<int>(t.p - store);
    if (t.n <= 0 || at + 16 > FIELD_STORE_SIZE)
        return binaryValue(t);
    const int n = t.n < 16 ? t.n : 16;
    const int d = std::countr_zero(~digitsIn(load16(t.p)) | uint32_t{1} << n);
    if (d == 0 || at + d < 16 || (d == 16 && t.n > 16))
        return binaryValue(t);
    // The digits as the last d bytes of a block, less "0", zeros in front.
    const __m128i x = _mm_and_si128(_mm_sub_epi8(load16(t.p + d - 16), _mm_set1_epi8('0')),
                                    load16(KEEP_FROM + 16 + d));
    // Pairs of digits, then fours, then eights: each word of a pair times
    // 10, 100 or 10,000, plus the one behind it.
    const __m128i zero = _mm_setzero_si128();
    const __m128i tens = _mm_set1_epi32(0x0001000a);
    const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(x, zero), tens),
                                          _mm_madd_epi16(_mm_unpackhi_epi8(x, zero), tens));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));
    const __m128i eights =
        _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(0x00012710));
    const uint32_t high = static_cast<uint32_t>(_mm_cvtsi128_si32(eights));
    const uint32_t low = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 4)));
    return uint64_t{high} * 100000000 + low;
#else
    return binaryValue(t);
#endif
}

// A binary number of WIDTH bytes (0 for a width that writes nothing).
template <int SKP, int WIDTH, int TAIL, int BEHIND>
char* writeBinary(char* o, const ItemPlan& p, const FieldBank& bank)
{
    o = blanksOf<SKP, BEHIND>(o, p);
    if constexpr (WIDTH != 0)
        o = putBinary(o, fieldValue(textOf(p, bank), bank.text), WIDTH);
    return handOn<TAIL, BEHIND>(o, p, bank);
}

// The writer of a binary item's plan p, by its width.
template <int SKP, int TAIL, int BEHIND>
Writer binaryWriterOf(const ItemPlan& p)
{
    switch (p.most) {
    case 1:
        return writeBinary<SKP, 1, TAIL, BEHIND>;
    case 2:
        return writeBinary<SKP, 2, TAIL, BEHIND>;
    case 4:
        return writeBinary<SKP, 4, TAIL, BEHIND>;
    default:
        return writeBinary<SKP, 0, TAIL, BEHIND>;
    }
}

}  // namespace

// Binary number: the field's value in len bytes, low byte first; a len other
// than 1, 2 or 4 writes nothing.
int editBinary(int16_t k)
{
    const uint64_t v = binaryValue(itemText(k));
    const int width = ConvDef.Item.len[k];
    if (!binaryWidth(width))
        return 0;
    if (width <= room()) {
        ibp = static_cast<int16_t>(putBinary(buf + ibp, v, width) - buf);
        return 0;
    }
    for (int b = 0; b < width; b++)
        if (emitChar(static_cast<char>((v >> (8 * b)) & 0xff)) != 0)
            return 1;
    return 0;
}

// The writer of a binary item's plan p, by its width.
Writer binaryWriter(const ItemPlan& p, int skp, int tail, int behind)
{
    return pickWriter(skp, tail, behind, [&]<int SKP, int TAIL, int BEHIND>() -> Writer {
        return binaryWriterOf<SKP, TAIL, BEHIND>(p);
    });
}
