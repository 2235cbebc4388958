// Edit patterns: each pattern byte copies, takes a digit, skips a field byte
// or writes itself. The row editor, the pattern taken apart and gathered, and
// the block writers.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/buf.h"
#include "def/conv_def.h"
#include "input/split_field.h"
#include "output/item_plan.h"
#include "output/totals.h"

namespace {

// An edit pattern of x, $ and literals only writes, for a field that has a
// byte for its last x, every output byte from a fixed place: a byte of the
// pattern (below GATHER_FIELD) or of the field (from GATHER_FIELD on).
constexpr int GATHER_FIELD = 32;

// What a gathered pattern's writer checks, chosen once for its plan: nothing
// (x, $ and literals only), the digits under n and z, or those and stretches
// of z in 8-byte lanes of the blocks or in one word or two of bits; or, for
// a pattern with more than three distances between its output bytes and the
// field bytes they show, all of it, the distances by a loop.
enum GatherCheck { GATHER_PLAIN, GATHER_DIGITS, GATHER_RUNS, GATHER_RUNS2, GATHER_MANY };

// Edit pattern: "x" copies a field byte, "n" and "z" take digits and points
// (leading blanks become "0" under "n", leading blanks and zeros become blanks
// under "z"), "$" skips a field byte, and every other byte is a literal that
// also ends the leading part. Each pattern byte writes at most one byte.
//
// The field is taken by value and the writer copied in: a byte stored into
// buf could otherwise be any of their members, to be read again after every
// store.
template <typename Out>
int editPattern(const FieldText t, const char* form, int count, Out& writer)
{
    Out out = writer;
    int j = 0;
    bool sig = false;
    for (int i = 0; i < count; i++) {
        char f = form[i];
        if (f == 'n' || f == 'z') {
            char b;
            if (j >= t.n || !digitUnder(f, t.p[j++], sig, b))
                continue;  // no field byte left, or one the pattern cannot use
            if (out.put(b) != 0)
                return 1;
            continue;
        }
        sig = false;
        if (f == '$') {
            j++;
        } else if (f == 'x') {
            if (j < t.n && out.put(t.p[j++]) != 0)
                return 1;
        } else if (out.put(f) != 0) {
            return 1;
        }
    }
    out.done();
    writer = out;
    return 0;
}

#if defined(__SSE2__)

// 0xff in byte i where bit i of the low 16 bits of bits is set, else 0.
inline __m128i byteMask(uint32_t bits)
{
    __m128i v = _mm_cvtsi32_si128(static_cast<int>(bits));
    v = _mm_unpacklo_epi8(v, v);   // each of the two bytes twice
    v = _mm_unpacklo_epi16(v, v);  // four times
    v = _mm_unpacklo_epi32(v, v);  // the low byte in bytes 0 to 7, the high in 8 to 15
    const __m128i bit = _mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
    return _mm_cmpeq_epi8(_mm_and_si128(v, bit), bit);
}

// The 16 output bytes from half on (0 or 16) of a gathered pattern in blocks
// b over the field text at f, the field's start moved by the smallest
// distance: its literals, and the field's bytes at each distance in their
// places, the first at f itself. The first three distances go without a loop, as
// most patterns have no more (dates, amounts), and the others with MANY; a
// step of a distance not in use fills nothing. The plan's rows are aligned:
// each is read by the instruction that uses it.
template <bool MANY>
__attribute__((always_inline)) inline __m128i gatherBlock(const BlockPlan& b, const char* f,
                                                          int half)
{
    static_assert(FORM_MAX + 1 >= 3, "three steps of distances");
    const char* const g = f + half;
    const auto row = [&](const uint8_t* r) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(r + half));
    };
    __m128i v = row(b.literals);
    v = _mm_or_si128(v, _mm_and_si128(load16(g), row(b.fill[0])));
    v = _mm_or_si128(v, _mm_and_si128(load16(g + b.step[1]), row(b.fill[1])));
    v = _mm_or_si128(v, _mm_and_si128(load16(g + b.step[2]), row(b.fill[2])));
    if constexpr (MANY)
        for (int s = 3; s < b.shifts; s++)
            v = _mm_or_si128(v, _mm_and_si128(load16(g + b.step[s]), row(b.fill[s])));
    return v;
}
#endif

// A gathered edit pattern, for a field long enough for its last x, n or z:
// every output byte gathered from the pattern or the field, then, with a
// digit under each n and z, the leading zeros of each stretch of z blanked.
// Moves o to the end and returns true, or returns false with nothing
// written and o as it was when a byte under n or z is no digit or the field
// too short (the pattern's template then writes the item). With SSE2 it
// goes in whole blocks: the literals, each distance's field bytes into
// their places; it declines also where the blocks would
// reach outside fieldStore (wide, the pattern's wide, as for writeNumber).
// Without SSE2 it goes byte by byte. CHECK is the plan's GatherCheck: the
// checks that the pattern needs and no other; BEHIND a Behind.
// Inlined into its writers: 15 fewer instructions a line (callgrind).
template <int CHECK, int BEHIND>
__attribute__((always_inline)) inline bool writeGathered(char*& o, const ItemPlan& p,
                                                         const FieldBank& bank,
                                                         [[maybe_unused]] bool wide)
{
#if defined(__SSE2__)
    const BlockPlan& b = *p.blocks;
    const int stored = b.stored;
    // A field that no line has had starts at NOT_SET with no bytes: it has
    // none for the last x, or the blocks would start in front of the store.
    // An empty pattern fills nothing and stores its 16 bytes back as they
    // were.
    // The start and checks at the widths used: 6 fewer instructions a line (callgrind).
    const FieldEntry e = bank.table[p.field];
    const ptrdiff_t from = e.start + b.lowestAt;
    if (e.length < b.needAt || static_cast<size_t>(from) > b.reachAt)
        return false;
    const char* const f = bank.text + from;
    constexpr bool many = CHECK == GATHER_MANY;
    __m128i lo = gatherBlock<many>(b, f, 0);
    const __m128i hi = wide ? gatherBlock<many>(b, f, 16) : lo;
    // The digits marked once, a stretch's zeros by one compare with the marks: 2 fewer
    // instructions a line (callgrind).
    __m128i marksLo = lo;
    __m128i marksHi = hi;
    if constexpr (CHECK != GATHER_PLAIN) {
        marksLo = digitMarks(lo);
        uint32_t others = static_cast<uint32_t>(_mm_movemask_epi8(marksLo));
        if (wide) {
            marksHi = digitMarks(hi);
            others |= static_cast<uint32_t>(_mm_movemask_epi8(marksHi)) << 16;
        }
        if ((others & b.digitsOut) != 0)
            return false;
    }
    const auto zerosOf = [](__m128i marks) { return _mm_cmpeq_epi8(marks, _mm_set1_epi8(118)); };
    if constexpr (CHECK == GATHER_RUNS) {
        // The same carry in 8-byte lanes: a stretch's zeros are 0xff, its
        // first byte gets 1 added, and the carry runs through its leading
        // zeros and stops at its first other byte.
        // Carried in the blocks, not in a word of bits: 7 fewer instructions a line (callgrind).
        const auto blanked = [&](__m128i v, __m128i marks, int half) {
            const auto row = [&](const uint8_t* r) {
                return _mm_load_si128(reinterpret_cast<const __m128i*>(r + half));
            };
            const __m128i z = _mm_cmpeq_epi8(marks, row(b.zeroRow));
            const __m128i blank = _mm_andnot_si128(_mm_add_epi64(z, row(b.startRow)), z);
            // A "0" less 16 is a blank.
            return _mm_sub_epi8(v, _mm_and_si128(blank, _mm_set1_epi8(0x10)));
        };
        lo = blanked(lo, marksLo, 0);
        if (wide) {
            o = storeExact<BEHIND>(o, stored, lo, blanked(hi, marksHi, 16), true);
            return true;
        }
    }
    if constexpr (CHECK == GATHER_RUNS2 || many) {
        uint32_t zeros = static_cast<uint32_t>(_mm_movemask_epi8(zerosOf(marksLo)));
        if (wide)
            zeros |= static_cast<uint32_t>(_mm_movemask_epi8(zerosOf(marksHi))) << 16;
        // Adding a stretch's first bit carries through its leading zeros and
        // stops at its first other digit (or just behind it, where the word
        // has no bit of another stretch): the bits it clears are the zeros
        // to blank.
        const uint32_t x0 = zeros & b.runs[0];
        uint32_t blank = x0 & ~(x0 + b.starts[0]);
        if constexpr (CHECK == GATHER_RUNS2 || many) {
            const uint32_t x1 = zeros & b.runs[1];
            blank |= x1 & ~(x1 + b.starts[1]);
        }
        // A "0" less 16 is a blank.
        const __m128i step = _mm_set1_epi8(0x10);
        lo = _mm_sub_epi8(lo, _mm_and_si128(byteMask(blank), step));
        if (wide) {
            o = storeExact<BEHIND>(
                o, stored, lo, _mm_sub_epi8(hi, _mm_and_si128(byteMask(blank >> 16), step)), true);
            return true;
        }
    }
    o = storeExact<BEHIND>(o, stored, lo, hi, wide);
    return true;
#else
    const FieldText t = textOf(p, bank);
    if (t.n < p.need)
        return false;
    for (int j = 0; j < p.need; j++)
        if ((p.digitsAt >> j & 1) != 0 && !isDigit(t.p[j]))
            return false;
    // The plan's values are read into locals first: a byte stored into buf
    // could otherwise be any of them, to be read again.
    char from[GATHER_FIELD + FORM_MAX + 1];
    memcpy(from, p.form, FORM_MAX + 1);
    memcpy(from + GATHER_FIELD, t.p, static_cast<size_t>(p.need));
    const int len = p.len;
    EditRows rows;
    memcpy(&rows, p.rows, sizeof rows);
    for (int i = 0; i < len; i++)
        o[i] = from[rows.gather[i]];
    for (int r = 0; r < p.runs; r++)
        for (int i = rows.runStart[r], e = i + rows.runLen[r]; i < e && o[i] == '0'; i++)
            o[i] = ' ';
    o += len;
    return true;
#endif
}

// An edit pattern by its row editor's template, behind the skip blanks it
// writes at o.
__attribute__((noinline)) char* editByRow(char* o, const ItemPlan& p, const FieldBank& bank,
                                          int tail, int behind, int skip)
{
    putBlanksAt(o, skip);
    const FieldText t = textOf(p, bank);
    o = byRow(o + skip, [&](Cursor& out) { editPattern(t, p.form, p.count, out); });
    return handOnAs(tail, behind, o, p, bank);
}

// An edit pattern; WIDE tells that its blocks write more than 16 bytes,
// CHECK what it checks (a GatherCheck). With SSE2, the one blank of an item
// with SKP 1 goes in the blocks, and with SKP 0 and LEAD, for an item of
// one blank written already, the blocks write it again.
// The slow way given the item's start and its blanks: 4 fewer instructions a line (callgrind).
// The one blank in the blocks: 2 fewer instructions a line (callgrind).
template <int SKP, bool WIDE, int CHECK, int TAIL, int BEHIND, bool LEAD = false>
char* writeEdit(char* o, const ItemPlan& p, const FieldBank& bank)
{
#if defined(__SSE2__)
    assert(p.blocks->lead == (SKP == 1 || LEAD ? 1 : 0));
    char* e = o;
    if constexpr (SKP == 0 && LEAD)
        e = o - 1;
    else if constexpr (SKP != 1)
        e = blanksOf<SKP, BEHIND>(o, p);
#else
    char* e = blanksOf<SKP, BEHIND>(o, p);
#endif
    if (writeGathered<CHECK, BEHIND>(e, p, bank, WIDE))
        return handOn<TAIL, BEHIND>(e, p, bank);
    return editByRow(o, p, bank, TAIL, BEHIND, SKP < 2 ? SKP : p.skp);
}

#if defined(__SSE2__)
// An edit pattern of an item of one blank, behind that blank, by its row
// editor's template: the writer with no blanks of its own in the shapes
// other than that of the item alone, which no plan asks for.
template <int TAIL, int BEHIND>
char* editAfterBlank(char* o, const ItemPlan& p, const FieldBank& bank)
{
    return editByRow(o, p, bank, TAIL, BEHIND, 0);
}
#endif

// The writer of edit pattern p, its blanks as SKP tells, WIDE its width,
// TAIL its Tail, BEHIND its Behind.
template <int SKP, bool WIDE, int TAIL, int BEHIND, bool LEAD = false>
Writer editWriterOf([[maybe_unused]] const ItemPlan& p)
{
#if defined(__SSE2__)
    if (p.blocks->shifts > 3)
        return writeEdit<SKP, WIDE, GATHER_MANY, TAIL, BEHIND, LEAD>;
    if (p.digitsOut == 0)
        return writeEdit<SKP, WIDE, GATHER_PLAIN, TAIL, BEHIND, LEAD>;
    if (p.blocks->runs[0] == 0)
        return writeEdit<SKP, WIDE, GATHER_DIGITS, TAIL, BEHIND, LEAD>;
    if (p.blocks->laned)
        return writeEdit<SKP, WIDE, GATHER_RUNS, TAIL, BEHIND, LEAD>;
    return writeEdit<SKP, WIDE, GATHER_RUNS2, TAIL, BEHIND, LEAD>;
#else
    return writeEdit<SKP, WIDE, GATHER_RUNS2, TAIL, BEHIND>;
#endif
}

}  // namespace

// The gather table, the digit bits and the stretches of z of an edit
// pattern's plan p and its rows r, from its form text.
void planEdit(ItemPlan& p, EditRows& r, const char* form)
{
    r = EditRows{};
    p.rows = &r;
    p.most = p.count;  // each pattern byte writes at most one byte
    int consumed = 0;  // field bytes taken so far
    int need = 0;
    int out = 0;
    bool leading = true;  // no n since the last byte that clears the flag
    for (int i = 0; i < p.count; i++) {
        const char f = form[i];
        if (f == 'n' || f == 'z') {
            p.digitsAt |= uint32_t{1} << consumed;
            p.digitsOut |= uint32_t{1} << out;
            if (f == 'n') {
                leading = false;  // it sets the flag
            } else if (leading) {
                // z bytes one behind the other form one stretch of leading
                // zeros to blank.
                if (p.runs > 0 && r.runStart[p.runs - 1] + r.runLen[p.runs - 1] == out &&
                    form[i - 1] == 'z')
                    r.runLen[p.runs - 1]++;
                else {
                    r.runStart[p.runs] = static_cast<uint8_t>(out);
                    r.runLen[p.runs] = 1;
                    p.runs++;
                }
            }
        } else {
            leading = true;  // a literal, x and $ clear the flag
        }
        if (f == '$') {
            consumed++;
        } else if (f == 'x' || f == 'n' || f == 'z') {
            r.gather[out++] = static_cast<uint8_t>(GATHER_FIELD + consumed);
            need = ++consumed;
        } else {
            r.gather[out++] = static_cast<uint8_t>(i);
        }
    }
    p.need = static_cast<uint8_t>(need);
    p.len = static_cast<int16_t>(out);
}

#if defined(__SSE2__)
// The blocks of a gathered edit pattern, from its gather table and stretches.
void planBlocks(BlockPlan& b, const ItemPlan& p, const char* form)
{
    b = BlockPlan{};
    b.lead = p.skp == 1 ? 1 : 0;
    const int lead = b.lead;
    b.stored = static_cast<int16_t>(lead + p.len);
    b.wide = b.stored > 16;
    b.digitsOut = p.digitsOut << lead;
    if (lead != 0)
        b.literals[0] = ' ';
    int8_t shift[FORM_MAX + 1] = {};  // per distance: field byte less output byte
    int lowest = 0;
    int highest = 0;
    for (int q = lead; q < b.stored; q++) {
        const int g = p.rows->gather[q - lead];
        if (g < GATHER_FIELD) {
            b.literals[q] = static_cast<uint8_t>(form[g]);
            continue;
        }
        const int d = g - GATHER_FIELD - q;
        int s = 0;
        while (s < b.shifts && shift[s] != d)
            s++;
        if (s == b.shifts) {
            shift[b.shifts++] = static_cast<int8_t>(d);
            if (s == 0 || d < lowest)
                lowest = d;
            if (s == 0 || d > highest)
                highest = d;
        }
        b.fill[s][q] = 0xff;
    }
    // The smallest distance first, the others as steps from it.
    // Its step of 0 read as none: 2 fewer instructions a line (callgrind).
    for (int s = 1; s < b.shifts; s++) {
        if (shift[s] != lowest)
            continue;
        std::swap(shift[0], shift[s]);
        std::swap(b.fill[0], b.fill[s]);
    }
    // The steps of the three that gatherBlock always takes and no distance
    // uses stay 0: they read the field at the smallest distance, inside the
    // bounds the writer checks, and fill nothing.
    for (int s = 0; s < b.shifts; s++)
        b.step[s] = static_cast<int8_t>(shift[s] - lowest);
    b.lowestAt = lowest;
    b.reachAt = static_cast<size_t>(FIELD_STORE_SIZE - 32 - (highest - lowest));
    b.needAt = p.need;
    bool touch = false;
    const EditRows& rows = *p.rows;
    for (int r = 1; r < p.runs; r++)
        touch |= rows.runStart[r] == rows.runStart[r - 1] + rows.runLen[r - 1];
    for (int r = 0; r < p.runs; r++) {
        const uint32_t first = uint32_t{1} << (lead + rows.runStart[r]);
        const int w = touch ? r & 1 : 0;
        b.starts[w] |= first;
        b.runs[w] |= ((first << rows.runLen[r]) - first);
    }
    b.laned = !touch;
    for (int r = 0; r < p.runs; r++) {
        const int first = lead + rows.runStart[r];
        const int last = first + rows.runLen[r] - 1;
        b.laned &= first / 8 == last / 8;
        b.startRow[first] = 1;
        for (int i = first; i <= last; i++)
            b.zeroRow[i] = 118;
    }
}
#endif

int editPattern(int16_t k)
{
    const FieldText t = itemText(k);
    const char* form = ConvDef.Item.form[k];
    const int count = formLength(form);
    if (count <= room()) {  // no pattern byte writes more than one byte
        Unchecked out;
        return editPattern(t, form, count, out);
    }
    Checked out;
    return editPattern(t, form, count, out);
}

// The writer of an edit pattern's plan p.
Writer editWriter(const ItemPlan& p, int skp, int tail, int behind)
{
    return pickWriter(skp, tail, behind, [&]<int SKP, int TAIL, int BEHIND>() -> Writer {
#if defined(__SSE2__)
        const bool wide = p.blocks->wide;
        if constexpr (SKP == 0) {
            // No blanks to write for an item of one blank: the writer of the
            // item alone, behind its blank (see writeItems).
            if (p.blocks->lead != 0) {
                if constexpr (TAIL == TAIL_END && BEHIND == BEHIND_KEPT)
                    return wide ? editWriterOf<0, true, TAIL, BEHIND, true>(p)
                                : editWriterOf<0, false, TAIL, BEHIND, true>(p);
                else
                    return editAfterBlank<TAIL, BEHIND>;
            }
        }
#else
        const bool wide = p.len > 16;
#endif
        return wide ? editWriterOf<SKP, true, TAIL, BEHIND>(p)
                    : editWriterOf<SKP, false, TAIL, BEHIND>(p);
    });
}
