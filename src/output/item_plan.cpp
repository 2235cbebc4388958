// Item plans: the fast form of the row editors (edit_item.cpp). For the
// length of a run, what each item's row says is taken apart once into a
// plan, with a writer chosen for its kind and shape. A group that is known to
// fit whole goes through its plans' writers one behind the other with no
// check, each but the last also writing the first blank of the item behind
// where its blocks reach there; any other group item by item, by the item's
// blanks and a writer of its own where the item's own span fits and by
// editItem with every check where it may not, so that the bytes and the
// messages are the same either way. The writers are the only
// block forms of the item rules: each writes what its row editor writes, in
// whole 16-byte blocks where it can, and hands what its blocks cannot take
// (a field near the end of the store, a long text, an edit or numeric
// pattern over other bytes than digits) to the shared rule (item_rules.h).
// No writer leaves a byte behind its item changed: a message names the length
// of the text in buf, bytes behind the record included.
#include "output/item_plan.h"

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/buf.h"
#include "def/conv_def.h"
#include "input/split_field.h"
#include "output/edit_item.h"
#include "output/item_rules.h"

namespace {

// An edit pattern of x, $ and literals only writes, for a field that has a
// byte for its last x, every output byte from a fixed place: a byte of the
// pattern (below GATHER_FIELD) or of the field (from GATHER_FIELD on).
constexpr int GATHER_FIELD = 32;

struct BlockPlan;
struct EditRows;
struct ItemPlan;

// A plan's writer for a group known to fit whole (see editItems): item p at
// o, its blanks first, through the writer chosen for its kind and shape when
// the plan was made. bank holds FieldTable and fieldStore, found once for the
// group: a byte stored into buf could otherwise be either pointer, to be read
// again for every item, and one argument leaves the writers a register more
// than two. Returns 0, when the group's last writer has set ibp to the
// group's end.
using Writer = int (*)(char* o, const ItemPlan& p, const FieldBank& bank);

// A plan takes two cache lines, so that editItems finds plan k by a shift.
struct alignas(64) ItemPlan {
    Writer write;  // the writer for a group that fits whole
    Writer alone;  // the writer of the item by itself, behind its blanks
    const char* form;      // the item's form text
    // F-formats: the format taken apart.
    const ParsedFormat* format;
    const BlockPlan* blocks;  // edit patterns with SSE2: the pattern in blocks
    // Edit patterns: the field bytes that n and z take (bit j for byte j).
    uint32_t digitsAt;
    // Edit patterns: the output bytes that n and z write (bit q for byte q).
    uint32_t digitsOut;
    // Numeric patterns of n and z only: the z bytes (bit i for byte i), and
    // all bytes.
    uint32_t zAt;
    uint32_t shown;
    int16_t skp;      // blanks in front, at least 0
    int16_t blanks;   // the blanks that write writes: skp, less the one that
                      // the plan in front writes (TAIL_BLANK)
    int16_t most;     // the most bytes the item writes behind its blanks
    int16_t widest;   // the most bytes the item writes, its blanks and an
                      // F-format's longest text included; more than a record
                      // holds when it has no plan
    int16_t len;      // copy length, binary width, message length, or the
                      // output length of a gathered pattern
    int16_t stored;   // gathered: the bytes that write stores, len and the
                      // blank of TAIL_BLANK
    int16_t cut;      // F-formats: the most bytes of the field the text takes
    int16_t narrow;   // F-formats: the most text bytes in one block (16 when
                      // the width is at most 16), else -1
    int16_t count;    // bytes of the pattern
    bool digitsOnly;  // numeric: the pattern holds n and z only
    const char* pad;  // numeric: 16 pad bytes, "0" under a leading n, else blanks
    ItemKind kind;
    uint8_t field;  // the field the item reads
    uint8_t need;   // gathered: field bytes up to its last x, n or z
    uint8_t runs;   // edit patterns: stretches of z bytes with no n in front
                    // since the flag was last cleared, where leading zeros
                    // become blanks
    const EditRows* rows;  // edit patterns: the pattern's rows
    uint8_t tail;  // how write ends, a Tail: the group's last ends the
                   // chain; another may write the first blank of the item
                   // behind, one store in place of two, often none where a
                   // block of blanks or a zero byte is stored there already
};
static_assert(sizeof(ItemPlan) == 128, "a plan in two cache lines");

// An edit pattern's rows: for each output byte the place it is gathered from,
// and the stretches of z (first output byte, bytes).
struct EditRows {
    uint8_t gather[FORM_MAX + 1];
    uint8_t runStart[FORM_MAX + 1];
    uint8_t runLen[FORM_MAX + 1];
};

ItemPlan plans[ITEM_MAX];
EditRows editRows[ITEM_MAX];     // edit patterns: item k's rows
ParsedFormat formats[ITEM_MAX];  // F-formats: item k's format taken apart
bool plansReady = false;

// A record position that lies this far behind OUT_LIMIT + 1 lies 32 bytes
// before the end of buf.
constexpr int32_t SLACK = OUT_LIMIT + 1 - (BUF_SIZE - 32);

// The span of items first to end - 1 written from position 0 is the highest
// position that any of them may reach with all it writes or measures against
// the record's end (an F-format's estimate with the longest text), and SLACK
// more than the most bytes they write together. A group whose span from ibp
// is at most OUT_LIMIT + 1 fits whole: no item can fail, and 32 bytes behind
// all it writes lie in buf. fitsBelow[first][end] is OUT_LIMIT + 2 less the
// span: the items fit whole from any ibp below it. It is 0 without plans, so
// that editItems decides both with one test.
int32_t fitsBelow[ITEM_MAX + 1][ITEM_MAX + 1];

// itemFitsBelow[k]: the same for item k alone, behind its blanks written
// apart (writeItems); fitsBelow[k][k + 1] is 0 where item k or the one in
// front of it writes a blank of the other.
int32_t itemFitsBelow[ITEM_MAX];

// The items that begin a group of the definition: no plan in front of one
// writes its first blank, so that each group's chain stands alone.
bool groupFirst[ITEM_MAX + 1];

// Whether a group ends in front of item k: k begins one, or is the first
// item, or lies behind the last.
bool groupEnds(int k)
{
    return k <= 0 || k >= ConvDef.itemCount || groupFirst[k];
}

const char BLANKS[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                         ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
const char ZEROS[16] = {'0', '0', '0', '0', '0', '0', '0', '0',
                        '0', '0', '0', '0', '0', '0', '0', '0'};

// What a gathered pattern's writer checks, chosen once for its plan: nothing
// (x, $ and literals only), the digits under n and z, or those and stretches
// of z in one word or in two; or, for a pattern with more than three
// distances between its output bytes and the field bytes they show, all of
// it, the distances by a loop.
enum GatherCheck { GATHER_PLAIN, GATHER_DIGITS, GATHER_RUNS, GATHER_RUNS2, GATHER_MANY };

#if defined(__SSE2__)
// A gathered edit pattern in whole 16-byte blocks: its literals in place, and
// for each distance between an output byte and the field byte it shows, one
// load of the field at that distance and the output bytes it fills.
struct BlockPlan {
    alignas(16) uint8_t literals[32];            // at their places, 0 elsewhere
                                                 // but a blank behind them
    alignas(16) uint8_t fill[FORM_MAX + 1][32];  // per distance: 0xff where it fills
    int8_t shift[FORM_MAX + 1];                  // per distance: field byte less output byte
    uint8_t shifts;                              // distances in use
    int8_t lowest;                               // the smallest distance, 0 when none
    int8_t highest;                              // the largest distance, 0 when none
    int16_t reach;  // the last start of the field whose blocks from the
                    // smallest distance to 32 bytes behind the largest lie
                    // in fieldStore, less the smallest distance
    bool wide;      // more than 16 output bytes
    // The stretches of z where leading zeros become blanks, so that no two
    // in a word touch: all in the first word when none touches the one in
    // front, else every other one in each; their bytes, and their first
    // bytes.
    uint32_t runs[2];
    uint32_t starts[2];
};

BlockPlan blockPlans[ITEM_MAX];
#endif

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
    b.wide = p.len > 16;
    // Behind the pattern's bytes the first blank of the item behind, which a
    // plan that ends with TAIL_BLANK writes.
    if (p.len < 32)
        b.literals[p.len] = ' ';
    for (int q = 0; q < p.len; q++) {
        const int g = p.rows->gather[q];
        if (g < GATHER_FIELD) {
            b.literals[q] = static_cast<uint8_t>(form[g]);
            continue;
        }
        const int shift = g - GATHER_FIELD - q;
        int s = 0;
        while (s < b.shifts && b.shift[s] != shift)
            s++;
        if (s == b.shifts) {
            b.shift[b.shifts++] = static_cast<int8_t>(shift);
            if (s == 0 || shift < b.lowest)
                b.lowest = static_cast<int8_t>(shift);
            if (s == 0 || shift > b.highest)
                b.highest = static_cast<int8_t>(shift);
        }
        b.fill[s][q] = 0xff;
    }
    // The steps of the three that gatherBlock always takes and no distance
    // uses read the field at the first distance (0 when none), inside the
    // bounds the writer checks, and fill nothing.
    for (int s = b.shifts; s < 3; s++)
        b.shift[s] = b.shift[0];
    b.reach = static_cast<int16_t>(FIELD_STORE_SIZE - 32 - (b.highest - b.lowest));
    bool touch = false;
    const EditRows& rows = *p.rows;
    for (int r = 1; r < p.runs; r++)
        touch |= rows.runStart[r] == rows.runStart[r - 1] + rows.runLen[r - 1];
    for (int r = 0; r < p.runs; r++) {
        const uint32_t first = uint32_t{1} << rows.runStart[r];
        const int w = touch ? r & 1 : 0;
        b.starts[w] |= first;
        b.runs[w] |= ((first << rows.runLen[r]) - first);
    }
}
#endif

#if defined(__SSE2__)
// Helpers of the two routines in blocks below, which alone use them.
inline __m128i load16(const void* p)
{
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

inline void store16(void* p, __m128i v)
{
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

// 32 zero bytes, then 32 bytes 0xff: 16 bytes from 32 - i on are 0xff from
// byte i on.
const uint8_t KEEP_FROM[64] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// Bits of the bytes of v that are digits.
inline uint32_t digitsIn(__m128i v)
{
    // c + 0x50 turns "0" to "9" into -128 to -119, the lowest bytes as
    // signed numbers, and every other byte into a higher one.
    const __m128i d = _mm_add_epi8(v, _mm_set1_epi8(0x50));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_set1_epi8(-118), d)));
}

// Bits of the bytes of v that are "0".
inline uint32_t zerosIn(__m128i v)
{
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('0'))));
}

// Bits of the zero bytes of v.
inline uint32_t endsIn(__m128i v)
{
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
}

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
// b over the field text at f: its literals, and the field's bytes at each
// distance in their places. The first three distances go without a loop, as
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
    v = _mm_or_si128(v, _mm_and_si128(load16(g + b.shift[0]), row(b.fill[0])));
    v = _mm_or_si128(v, _mm_and_si128(load16(g + b.shift[1]), row(b.fill[1])));
    v = _mm_or_si128(v, _mm_and_si128(load16(g + b.shift[2]), row(b.fill[2])));
    if constexpr (MANY)
        for (int s = 3; s < b.shifts; s++)
            v = _mm_or_si128(v, _mm_and_si128(load16(g + b.shift[s]), row(b.fill[s])));
    return v;
}

// Stores the count bytes (1 to 32; more than 16 when wide) of lo and hi at o
// and leaves the 16 bytes behind them as they were. 16 bytes must lie in buf
// behind o + count.
inline char* storeExact(char* o, int count, __m128i lo, __m128i hi, bool wide)
{
    const __m128i after = load16(o + count);
    store16(o, lo);
    if (wide)
        store16(o + 16, hi);
    store16(o + count, after);
    return o + count;
}

#endif

// The text of plan p's field in bank.
inline FieldText textOf(const ItemPlan& p, const FieldBank& bank)
{
    return fieldIn(bank.table, bank.text, p.field);
}

// The text of plan p's field when its start and room bytes from there lie in
// the bank's store; false for a field that no line has had, whose start
// as an unsigned number lies far behind the store, or one too near the
// store's end. A writer in blocks then goes to its slow way, which takes the
// text by textOf.
inline bool blockText(const ItemPlan& p, const FieldBank& bank, int room, FieldText& t)
{
    static_assert(NOT_SET < 0, "a field not set starts far behind the store as unsigned");
    const FieldEntry e = bank.table[p.field];
    if (static_cast<uint16_t>(e.start) > FIELD_STORE_SIZE - room)
        return false;
    t = {bank.text + e.start, e.length};
    return true;
}

// A numeric pattern of n and z only, whose field bytes under it are all
// digits. Each digit is then written as it is, so the output is the pad and
// the field's last (at most count) bytes, with the zeros under z in front of
// the first other digit or n blanked. Output byte q shows the field byte
// count - q places from its end (for q at the pad's end and behind). Returns
// the end, or null with nothing written when the field holds another byte
// or the blocks would reach outside fieldStore (wide tells that the pattern
// has more than 16 bytes; 16 bytes behind the item lie in buf). Without SSE2
// there is no such form: the pattern's template writes every numeric item.
// Inlined into its writers: about 15 fewer instructions a line for the
// sequential job (callgrind).
__attribute__((always_inline)) inline char* writeNumber([[maybe_unused]] char* o,
                                                        [[maybe_unused]] const ItemPlan& p,
                                                        [[maybe_unused]] const FieldBank& bank,
                                                        [[maybe_unused]] bool wide)
{
#if defined(__SSE2__)
    const int count = p.count;
    const FieldEntry e = bank.table[p.field];
    const int pad = e.length < count ? count - e.length : 0;
    // The place in the bank's store of the field byte under output byte
    // 0; below 0 for a field that no line has had, which starts at NOT_SET
    // with no bytes.
    const int at = e.start + e.length - count;
    if (static_cast<unsigned>(at) > FIELD_STORE_SIZE - 32)
        return nullptr;
    const __m128i lo = load16(bank.text + at);
    uint32_t digits = digitsIn(lo);
    uint32_t zeros = zerosIn(lo);
    __m128i hi = lo;
    if (wide) {
        hi = load16(bank.text + at + 16);
        digits |= digitsIn(hi) << 16;
        zeros |= zerosIn(hi) << 16;
    }
    if (((~digits & p.shown) >> pad) != 0)
        return nullptr;
    // Pattern byte i meets output byte pad + i. Under a leading n the pad is
    // "0" and no zero is blanked; a field of zeros under z is blanked whole.
    // Bytes read behind the field may be zeros too: the count stops at the
    // pattern's end, which also keeps the row below in bounds.
    // The pattern's bits lie below FORM_MAX: the bit there ends the count.
    static_assert(FORM_MAX < 32, "a pattern's bits in one word");
    int blanks = pad + std::countr_zero(~(zeros >> pad & p.zAt) | uint32_t{1} << FORM_MAX);
    if (blanks > count)
        blanks = count;
    // Bytes from the first one shown on, from a row of 32 zeros and 32 0xff.
    const __m128i padding = load16(p.pad);
    __m128i keep = load16(KEEP_FROM + 32 - blanks);
    const __m128i out0 = _mm_or_si128(_mm_and_si128(keep, lo), _mm_andnot_si128(keep, padding));
    __m128i out1 = out0;
    if (wide) {
        keep = load16(KEEP_FROM + 48 - blanks);
        out1 = _mm_or_si128(_mm_and_si128(keep, hi), _mm_andnot_si128(keep, padding));
    }
    return storeExact(o, count, out0, out1, wide);
#else
    return nullptr;
#endif
}

// A gathered edit pattern, for a field long enough for its last x, n or z:
// every output byte gathered from the pattern or the field, then, with a
// digit under each n and z, the leading zeros of each stretch of z blanked.
// Returns the end, or null with nothing written when a byte under n or z is
// no digit or the field too short (the pattern's template then writes the
// item). With SSE2 it goes in whole blocks: the literals, each distance's
// field bytes into their places; it declines also where the blocks would
// reach outside fieldStore (wide, the pattern's wide, as for writeNumber).
// Without SSE2 it goes byte by byte. CHECK is the plan's GatherCheck: the
// checks that the pattern needs and no other. With TRAIL the first blank of
// the item behind follows as one more literal (in blocks from the plan's
// literals, which hold it behind the pattern's bytes); the end returned lies
// behind it. Inlined into its writers: about 15 fewer instructions a line for
// the sequential job (callgrind).
template <int CHECK, bool TRAIL>
__attribute__((always_inline)) inline char* writeGathered(char* o, const ItemPlan& p,
                                                          const FieldBank& bank,
                                                          [[maybe_unused]] bool wide)
{
#if defined(__SSE2__)
    const BlockPlan& b = *p.blocks;
    const int stored = TRAIL ? p.stored : p.len;
    // A field that no line has had starts at NOT_SET with no bytes: it has
    // none for the last x, or the blocks would start in front of the store.
    // An empty pattern fills nothing and stores its 16 bytes back as they
    // were.
    const FieldEntry e = bank.table[p.field];
    if (e.length < p.need ||
        static_cast<unsigned>(e.start + b.lowest) > static_cast<unsigned>(b.reach))
        return nullptr;
    const char* const f = bank.text + e.start;
    constexpr bool many = CHECK == GATHER_MANY;
    __m128i lo = gatherBlock<many>(b, f, 0);
    const __m128i hi = wide ? gatherBlock<many>(b, f, 16) : lo;
    if constexpr (CHECK != GATHER_PLAIN) {
        uint32_t digits = digitsIn(lo);
        if (wide)
            digits |= digitsIn(hi) << 16;
        if ((~digits & p.digitsOut) != 0)
            return nullptr;
    }
    if constexpr (CHECK == GATHER_RUNS || CHECK == GATHER_RUNS2 || many) {
        uint32_t zeros = zerosIn(lo);
        if (wide)
            zeros |= zerosIn(hi) << 16;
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
        if (wide)
            return storeExact(o, stored, lo,
                              _mm_sub_epi8(hi, _mm_and_si128(byteMask(blank >> 16), step)), true);
    }
    return storeExact(o, stored, lo, hi, wide);
#else
    const FieldText t = textOf(p, bank);
    if (t.n < p.need)
        return nullptr;
    for (int j = 0; j < p.need; j++)
        if ((p.digitsAt >> j & 1) != 0 && !isDigit(t.p[j]))
            return nullptr;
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
    if (TRAIL)
        o[len] = ' ';
    return o + len + TRAIL;
#endif
}

// A binary item's field value, as binaryValue reads it. With SSE2 a field
// that begins with 1 to 16 digits and has no more is read in blocks; any
// other field (blanks or a sign in front, no digit, more digits), one whose
// blocks would reach outside fieldStore, and every field without SSE2 go to
// binaryValue. Inlined into its writers: about 35 fewer instructions a line
// for the benchmark's direct-access job (callgrind).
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

// The writers of a group that fits whole. Each writes its item, then hands
// on to the writer of the plan behind it, with the same bank, by a jump
// rather than a return to a loop over the plans (about 60 fewer instructions
// a line for the sequential job, callgrind); the group's last sets ibp and
// returns (about 10 fewer than a plan behind the group that ends the chain).
// SKP is the plan's blanks: 0, 1, or any number (2) read from the plan. TAIL
// is the plan's Tail. 32 bytes behind all that the group writes lie in buf,
// and no F-format's text can miss the record's end.

// How a writer ends: it hands on to the plan behind, or it also writes the
// first blank of the item behind (see ItemPlan::tail), or it ends the chain.
enum Tail { TAIL_NEXT, TAIL_BLANK, TAIL_END };

// The writers behind plan p from o on, as TAIL (a Tail) tells: with
// TAIL_END, the end of the chain, o is the group's end, set into ibp; else the
// writer of the plan behind takes over. Returns 0, which editItems passes on
// as its own result by a jump into the chain.
template <int TAIL>
inline int handOn(char* o, const ItemPlan& p, const FieldBank& bank)
{
    if constexpr (TAIL == TAIL_END) {
        ibp = static_cast<int16_t>(o - buf);
        return 0;
    } else {
        const ItemPlan& q = (&p)[1];
        return q.write(o, q, bank);
    }
}

// The blanks that plan p's group writer writes at o; returns their end. Any
// number of them go in blocks, the 16 bytes behind them put back as they
// were: memset would be a call that costs the writer a stack frame.
template <int SKP>
inline char* blanksOf(char* o, const ItemPlan& p)
{
    if constexpr (SKP == 0) {
        return o;
    } else if constexpr (SKP == 1) {
        *o = ' ';
        return o + 1;
    } else {
        const int n = p.blanks;
#if defined(__SSE2__)
        const __m128i after = load16(o + n);
        for (int i = 0; i < n; i += 16)
            store16(o + i, _mm_set1_epi8(' '));
        store16(o + n, after);
#else
        putBlanksAt(o, n);
#endif
        return o + n;
    }
}

// The slow ways of the writers below, for what their blocks decline, each
// from o behind the item's blanks to the end of the group, ending as tail (a
// Tail) tells: kept out of line, so that a writer needs no stack frame of its
// own (about 80 fewer instructions a line for the sequential job, callgrind).

// The writers behind plan p from its item's end o on, as tail tells.
inline int handOnAs(int tail, char* o, const ItemPlan& p, const FieldBank& bank)
{
    if (tail == TAIL_END)
        return handOn<TAIL_END>(o, p, bank);
    if (tail == TAIL_BLANK)
        *o++ = ' ';
    return handOn<TAIL_NEXT>(o, p, bank);
}

// A copy by putCopy.
__attribute__((noinline)) int copyByRule(char* o, const ItemPlan& p, const FieldBank& bank,
                                          int tail)
{
    o = putCopy(o, textOf(p, bank), p.len);
    return handOnAs(tail, o, p, bank);
}

// An F-format by putFormatted, the text's length measured.
__attribute__((noinline)) int formatByRule(char* o, const ItemPlan& p, const FieldBank& bank,
                                            int tail)
{
    const FieldText t = textOf(p, bank);
    int take;
    int pad;
    formatSizes(*p.format, textLength(t), take, pad);
    o = putFormatted(o, *p.format, t, take, pad);
    return handOnAs(tail, o, p, bank);
}

// The bytes that edit writes through the row editors' unchecked writer at
// o; returns their end.
template <typename Edit>
char* byRow(char* o, Edit edit)
{
    Unchecked out;
    out.o = o;
    edit(out);
    return out.o;
}

// An edit pattern by its row editor's template.
__attribute__((noinline)) int editByRow(char* o, const ItemPlan& p, const FieldBank& bank,
                                         int tail)
{
    const FieldText t = textOf(p, bank);
    o = byRow(o, [&](Unchecked& out) { editPattern(t, p.form, p.count, out); });
    return handOnAs(tail, o, p, bank);
}

// A numeric pattern by its row editor's template.
__attribute__((noinline)) int numericByRow(char* o, const ItemPlan& p, const FieldBank& bank,
                                            int tail)
{
    const FieldText t = textOf(p, bank);
    o = byRow(o, [&](Unchecked& out) { editNumeric(t, p.form, p.count, out); });
    return handOnAs(tail, o, p, bank);
}

// A message of any length by memcpy.
__attribute__((noinline)) int messageByRule(char* o, const ItemPlan& p, const FieldBank& bank,
                                             int tail)
{
    memcpy(o, p.form, static_cast<size_t>(p.len));
    return handOnAs(tail, o + p.len, p, bank);
}

// A copy of any length.
template <int SKP, int TAIL>
int writeCopy(char* o, const ItemPlan& p, const FieldBank& bank)
{
    o = blanksOf<SKP>(o, p);
    return p.len > 0 ? copyByRule(o, p, bank, TAIL) : handOnAs(TAIL, o, p, bank);
}

// A copy of 1 to 16 bytes (WIDE: 17 to 32), as putCopy writes it, in one
// block (two): the text, blanks from its end on, then the 16 bytes (32)
// behind the item put back as they were. A field too near the end of the
// store for the blocks goes to putCopy. With TAIL_BLANK (a copy of at most
// 15 bytes, or 31) the blanks also cover the first blank of the item behind.
template <int SKP, bool WIDE, int TAIL>
int writeBlockCopy(char* o, const ItemPlan& p, const FieldBank& bank)
{
    o = blanksOf<SKP>(o, p);
#if defined(__SSE2__)
    constexpr int TRAIL = TAIL == TAIL_BLANK;
    FieldText t;
    if (blockText(p, bank, WIDE ? 32 : 16, t)) {
        const int len = p.len;
        const int n = t.n < len ? t.n : len;
        char* const end = o + len + TRAIL;
        const __m128i blanks = _mm_set1_epi8(' ');
        const __m128i after0 = load16(end);
        const __m128i after1 = WIDE ? load16(end + 16) : after0;
        store16(o, load16(t.p));
        if (WIDE)
            store16(o + 16, load16(t.p + 16));
        store16(o + n, blanks);
        if (WIDE)
            store16(o + n + 16, blanks);
        store16(end, after0);
        if (WIDE)
            store16(end + 16, after1);
        return handOn<TAIL>(end, p, bank);
    }
#endif
    return copyByRule(o, p, bank, TAIL);
}

// An F-format of any shape.
template <int SKP, int TAIL>
int writeFormat(char* o, const ItemPlan& p, const FieldBank& bank)
{
    return formatByRule(blanksOf<SKP>(o, p), p, bank, TAIL);
}

// Where an F-format's writer puts the blanks up to the width, chosen once
// for its plan: none (no width), behind the text ("-"), or in front of it.
enum FormatPad { PAD_NONE, PAD_BEHIND, PAD_FRONT };

#if defined(__SSE2__)
// Format f at o, with at most 16 bytes of its own on each side of its
// conversion and a width of at most 32, for a field text t of which the
// conversion takes at most n bytes (under 32, and 32 bytes of the store from
// t.p on), as putFormatted writes it: the text up to its first zero byte
// (searched for in the same two blocks), cut to n and padded with blanks to
// the width where PAD (a FormatPad) puts them; each block stored over the
// start of the next. Then the 32 bytes behind the item are put back as they
// were and the zero byte put behind it, or with TRAIL the first blank of the
// item behind. Returns the end, behind that blank with TRAIL.
template <int PAD, bool TRAIL>
__attribute__((always_inline)) inline char* formatInBlocks(char* o, const ParsedFormat& f,
                                                           const FieldText& t, int n)
{
    // The format's values are read into locals first: a byte stored into buf
    // could otherwise be any of them, to be read again.
    const int8_t at = f.at;
    const int width = f.width;
    const __m128i front = load16(f.text);
    const __m128i back = load16(f.text + at);
    const __m128i blanks = _mm_set1_epi8(' ');
    const __m128i text0 = load16(t.p);
    const __m128i text1 = load16(t.p + 16);
    const int take = std::countr_zero(endsIn(text0) | endsIn(text1) << 16 | uint32_t{1} << n);
    const int pad = PAD != PAD_NONE && width > take ? width - take : 0;
    char* const end = o + f.textLen + take + pad;
    const __m128i after0 = load16(end + TRAIL);
    const __m128i after1 = load16(end + TRAIL + 16);
    store16(o, front);
    char* q = o + at;
    if (PAD == PAD_FRONT) {
        store16(q, blanks);
        store16(q + 16, blanks);
        q += pad;
    }
    store16(q, text0);
    store16(q + 16, text1);
    q += take;
    if (PAD == PAD_BEHIND) {
        store16(q, blanks);
        store16(q + 16, blanks);
        q += pad;
    }
    store16(q, back);
    store16(end + TRAIL, after0);
    store16(end + TRAIL + 16, after1);
    *end = TRAIL ? ' ' : '\0';
    return end + TRAIL;
}
#endif

// An F-format with at most 16 bytes of its own on each side of its
// conversion and a width of at most 32 ("[%s]", "%%%-6s%%"; BARE: one
// conversion and nothing else, "%-8s", "%10.4s"), as putFormatted writes it,
// by formatInBlocks. A bare one whose text takes at most p.narrow bytes (16
// for a width of at most 16, else none) goes in one block: the field's first
// bytes are searched for a zero byte, the text and the blanks stored over
// each other, then the 16 bytes behind the item put back and the zero byte
// put behind it. A field with more bytes to search, or too near the end of
// the store, goes to writeFormat's way. PAD is the plan's FormatPad; with
// TAIL_BLANK the first blank of the item behind takes the zero byte's place.
template <int SKP, int PAD, bool BARE, int TAIL>
int writeShortFormat(char* o, const ItemPlan& p, const FieldBank& bank)
{
    o = blanksOf<SKP>(o, p);
#if defined(__SSE2__)
    constexpr int TRAIL = TAIL == TAIL_BLANK;
    FieldText t;
    if (!blockText(p, bank, 32, t))
        return formatByRule(o, p, bank, TAIL);
    const int n = t.n < p.cut ? t.n : p.cut;  // at most FIELD_TEXT_MAX
    const ParsedFormat& f = *p.format;
    if (!BARE || n > p.narrow) {
        if (static_cast<unsigned>(n) >= 32)
            return formatByRule(o, p, bank, TAIL);
        return handOn<TAIL>(formatInBlocks<PAD, TRAIL>(o, f, t, n), p, bank);
    }
    const int width = f.width;
    const __m128i blanks = _mm_set1_epi8(' ');
    const __m128i text0 = load16(t.p);
    // The text ends at its first zero byte or after n bytes (at most 16: the
    // bit behind the block keeps the count defined); the item at the larger
    // of the text and the width.
    int take = std::countr_zero(endsIn(text0) | uint32_t{1} << 16);
    take = take < n ? take : n;
    char* const end = PAD == PAD_NONE ? o + take : o + (width > take ? width : take);
    const __m128i after = load16(end + TRAIL);
    if (PAD == PAD_FRONT) {
        store16(o, blanks);
        store16(end - take, text0);
    } else {
        store16(o, text0);
        if (PAD == PAD_BEHIND)
            store16(o + take, blanks);
    }
    store16(end + TRAIL, after);
    *end = TRAIL ? ' ' : '\0';
    return handOn<TAIL>(end + TRAIL, p, bank);
#else
    return formatByRule(o, p, bank, TAIL);
#endif
}

// An edit pattern; WIDE tells that it writes more than 16 bytes, CHECK what
// it checks (a GatherCheck); with TAIL_BLANK the first blank of the item
// behind is written as one more literal.
template <int SKP, bool WIDE, int CHECK, int TAIL>
int writeEdit(char* o, const ItemPlan& p, const FieldBank& bank)
{
    o = blanksOf<SKP>(o, p);
    char* const e = writeGathered<CHECK, TAIL == TAIL_BLANK>(o, p, bank, WIDE);
    return e != nullptr ? handOn<TAIL>(e, p, bank) : editByRow(o, p, bank, TAIL);
}

// A numeric pattern of n and z only; WIDE tells that it has more than 16
// bytes; with TAIL_BLANK the first blank of the item behind is stored behind
// it.
template <int SKP, bool WIDE, int TAIL>
int writeNumeric(char* o, const ItemPlan& p, const FieldBank& bank)
{
    o = blanksOf<SKP>(o, p);
    char* e = writeNumber(o, p, bank, WIDE);
    if (e == nullptr)
        return numericByRow(o, p, bank, TAIL);
    if (TAIL == TAIL_BLANK)
        *e++ = ' ';
    return handOn<TAIL>(e, p, bank);
}

// A numeric pattern with other bytes than n and z, by its row editor's
// template.
template <int SKP, int TAIL>
int writeOtherNumeric(char* o, const ItemPlan& p, const FieldBank& bank)
{
    return numericByRow(blanksOf<SKP>(o, p), p, bank, TAIL);
}

// A binary number of WIDTH bytes (0 for a width that writes nothing).
template <int SKP, int WIDTH, int TAIL>
int writeBinary(char* o, const ItemPlan& p, const FieldBank& bank)
{
    o = blanksOf<SKP>(o, p);
    if constexpr (WIDTH != 0)
        o = putBinary(o, fieldValue(textOf(p, bank), bank.text), WIDTH);
    return handOn<TAIL>(o, p, bank);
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

// The writer of edit pattern p, its blanks as SKP tells, WIDE its width,
// TAIL its Tail.
template <int SKP, bool WIDE, int TAIL>
Writer editWriter([[maybe_unused]] const ItemPlan& p)
{
#if defined(__SSE2__)
    if (p.blocks->shifts > 3)
        return writeEdit<SKP, WIDE, GATHER_MANY, TAIL>;
    if (p.digitsOut == 0)
        return writeEdit<SKP, WIDE, GATHER_PLAIN, TAIL>;
    if (p.blocks->runs[0] == 0)
        return writeEdit<SKP, WIDE, GATHER_DIGITS, TAIL>;
    if (p.blocks->runs[1] == 0)
        return writeEdit<SKP, WIDE, GATHER_RUNS, TAIL>;
    return writeEdit<SKP, WIDE, GATHER_RUNS2, TAIL>;
#else
    return writeEdit<SKP, WIDE, GATHER_RUNS2, TAIL>;
#endif
}

// The writer in blocks of F-format f (BARE: one conversion and nothing
// else), its blanks as SKP tells, TAIL its Tail.
template <int SKP, bool BARE, int TAIL>
Writer formatWriter(const ParsedFormat& f)
{
    if (f.width == 0)
        return writeShortFormat<SKP, PAD_NONE, BARE, TAIL>;
    return f.left ? writeShortFormat<SKP, PAD_BEHIND, BARE, TAIL>
                  : writeShortFormat<SKP, PAD_FRONT, BARE, TAIL>;
}

// Whether plan p's writer may write the first blank of the item behind (see
// ItemPlan::tail): copies of 1 to 15 or 17 to 31 bytes, whose blocks of
// blanks cover it, F-formats, edit patterns but those of 16 bytes, whose
// block has no room for it, and numeric patterns of n and z only.
bool canTrail(const ItemPlan& p)
{
    switch (p.kind) {
    case KIND_COPY:
        return (p.len >= 1 && p.len <= 15) || (p.len >= 17 && p.len <= 31);
    case KIND_FFORMAT:
        return true;
    case KIND_EDIT:
        return p.len != 16;
    case KIND_NUMERIC:
        return p.digitsOnly;
    case KIND_BINARY:
    case KIND_MESSAGE:
        return false;
    }
    return false;
}

// The writer of a binary item's plan p, by its width.
template <int SKP, int TAIL>
Writer binaryWriter(const ItemPlan& p)
{
    switch (p.most) {
    case 1:
        return writeBinary<SKP, 1, TAIL>;
    case 2:
        return writeBinary<SKP, 2, TAIL>;
    case 4:
        return writeBinary<SKP, 4, TAIL>;
    default:
        return writeBinary<SKP, 0, TAIL>;
    }
}

// The writer of a message's plan p: in one block when it is short enough.
template <int SKP, int TAIL>
Writer messageWriter([[maybe_unused]] const ItemPlan& p)
{
#if defined(__SSE2__)
    if (p.len <= 16)
        return writeShortMessage<SKP, TAIL>;
#endif
    return writeMessage<SKP, TAIL>;
}

// The writer of plan p, its blanks as SKP tells, TAIL its Tail (TAIL_BLANK
// only where canTrail allows it).
template <int SKP, int TAIL>
Writer writerOf(const ItemPlan& p)
{
    constexpr bool TRAIL = TAIL == TAIL_BLANK;
    switch (p.kind) {
    case KIND_COPY:
        if (p.len > 0 && p.len <= 16)
            return writeBlockCopy<SKP, false, TAIL>;
        if (p.len > 16 && p.len <= 32)
            return writeBlockCopy<SKP, true, TAIL>;
        if constexpr (!TRAIL)
            return writeCopy<SKP, TAIL>;
        break;
    case KIND_FFORMAT: {
        const ParsedFormat& f = *p.format;
        if (f.converted && f.textLen == 0 && f.width <= 32)
            return formatWriter<SKP, true, TAIL>(f);
        if (f.converted && f.blocks)
            return formatWriter<SKP, false, TAIL>(f);
        return writeFormat<SKP, TAIL>;
    }
    case KIND_EDIT:
        return p.len > 16 ? editWriter<SKP, true, TAIL>(p) : editWriter<SKP, false, TAIL>(p);
    case KIND_NUMERIC:
        if (p.digitsOnly)
            return p.count > 16 ? writeNumeric<SKP, true, TAIL> : writeNumeric<SKP, false, TAIL>;
        if constexpr (!TRAIL)
            return writeOtherNumeric<SKP, TAIL>;
        break;
    case KIND_BINARY:
    case KIND_MESSAGE:
        // Neither takes the blank of the item behind (canTrail).
        if constexpr (!TRAIL)
            return p.kind == KIND_BINARY ? binaryWriter<SKP, TAIL>(p) : messageWriter<SKP, TAIL>(p);
        break;
    }
    assert(!"a plan of a kind or shape planItem does not make");
    return nullptr;
}

// Plan p's writer for its group: its blanks p.blanks, its Tail p.tail.
template <int TAIL>
Writer tailWriter(const ItemPlan& p)
{
    return p.blanks == 0   ? writerOf<0, TAIL>(p)
           : p.blanks == 1 ? writerOf<1, TAIL>(p)
                           : writerOf<2, TAIL>(p);
}

Writer groupWriter(const ItemPlan& p)
{
    switch (p.tail) {
    case TAIL_BLANK:
        return tailWriter<TAIL_BLANK>(p);
    case TAIL_END:
        return tailWriter<TAIL_END>(p);
    default:
        return tailWriter<TAIL_NEXT>(p);
    }
}

// The kind's part of item k's plan p, its form text at form. Returns false
// for a row that no accepted definition leaves: the item then has no plan.
bool planKind(ItemPlan& p, int16_t k, const char* form)
{
    switch (p.kind) {
    case KIND_COPY:
        p.most = static_cast<int16_t>(p.len > 0 ? p.len : 0);
        return true;
    case KIND_FFORMAT:
        // The text's length counts: the span takes the longest text.
        formats[k] = ParsedFormat{};
        parseFormat(form, formats[k]);
        p.format = &formats[k];
        p.cut =
            static_cast<int16_t>(formats[k].cut < FIELD_TEXT_MAX ? formats[k].cut : FIELD_TEXT_MAX);
        p.narrow = static_cast<int16_t>(formats[k].width <= 16 ? 16 : -1);
        p.most = 0;
        return true;
    case KIND_EDIT:
        planEdit(p, editRows[k], form);
#if defined(__SSE2__)
        planBlocks(blockPlans[k], p, form);
        p.blocks = &blockPlans[k];
#endif
        return true;
    case KIND_NUMERIC:
        p.most = p.count;  // the pad and the field bytes together
        p.pad = form[0] == 'n' ? ZEROS : BLANKS;
        p.digitsOnly = p.count > 0;
        p.shown = (uint32_t{1} << p.count) - 1;
        for (int i = 0; i < p.count; i++) {
            if (form[i] == 'z')
                p.zAt |= uint32_t{1} << i;
            else if (form[i] != 'n')
                p.digitsOnly = false;
        }
        return true;
    case KIND_BINARY:
        p.most = static_cast<int16_t>(binaryWidth(p.len) ? p.len : 0);
        return true;
    case KIND_MESSAGE:
        if (p.len < 0 || p.len > FORM_MAX)
            return false;
        p.most = p.len;
        return true;
    }
    assert(!"an item kind the definition reader does not give");
    return false;
}

// Takes item k's row apart into its plan, after item k - 1's. Returns the
// most that the item may reach from its start, blanks included, with what it
// writes or measures against the record's end; more than a record holds when
// it has no plan.
int32_t planItem(int16_t k)
{
    ItemPlan& p = plans[k];
    p = ItemPlan{};
    p.widest = INT16_MAX;
    const char* form = ConvDef.Item.form[k];
    if (form[FORM_MAX] != '\0')
        return INT16_MAX;  // not a row an accepted definition leaves
    p.kind = static_cast<ItemKind>(ConvDef.Item.kind[k]);
    // Counts and totals, and copies and F-formats that keep whole
    // characters, are left to editItem: no plan writes them.
    if (ConvDef.Item.source[k] != 0 ||
        (ConvDef.dbc != 0 && (p.kind == KIND_COPY || p.kind == KIND_FFORMAT)))
        return INT16_MAX;
    p.skp = static_cast<int16_t>(ConvDef.Item.skp[k] > 0 ? ConvDef.Item.skp[k] : 0);
    p.len = ConvDef.Item.len[k];
    p.count = static_cast<int16_t>(formLength(form));
    p.form = form;
    if (p.kind != KIND_MESSAGE) {
        const int f = fieldOfItem(k);
        if (f < 0 || f >= FIELD_MAX)
            return INT16_MAX;
        p.field = static_cast<uint8_t>(f);
    }
    if (!planKind(p, k, form))
        return INT16_MAX;
    const int room = p.skp + p.most;  // both up to 32,767
    int widest = room;
    int reaches = room;
    if (p.kind == KIND_FFORMAT) {
        // Its own bytes and the larger of the width and the longest text.
        const ParsedFormat& f = formats[k];
        widest = p.skp + f.textLen + (f.width > p.cut ? f.width : p.cut);
        // The estimate is measured with the longest text.
        const int estimate = p.skp + p.len + FIELD_TEXT_MAX;
        reaches = widest > estimate ? widest : estimate;
    }
    p.widest = static_cast<int16_t>(widest < INT16_MAX ? widest : INT16_MAX);
    // Within a group the plan in front may write the first of the blanks,
    // and this one the first of the item behind.
    p.blanks = static_cast<int16_t>(k > 0 && plans[k - 1].tail == TAIL_BLANK ? p.skp - 1 : p.skp);
    if (groupEnds(k + 1))
        p.tail = TAIL_END;
    else if (canTrail(p) && ConvDef.Item.skp[k + 1] > 0)
        p.tail = TAIL_BLANK;
    else
        p.tail = TAIL_NEXT;
    p.stored = static_cast<int16_t>(p.tail == TAIL_BLANK ? p.len + 1 : p.len);
    p.write = groupWriter(p);
    p.alone = writerOf<0, TAIL_END>(p);
    return reaches < INT16_MAX ? reaches : INT16_MAX;
}

// The bank that FieldTable and fieldStore point into, passed on to the
// writers as one argument (about 16 fewer instructions a line for the
// sequential job than both pointers, callgrind).
inline const FieldBank& currentBank()
{
    assert(fieldBank->table == FieldTable && fieldBank->text == fieldStore);
    return *fieldBank;
}

// Writes items first to end - 1 at ibp for a group that may not fit whole,
// or without plans: an item whose own span from its start fits goes by its
// blanks and its writer alone, and any other by editItem with every check.
// The end is kept in o and set into ibp where an item is left to editItem,
// and at the end. Kept out of editItems, which then needs no stack frame and
// jumps into the chain of a group that fits whole (about 6 fewer
// instructions a line for the sequential job, callgrind).
__attribute__((noinline)) int writeItems(int first, int end)
{
    if (!plansReady) {
        for (int k = first; k < end; k++)
            if (editItem(static_cast<int16_t>(k)) != 0)
                return 1;
        return 0;
    }
    char* o = buf + ibp;
    for (int k = first; k < end; k++) {
        if (static_cast<int>(o - buf) >= itemFitsBelow[k]) {
            ibp = static_cast<int16_t>(o - buf);
            if (editItem(static_cast<int16_t>(k)) != 0)
                return 1;
            o = buf + ibp;
            continue;
        }
        const ItemPlan& p = plans[k];
        putBlanksAt(o, p.skp);
        p.alone(o + p.skp, p, currentBank());
        o = buf + ibp;
    }
    ibp = static_cast<int16_t>(o - buf);
    return 0;
}

// Marks every range as fitting from no ibp: editItems then leaves them all to
// writeItems.
void fitNowhere()
{
    for (auto& row : fitsBelow)
        for (int32_t& f : row)
            f = 0;
    for (int32_t& f : itemFitsBelow)
        f = 0;
}

}  // namespace

void prepareItemPlans()
{
    for (bool& g : groupFirst)
        g = false;
    const int groups = ConvDef.rdCount + ConvDef.hasRH + ConvDef.hasRF;
    for (int g = 0; g <= groups && g < GROUP_MAX; g++)
        if (ConvDef.groupStart[g] >= 0 && ConvDef.groupStart[g] <= ITEM_MAX)
            groupFirst[ConvDef.groupStart[g]] = true;
    int32_t reaches[ITEM_MAX];
    for (int16_t k = 0; k < ITEM_MAX; k++)
        reaches[k] = k < ConvDef.itemCount ? planItem(k) : INT16_MAX;
    for (int first = 0; first <= ITEM_MAX; first++) {
        int32_t at = 0;    // where item end starts at most
        int32_t most = 0;  // the span of items first to end - 1
        for (int end = first; end <= ITEM_MAX; end++) {
            fitsBelow[first][end] = OUT_LIMIT + 2 - (most > at + SLACK ? most : at + SLACK);
            if (end == ITEM_MAX)
                break;
            if (at + reaches[end] > most)
                most = at + reaches[end];
            at += end < ConvDef.itemCount ? plans[end].widest : INT16_MAX;
        }
    }
    // A chain runs from a group's first item to its last, which ends it; any
    // other part goes item by item.
    for (int k = 0; k < ITEM_MAX; k++)
        itemFitsBelow[k] = fitsBelow[k][k + 1];
    for (int first = 0; first <= ITEM_MAX; first++) {
        int end = first + 1;
        while (end <= ConvDef.itemCount && !groupEnds(end))
            end++;
        const bool whole = first < ConvDef.itemCount && groupEnds(first);
        for (int e = first; e <= ITEM_MAX; e++)
            if (!whole || e != end)
                fitsBelow[first][e] = 0;
    }
    plansReady = true;
}

bool recordsFitWhole()
{
    if (!plansReady)
        return false;
    const int groups = ConvDef.rdCount + ConvDef.hasRH + ConvDef.hasRF;
    if (groups < 1 || groups >= GROUP_MAX)
        return false;
    for (int g = 0; g < groups; g++) {
        const int first = ConvDef.groupStart[g];
        const int end = ConvDef.groupStart[g + 1];
        if (first < 0 || end > ITEM_MAX || first > end || fitsBelow[first][end] <= 0)
            return false;
    }
    return true;
}

void dropItemPlans()
{
    fitNowhere();
    plansReady = false;
}

void resetItemPlans()
{
    for (ItemPlan& p : plans)
        p = ItemPlan{};
    for (int k = 0; k < ITEM_MAX; k++) {
        formats[k] = ParsedFormat{};
        editRows[k] = EditRows{};
#if defined(__SSE2__)
        blockPlans[k] = BlockPlan{};
#endif
    }
    fitNowhere();
    plansReady = false;
}

int editItems(int first, int end)
{
    assert(first >= 0 && first <= end && end <= ITEM_MAX);
    const int at = ibp;
    if (at >= fitsBelow[first][end])
        return writeItems(first, end);
    // The group fits whole: its chain of writers, with no check.
    const ItemPlan* const start = plans + first;
    const Writer write = start->write;
    return write(buf + at, *start, currentBank());
}
