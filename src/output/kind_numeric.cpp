// Numeric patterns: the field right-aligned under a pattern of digits. The
// row editor and the block writers.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/buf.h"
#include "def/conv_def.h"
#include "input/split_field.h"
#include "output/item_plan.h"
#include "output/totals.h"

namespace {

// The bytes of KEEP_FROM, then 32 pad bytes and 32 zero bytes. A plan's pad
// points at the pad bytes: 16 bytes from 32 - i on are the pad in their
// first i bytes and 0 behind them, and the 16 bytes 64 in front of those are
// 0xff from byte i on.
// KEEP_FROM's bytes in the row, read from the plan's pointer: 1 fewer instruction a line (callgrind).
struct PadRow {
    uint8_t bytes[128];
};

constexpr PadRow padRow(char c)
{
    PadRow r{};
    for (int i = 0; i < 32; i++) {
        r.bytes[32 + i] = 0xff;
        r.bytes[64 + i] = static_cast<uint8_t>(c);
    }
    return r;
}

constexpr PadRow BLANKS = padRow(' ');
constexpr PadRow ZEROS = padRow('0');

// Numeric pattern: the field right-aligned under the pattern. A short field is
// padded in front ("0" when the pattern begins with "n"), a long one keeps its
// rightmost bytes; then "n" and "z" take the field bytes as in an edit
// pattern, and every other pattern byte writes nothing. The pad and the
// field bytes together are at most the pattern's length.
template <typename Out>
int editNumeric(const FieldText t, const char* form, int len, Out& writer)
{
    Out out = writer;
    int j = 0;
    if (len > t.n) {
        char pad = form[0] == 'n' ? '0' : ' ';
        for (int p = t.n; p < len; p++)
            if (out.put(pad) != 0)
                return 1;
    } else {
        j = t.n - len;
    }

    bool sig = false;
    for (int i = 0; i < len; i++) {
        if (j >= t.n)
            break;  // no field byte left: nothing more is written
        char f = form[i];
        char b;
        if ((f != 'n' && f != 'z') || !digitUnder(f, t.p[j++], sig, b))
            continue;
        if (out.put(b) != 0)
            return 1;
    }
    out.done();
    writer = out;
    return 0;
}

#if defined(__SSE2__)
// Bits of the bytes that are digits other than "0", of the digitMarks marks;
// any other byte sets its bit or not.
inline uint32_t nonZerosIn(__m128i marks)
{
    // Adding 9 with saturation turns the mark of "0" into 127 and those of "1"
    // to "9" into 128 to 136: the top bit, which the mask takes, tells them
    // apart.
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_adds_epu8(marks, _mm_set1_epi8(9))));
}
#endif

// A numeric pattern of n and z only, whose field bytes under it are all
// digits. Each digit is then written as it is, so the output is the pad and
// the field's last (at most count) bytes, with the zeros under z in front of
// the first other digit or n blanked. Output byte q shows the field byte
// count - q places from its end (for q at the pad's end and behind). Returns
// the end, or null with nothing written when the field holds another byte
// or the blocks would reach outside fieldStore (wide tells that the pattern
// has more than 16 bytes; 16 bytes behind the item lie in buf). Without SSE2
// there is no such form: the pattern's template writes every numeric item.
// Inlined into its writers: 15 fewer instructions a line (callgrind).
template <int BEHIND>
__attribute__((always_inline)) inline char* writeNumber([[maybe_unused]] char* o,
                                                        [[maybe_unused]] const ItemPlan& p,
                                                        [[maybe_unused]] const FieldBank& bank,
                                                        [[maybe_unused]] bool wide)
{
#if defined(__SSE2__)
    const ptrdiff_t count = p.count;
    const FieldEntry e = bank.table[p.field];
    // The larger of count - e.length and 0.
    // A choice, not the sign spread as a mask: 2 fewer instructions a line (callgrind).
    // At a pointer's width, as used below.
    const ptrdiff_t lack = count - ptrdiff_t{e.length};
    const ptrdiff_t pad = lack > 0 ? lack : 0;
    // The place in the bank's store of the field byte under output byte
    // 0; below 0 for a field that no line has had, which starts at NOT_SET
    // with no bytes.
    const ptrdiff_t at = e.start - lack;
    if (static_cast<size_t>(at) > FIELD_STORE_SIZE - 32)
        return nullptr;
    const __m128i lo = load16(bank.text + at);
    // Both words from one mark of the digits: 1 fewer instruction a line (callgrind).
    const __m128i marksLo = digitMarks(lo);
    uint32_t others = static_cast<uint32_t>(_mm_movemask_epi8(marksLo));
    uint32_t digits = nonZerosIn(marksLo);
    __m128i hi = lo;
    if (wide) {
        hi = load16(bank.text + at + 16);
        const __m128i marksHi = digitMarks(hi);
        others |= static_cast<uint32_t>(_mm_movemask_epi8(marksHi)) << 16;
        digits |= nonZerosIn(marksHi) << 16;
    }
    if (((others & p.shown) >> pad) != 0)
        return nullptr;
    // Pattern byte i meets output byte pad + i. Under a leading n the pad is
    // "0" and no zero is blanked; a field of zeros under z is blanked whole.
    // The zeros blanked end at the first field byte that is another digit,
    // stands under n, or lies behind the pattern (bytes read behind the
    // field may be zeros too). A pattern's bits lie below FORM_MAX: stops has
    // a bit by the pattern's end, which keeps the rows below in bounds.
    // The first stop counted, widths as used: 5 fewer instructions a line (callgrind).
    static_assert(FORM_MAX < 32, "a pattern's bits in one word");
    const uint32_t stops = (digits | p.hidden) >> pad | p.zNot;
    const ptrdiff_t back = -pad - __builtin_ctz(stops);  // stops is never 0
    // Bytes from the first one shown on, from the row of 32 zeros and 32
    // 0xff in front of the plan's pad, and the pad in front of them, from its
    // row of pad and zeros.
    const __m128i out0 =
        _mm_or_si128(_mm_and_si128(load16(p.pad + back - 32), lo), load16(p.pad + back + 32));
    __m128i out1 = out0;
    if (wide)
        out1 = _mm_or_si128(_mm_and_si128(load16(p.pad + back - 16), hi),
                            load16(p.pad + back + 48));
    return storeExact<BEHIND>(o, static_cast<int>(count), out0, out1, wide);
#else
    return nullptr;
#endif
}

// A numeric pattern by its row editor's template, behind the skip blanks at o.
__attribute__((noinline)) char* numericByRow(char* o, const ItemPlan& p, const FieldBank& bank,
                                             int tail, int behind, int skip)
{
    const FieldText t = textOf(p, bank);
    o = byRow(o + skip, [&](Cursor& out) { editNumeric(t, p.form, p.count, out); });
    return handOnAs(tail, behind, o, p, bank);
}

// A numeric pattern of n and z only; WIDE tells that it has more than 16
// bytes.
// The slow way given the item's start and its blanks: 2 fewer instructions a line (callgrind).
template <int SKP, bool WIDE, int TAIL, int BEHIND>
char* writeNumeric(char* o, const ItemPlan& p, const FieldBank& bank)
{
    char* const e = writeNumber<BEHIND>(blanksOf<SKP, BEHIND>(o, p), p, bank, WIDE);
    if (e == nullptr)
        return numericByRow(o, p, bank, TAIL, BEHIND, SKP < 2 ? SKP : p.skp);
    return handOn<TAIL, BEHIND>(e, p, bank);
}

// A numeric pattern with other bytes than n and z, by its row editor's
// template.
template <int SKP, int TAIL, int BEHIND>
char* writeOtherNumeric(char* o, const ItemPlan& p, const FieldBank& bank)
{
    return numericByRow(blanksOf<SKP, BEHIND>(o, p), p, bank, TAIL, BEHIND, 0);
}

}  // namespace

// The numeric part of plan p, from its form text.
void planNumeric(ItemPlan& p, const char* form)
{
    p.most = p.count;  // the pad and the field bytes together
    p.pad = (form[0] == 'n' ? ZEROS.bytes : BLANKS.bytes) + 64;
    p.digitsOnly = p.count > 0;
    p.shown = (uint32_t{1} << p.count) - 1;
    for (int i = 0; i < p.count; i++) {
        if (form[i] == 'z')
            p.zAt |= uint32_t{1} << i;
        else if (form[i] != 'n')
            p.digitsOnly = false;
    }
    p.hidden = ~p.shown;
    p.zNot = ~p.zAt;
}

int editNumeric(int16_t k)
{
    const FieldText t = itemText(k);
    const char* form = ConvDef.Item.form[k];
    const int len = formLength(form);
    if (len <= room()) {
        Unchecked out;
        return editNumeric(t, form, len, out);
    }
    Checked out;
    return editNumeric(t, form, len, out);
}

// The writer of a numeric pattern's plan p.
Writer numericWriter(const ItemPlan& p, int skp, int tail, int behind)
{
    return pickWriter(skp, tail, behind, [&]<int SKP, int TAIL, int BEHIND>() -> Writer {
        if (p.digitsOnly)
            return p.count > 16 ? writeNumeric<SKP, true, TAIL, BEHIND>
                                : writeNumeric<SKP, false, TAIL, BEHIND>;
        return writeOtherNumeric<SKP, TAIL, BEHIND>;
    });
}
