// Messages: the item's own text. The row editor and the block writers.
#include <bit>
#include <cassert>
#include <cstring>

#include "common/buf.h"
#include "def/conv_def.h"
#include "input/split_field.h"
#include "output/item_plan.h"
#include "output/totals.h"

namespace {

// A message of any length by memcpy.
__attribute__((noinline)) int messageByRule(char* o, const ItemPlan& p, const FieldBank& bank,
                                            int tail)
{
    memcpy(o, p.form, static_cast<size_t>(p.len));
    return handOnAs(tail, o + p.len, p, bank);
}

// A message of any length, by memcpy.
template <int SKP, int TAIL>
int writeMessage(char* o, const ItemPlan& p, const FieldBank& bank)
{
    return messageByRule(blanksOf<SKP>(o, p), p, bank, TAIL);
}

#if defined(__SSE2__)
// A message of at most 16 bytes, in one block from its row, which holds
// FORM_MAX + 1 bytes; the bytes behind it are put back as they were.
template <int SKP, int TAIL>
int writeShortMessage(char* o, const ItemPlan& p, const FieldBank& bank)
{
    static_assert(FORM_MAX + 1 >= 16, "a message row holds a whole block");
    o = blanksOf<SKP>(o, p);
    const int len = p.len;
    const __m128i after = load16(o + len);
    store16(o, load16(p.form));
    store16(o + len, after);
    return handOn<TAIL>(o + len, p, bank);
}
#endif

// The writer of a message's plan p: in one block when it is short enough.
template <int SKP, int TAIL>
Writer messageWriterOf([[maybe_unused]] const ItemPlan& p)
{
#if defined(__SSE2__)
    if (p.len <= 16)
        return writeShortMessage<SKP, TAIL>;
#endif
    return writeMessage<SKP, TAIL>;
}

}  // namespace

int editMessage(int16_t k)
{
    const char* form = ConvDef.Item.form[k];
    const int len = ConvDef.Item.len[k];
    assert(len <= FORM_MAX);
    if (len > 0 && len <= room()) {
        memcpy(buf + ibp, form, static_cast<size_t>(len));
        ibp = static_cast<int16_t>(ibp + len);
        return 0;
    }
    for (int i = 0; i < len; i++)
        if (emitChar(form[i]) != 0)
            return 1;
    return 0;
}

// The writer of a message's plan p: in one block when it is short enough.
Writer messageWriter(const ItemPlan& p, int skp, int tail)
{
    return pickWriter(skp, tail,
                      [&]<int SKP, int TAIL>() -> Writer { return messageWriterOf<SKP, TAIL>(p); });
}
