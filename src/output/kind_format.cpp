// F-formats: the field's text through a format of one conversion. The row
// editor, the format taken apart, and the block writers.
#include <bit>
#include <cassert>
#include <cstring>

#include "common/buf.h"
#include "def/conv_def.h"
#include "input/split_field.h"
#include "output/item_plan.h"
#include "output/totals.h"

namespace {

// The most bytes of a field's text that format f takes: none without a
// conversion, else its precision, FIELD_TEXT_MAX when it has none.
inline int formatCut(const ParsedFormat& f)
{
    if (!f.converted)
        return 0;
    return f.prec >= 0 ? f.prec : FIELD_TEXT_MAX;
}

// The text bytes and blanks that format f gives a text of n bytes.
inline void formatSizes(const ParsedFormat& f, int n, int& take, int& pad)
{
    // Without a conversion the cut and the width are 0: no text, no blanks.
    const int cut = formatCut(f);
    take = cut < n ? cut : n;
    pad = f.width > take ? f.width - take : 0;
}

// The blanks and text bytes that format f gives a text of n bytes. Returns
// whether they fit in space bytes: both the estimate, which leaves out
// widths, and the measured text, which catches them.
inline bool formatFits(const ParsedFormat& f, int estimate, int n, int space, int& take, int& pad)
{
    formatSizes(f, n, take, pad);
    return estimate + n <= space && f.textLen + take + pad <= space;
}

// Writes text t through format f at o, take bytes of it and pad blanks, with
// a zero byte behind (at most at position OUT_LIMIT + 1). Returns the end.
inline char* putFormatted(char* o, const ParsedFormat& f, const FieldText& t, int take, int pad)
{
    char* const end = o + f.textLen + take + pad;
    memcpy(o, f.text, static_cast<size_t>(f.at));
    o += f.at;
    if (f.converted) {
        if (!f.left) {
            memset(o, ' ', static_cast<size_t>(pad));
            o += pad;
        }
        memcpy(o, t.p, static_cast<size_t>(take));
        o += take;
        if (f.left) {
            memset(o, ' ', static_cast<size_t>(pad));
            o += pad;
        }
    }
    memcpy(o, f.text + f.at, static_cast<size_t>(f.textLen - f.at));
    *end = '\0';
    return end;
}

// An F-format by putFormatted, the text's length measured.
__attribute__((noinline)) char* formatByRule(char* o, const ItemPlan& p, const FieldBank& bank,
                                             int tail, int behind)
{
    const FieldText t = textOf(p, bank);
    int take;
    int pad;
    formatSizes(*p.format, textLength(t), take, pad);
    o = putFormatted(o, *p.format, t, take, pad);
    return handOnAs(tail, behind, o, p, bank);
}

// An F-format of any shape.
template <int SKP, int TAIL, int BEHIND>
char* writeFormat(char* o, const ItemPlan& p, const FieldBank& bank)
{
    return formatByRule(blanksOf<SKP, BEHIND>(o, p), p, bank, TAIL, BEHIND);
}

// Where an F-format's writer puts the blanks up to the width, chosen once
// for its plan: none (no width), behind the text ("-"), or in front of it.
enum FormatPad { PAD_NONE, PAD_BEHIND, PAD_FRONT };

#if defined(__SSE2__)
// Format f at o, with at most 16 bytes of its own on each side of its
// conversion and a width of at most 32 (WIDE; else at most 16), for a field
// text t of which the conversion takes at most n bytes (under 32, WIDE; else
// at most 16), 32 bytes of the store from t.p on, as putFormatted writes it:
// the text up to its first zero byte (searched for in the same two blocks,
// or one, unless zeroFree says the line holds none), cut to n and padded
// with blanks to the width where PAD (a FormatPad) puts them; each block
// stored over the start of the next. Then, with BEHIND_KEPT, the 32 bytes
// (16) behind the item are put back as they were and the zero byte put
// behind it. Returns the end.
template <int PAD, bool WIDE, int BEHIND>
__attribute__((always_inline)) inline char* formatInBlocks(char* o, const ParsedFormat& f,
                                                           const FieldText& t, ptrdiff_t n,
                                                           bool zeroFree)
{
    // The format's values are read into locals first: a byte stored into buf
    // could otherwise be any of them, to be read again. The width and the
    // counts are as wide as a pointer: no widening of them in front of the
    // stores.
    const int8_t at = f.at;
    const ptrdiff_t width = f.width;
    const __m128i front = load16(f.text);
    const __m128i back = load16(f.text + at);
    const __m128i blanks = _mm_set1_epi8(' ');
    const __m128i text0 = load16(t.p);
    const __m128i text1 = WIDE ? load16(t.p + 16) : text0;
    const uint32_t stops = WIDE ? endsIn(text0) | endsIn(text1) << 16 : endsIn(text0);
    const ptrdiff_t take = zeroFree ? n : std::countr_zero(stops | uint32_t{1} << n);
    const ptrdiff_t pad = PAD != PAD_NONE && width > take ? width - take : 0;
    char* const end = o + f.textLen + take + pad;
    const __m128i after0 = load16(end);
    const __m128i after1 = WIDE ? load16(end + 16) : after0;
    store16(o, front);
    char* q = o + at;
    if (PAD == PAD_FRONT) {
        store16(q, blanks);
        if (WIDE)
            store16(q + 16, blanks);
        q += pad;
    }
    store16(q, text0);
    if (WIDE)
        store16(q + 16, text1);
    q += take;
    if (PAD == PAD_BEHIND) {
        store16(q, blanks);
        if (WIDE)
            store16(q + 16, blanks);
        q += pad;
    }
    store16(q, back);
    if constexpr (BEHIND == BEHIND_KEPT) {
        store16(end, after0);
        if (WIDE)
            store16(end + 16, after1);
        *end = '\0';
    }
    return end;
}
#endif

// How the text of an F-format with a width of at most 32 meets its writer's
// blocks, chosen once for its plan from p.narrow and p.cut: with a width of
// at most 16, the text goes in one block wherever the cut leaves at most 16
// bytes of it, which a cut of at most 16 always does (FIT_CUT) and a larger
// one where the field has at most 16 bytes, cutting nothing there
// (FIT_OPEN); a wider one goes in two blocks (FIT_WIDE).
enum FormatFit { FIT_CUT, FIT_OPEN, FIT_WIDE };

// An F-format with at most 16 bytes of its own on each side of its
// conversion and a width of at most 32 ("[%s]", "%%%-6s%%"; BARE: one
// conversion and nothing else, "%-8s", "%10.4s"), as putFormatted writes it,
// by formatInBlocks, in one block of text where FIT (a FormatFit) lets it. A
// bare one in one block: the field's first bytes are searched for a zero
// byte (unless the bank's line is known to hold none), the text and the
// blanks stored over each other, then with BEHIND_KEPT the 16 bytes behind
// the item put back and the zero byte put behind it. A field with more bytes
// to search, or too near the end of the store, goes to writeFormat's way.
// PAD is the plan's FormatPad.
// The fit chosen with the plan: 15 fewer instructions a line (callgrind).
// No search for a zero byte in a line known to hold none: 8 fewer instructions a line (callgrind).
template <int SKP, int PAD, bool BARE, int FIT, int TAIL, int BEHIND>
char* writeShortFormat(char* o, const ItemPlan& p, const FieldBank& bank)
{
    o = blanksOf<SKP, BEHIND>(o, p);
#if defined(__SSE2__)
    FieldText t;
    if (!blockText(p, bank, 32, t))
        return formatByRule(o, p, bank, TAIL, BEHIND);
    // n: the bytes that the cut leaves of the text, at most FIELD_TEXT_MAX. A
    // length is never negative, and is tested in the 16 bits its entry holds.
    int n;
    if (FIT == FIT_CUT) {
        n = t.n < p.cut ? t.n : p.cut;
    } else if (FIT == FIT_OPEN && static_cast<uint16_t>(t.n) <= 16) {
        n = t.n;
    } else {
        n = t.n < p.cut ? t.n : p.cut;
        if (static_cast<unsigned>(n) >= 32)
            return formatByRule(o, p, bank, TAIL, BEHIND);
        char* const end = formatInBlocks<PAD, true, BEHIND>(o, *p.format, t, n, bank.zeroFree);
        return handOn<TAIL, BEHIND>(end, p, bank);
    }
    if (!BARE) {
        char* const end = formatInBlocks<PAD, false, BEHIND>(o, *p.format, t, n, bank.zeroFree);
        return handOn<TAIL, BEHIND>(end, p, bank);
    }
    // Counts as wide as a pointer: no widening of them in front of the stores.
    const ptrdiff_t width = p.width;
    const __m128i blanks = _mm_set1_epi8(' ');
    const __m128i text0 = load16(t.p);
    // The text ends at its first zero byte or after n bytes (at most 16, so
    // that the bit for n keeps the count defined), after n where the line
    // holds no zero byte; the item at the larger of the text and the width.
    const ptrdiff_t take = bank.zeroFree ? n : std::countr_zero(endsIn(text0) | uint32_t{1} << n);
    char* const end = PAD == PAD_NONE ? o + take : o + (width > take ? width : take);
    const __m128i after = load16(end);
    if (PAD == PAD_FRONT) {
        store16(o, blanks);
        store16(end - take, text0);
    } else {
        store16(o, text0);
        if (PAD == PAD_BEHIND)
            store16(o + take, blanks);
    }
    if constexpr (BEHIND == BEHIND_KEPT) {
        store16(end, after);
        *end = '\0';
    }
    return handOn<TAIL, BEHIND>(end, p, bank);
#else
    return formatByRule(o, p, bank, TAIL, BEHIND);
#endif
}

// The writer in blocks of F-format plan p of the pad PAD (BARE: one
// conversion and nothing else), its blanks as SKP tells, TAIL its Tail,
// BEHIND its Behind. Two blocks write bare and framed texts alike.
template <int SKP, int PAD, bool BARE, int TAIL, int BEHIND>
Writer fitFormatWriter(const ItemPlan& p)
{
    // Without a width, no plan is wider than one block.
    if constexpr (PAD != PAD_NONE) {
        if (p.narrow < 0)
            return writeShortFormat<SKP, PAD, false, FIT_WIDE, TAIL, BEHIND>;
    }
    return p.cut <= p.narrow ? writeShortFormat<SKP, PAD, BARE, FIT_CUT, TAIL, BEHIND>
                             : writeShortFormat<SKP, PAD, BARE, FIT_OPEN, TAIL, BEHIND>;
}

// The same for a plan of any pad.
template <int SKP, bool BARE, int TAIL, int BEHIND>
Writer shortFormatWriter(const ItemPlan& p)
{
    const ParsedFormat& f = *p.format;
    if (f.width == 0)
        return fitFormatWriter<SKP, PAD_NONE, BARE, TAIL, BEHIND>(p);
    return f.left ? fitFormatWriter<SKP, PAD_BEHIND, BARE, TAIL, BEHIND>(p)
                  : fitFormatWriter<SKP, PAD_FRONT, BARE, TAIL, BEHIND>(p);
}

}  // namespace

bool planFormat(ItemPlan& p, ParsedFormat& f, const char* form)
{
    if (parseFormat(form, f) != 0)
        return false;
    p.format = &f;
    const int cut = formatCut(f);
    p.cut = static_cast<int16_t>(cut < FIELD_TEXT_MAX ? cut : FIELD_TEXT_MAX);
    p.narrow = static_cast<int16_t>(f.width <= 16 ? 16 : -1);
    p.width = static_cast<int16_t>(f.width);
    p.most = 0;  // the text's length counts: the span takes the longest text
    return true;
}

int editFormat(int16_t k)
{
    ParsedFormat f;
    [[maybe_unused]] const int refused = parseFormat(ConvDef.Item.form[k], f);
    assert(refused == 0);  // the definition reader accepts formats only
    const FieldText t = itemText(k);
    const int n = textLength(t);
    int take;
    int pad;
    if (!formatFits(f, ConvDef.Item.len[k], n, room(), take, pad))
        return formatFailed(k);
    // The precision cuts the text before the width pads it, so a character
    // cut in two leaves a blank inside the padded text.
    const int last = ibp + f.at + (f.left ? 0 : pad) + take - 1;
    ibp = static_cast<int16_t>(putFormatted(buf + ibp, f, t, take, pad) - buf);
    keepWholeCharacters({t.p, n}, take, last);
    return 0;
}

// The writer of an F-format's plan p: in blocks where its shape allows.
Writer formatWriter(const ItemPlan& p, int skp, int tail, int behind)
{
    return pickWriter(skp, tail, behind, [&]<int SKP, int TAIL, int BEHIND>() -> Writer {
        const ParsedFormat& f = *p.format;
        if (f.converted && f.textLen == 0 && f.width <= 32)
            return shortFormatWriter<SKP, true, TAIL, BEHIND>(p);
        if (f.converted && f.at <= 16 && f.textLen - f.at <= 16 && f.width <= 32)
            return shortFormatWriter<SKP, false, TAIL, BEHIND>(p);
        return writeFormat<SKP, TAIL, BEHIND>;
    });
}
