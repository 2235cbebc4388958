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
__attribute__((noinline)) char* messageByRule(char* o, const ItemPlan& p, const FieldBank& bank,
                                              int tail, int behind)
{
    memcpy(o, p.form, static_cast<size_t>(p.len));
    return handOnAs(tail, behind, o + p.len, p, bank);
}

// A message of any length, by memcpy.
template <int SKP, int TAIL, int BEHIND>
char* writeMessage(char* o, const ItemPlan& p, const FieldBank& bank)
{
    return messageByRule(blanksOf<SKP, BEHIND>(o, p), p, bank, TAIL, BEHIND);
}

#if defined(__SSE2__)
// A message of at most 16 bytes, in one block from its row, which holds
// FORM_MAX + 1 bytes; with BEHIND_KEPT the bytes behind it are put back as
// they were.
template <int SKP, int TAIL, int BEHIND>
char* writeShortMessage(char* o, const ItemPlan& p, const FieldBank& bank)
{
    static_assert(FORM_MAX + 1 >= 16, "a message row holds a whole block");
    o = blanksOf<SKP, BEHIND>(o, p);
    const int len = p.len;
    return handOn<TAIL, BEHIND>(storeExact<BEHIND>(o, len, load16(p.form), load16(p.form), false),
                                p, bank);
}
#endif

// The writer of a message's plan p: in one block when it is short enough.
template <int SKP, int TAIL, int BEHIND>
Writer messageWriterOf([[maybe_unused]] const ItemPlan& p)
{
#if defined(__SSE2__)
    if (p.len <= 16)
        return writeShortMessage<SKP, TAIL, BEHIND>;
#endif
    return writeMessage<SKP, TAIL, BEHIND>;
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
Writer messageWriter(const ItemPlan& p, int skp, int tail, int behind)
{
    return pickWriter(skp, tail, behind, [&]<int SKP, int TAIL, int BEHIND>() -> Writer {
        return messageWriterOf<SKP, TAIL, BEHIND>(p);
    });
}
