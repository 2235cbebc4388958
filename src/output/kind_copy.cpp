// Copies: the field's first len bytes, blanks behind a shorter one. The row
// editor and the block writers.
#include <bit>
#include <cassert>
#include <cstring>

#include "common/buf.h"
#include "def/conv_def.h"
#include "input/split_field.h"
#include "output/item_plan.h"
#include "output/totals.h"

namespace {

// Copy: the field's first len bytes (len at least 1) at o, blanks behind a
// shorter one. Returns the end.
inline char* putCopy(char* o, const FieldText& t, int len)
{
    const int n = t.n < len ? t.n : len;
    memcpy(o, t.p, static_cast<size_t>(n));
    memset(o + n, ' ', static_cast<size_t>(len - n));
    return o + len;
}

// A copy by putCopy.
__attribute__((noinline)) char* copyByRule(char* o, const ItemPlan& p, const FieldBank& bank,
                                           int tail, int behind)
{
    o = putCopy(o, textOf(p, bank), p.len);
    return handOnAs(tail, behind, o, p, bank);
}

// A copy of any length.
template <int SKP, int TAIL, int BEHIND>
char* writeCopy(char* o, const ItemPlan& p, const FieldBank& bank)
{
    o = blanksOf<SKP, BEHIND>(o, p);
    return p.len > 0 ? copyByRule(o, p, bank, TAIL, BEHIND) : handOn<TAIL, BEHIND>(o, p, bank);
}

// A copy of 1 to 16 bytes (WIDE: 17 to 32), as putCopy writes it, in one
// block (two): the text, blanks from its end on, then with BEHIND_KEPT the
// 16 bytes (32) behind the item put back as they were. A field too near the
// end of the store for the blocks goes to putCopy.
template <int SKP, bool WIDE, int TAIL, int BEHIND>
char* writeBlockCopy(char* o, const ItemPlan& p, const FieldBank& bank)
{
    o = blanksOf<SKP, BEHIND>(o, p);
#if defined(__SSE2__)
    FieldText t;
    if (blockText(p, bank, WIDE ? 32 : 16, t)) {
        // Counts as wide as a pointer: no widening of either in front of
        // the stores.
        const ptrdiff_t len = p.len;
        const ptrdiff_t n = t.n < len ? t.n : len;
        char* const end = o + len;
        const __m128i blanks = _mm_set1_epi8(' ');
        const __m128i after0 = load16(end);
        const __m128i after1 = WIDE ? load16(end + 16) : after0;
        store16(o, load16(t.p));
        if (WIDE)
            store16(o + 16, load16(t.p + 16));
        store16(o + n, blanks);
        if (WIDE)
            store16(o + n + 16, blanks);
        if constexpr (BEHIND == BEHIND_KEPT) {
            store16(end, after0);
            if (WIDE)
                store16(end + 16, after1);
        }
        return handOn<TAIL, BEHIND>(end, p, bank);
    }
#endif
    return copyByRule(o, p, bank, TAIL, BEHIND);
}

}  // namespace

int editCopy(int16_t k)
{
    const FieldText t = itemText(k);
    const int len = ConvDef.Item.len[k];
    if (len > 0 && len <= room()) {
        ibp = static_cast<int16_t>(putCopy(buf + ibp, t, len) - buf);
    } else {
        for (int i = 0; i < len; i++)
            if (emitChar(i < t.n ? t.p[i] : ' ') != 0)
                return 1;
    }
    keepWholeCharacters(t, len, ibp - 1);
    return 0;
}

// The writer of a copy's plan p, in one block or two where it is short enough.
Writer copyWriter(const ItemPlan& p, int skp, int tail, int behind)
{
    return pickWriter(skp, tail, behind, [&]<int SKP, int TAIL, int BEHIND>() -> Writer {
        if (p.len > 0 && p.len <= 16)
            return writeBlockCopy<SKP, false, TAIL, BEHIND>;
        if (p.len > 16 && p.len <= 32)
            return writeBlockCopy<SKP, true, TAIL, BEHIND>;
        return writeCopy<SKP, TAIL, BEHIND>;
    });
}
