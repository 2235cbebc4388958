// The plan structure that the chain (item_chain.cpp) and the kind files
// share, and the helpers of every kind's row editor and block writers: a
// field's text, blanks, the guarded byte, 16-byte blocks. Only the output area
// includes it.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/buf.h"
#include "def/conv_def.h"
#include "def/f_format.h"
#include "input/split_field.h"

// Stores byte b at buf[ibp] and advances ibp. Returns 0, or 1 after the
// overflow message when ibp already lies beyond OUT_LIMIT.
int emitChar(char b);

// Bytes that may still be written at ibp, up to position OUT_LIMIT.
inline int room()
{
    return OUT_LIMIT + 1 - ibp;
}

// The ways an editor writes a byte. When the whole item is known to fit (at
// most room() bytes), its bytes go straight into buf behind a local cursor,
// and ibp is set once at the end; otherwise each one goes through emitChar,
// which stops at the limit with the message. A block writer's slow way
// writes through a cursor of its own, wherever its record lies, and keeps
// its end.
struct Cursor {
    char* o;
    int put(char b)
    {
        *o++ = b;
        return 0;
    }
    void done() {}
};
struct Unchecked {
    char* o = buf + ibp;
    int put(char b)
    {
        *o++ = b;
        return 0;
    }
    void done()
    {
        ibp = static_cast<int16_t>(o - buf);
    }
};
struct Checked {
    int put(char b)
    {
        return emitChar(b);
    }
    void done() {}
};

// The text of a field: its first byte and its length.
struct FieldText {
    const char* p;
    int n;
};

// The text of field f (0 for a) in a bank's table and store. A field that no
// line has had is the empty text.
inline FieldText fieldIn(const FieldEntry* table, const char* store, int f)
{
    assert(f >= 0 && f < FIELD_MAX);
    const FieldEntry e = table[f];
    if (e.start == NOT_SET)
        return {store, 0};
    return {store + e.start, e.length};
}

// The text of field f of the current line.
inline FieldText fieldOf(int f)
{
    return fieldIn(FieldTable, fieldStore, f);
}

// The field that item k reads.
inline int fieldOfItem(int16_t k)
{
    return ConvDef.Item.sq[k] - 'a';
}

// Length of the part of a field that a format reads: up to its first zero
// byte, at most FIELD_TEXT_MAX bytes.
inline int textLength(const FieldText& t)
{
    const int n = t.n < FIELD_TEXT_MAX ? t.n : FIELD_TEXT_MAX;
    if (n <= 0)
        return 0;
    return static_cast<int>(strnlen(t.p, static_cast<size_t>(n)));
}

// Length of a pattern or format text: up to its zero byte, at most its row.
inline int formLength(const char* form)
{
    return static_cast<int>(strnlen(form, FORM_MAX + 1));
}

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The leading-zero rule of edit and numeric patterns: what pattern byte f
// ("n" or "z") makes of field byte c. Before the first significant one a
// blank becomes "0" under "n", a blank or a zero becomes a blank under "z";
// a digit or a point is written as it is and is significant; any other byte
// is dropped (false).
inline bool digitUnder(char f, char c, bool& sig, char& b)
{
    if (!sig && (c == ' ' || (f == 'z' && c == '0'))) {
        b = f == 'n' ? '0' : ' ';
        return true;
    }
    if (isDigit(c) || c == '.') {
        b = c;
        sig = true;
        return true;
    }
    return false;
}

// n blanks at d, none for n of 0 or less.
inline void putBlanksAt(char* d, int n)
{
    if (n == 1)
        *d = ' ';  // as between most items: no call
    else if (n > 1)
        memset(d, ' ', static_cast<size_t>(n));
}

// Prints the message of an F-format's text that does not fit item k's
// record. Returns 1.
int formatFailed(int16_t k);

// Whether cutting text t after its first at bytes (at below t.n) splits a
// double-byte character: walking from the first byte, a byte 0x81-0x9F or
// 0xE0-0xFC takes the next one with it.
inline bool cutsCharacter(const FieldText& t, int at)
{
    int i = 0;
    while (i < at) {
        const auto b = static_cast<unsigned char>(t.p[i]);
        i += (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC) ? 2 : 1;
    }
    return i > at;
}

// With whole characters on, a text cut after its first at bytes, whose last
// byte written stands at buf[last], gets a blank for a character cut in two;
// the text keeps its length.
inline void keepWholeCharacters(const FieldText& t, int at, int last)
{
    if (ConvDef.dbc != 0 && at > 0 && at < t.n && cutsCharacter(t, at))
        buf[last] = ' ';
}

struct BlockPlan;
struct EditRows;
struct ItemPlan;

// A plan's writer for a group known to fit whole (see editItems): item p at
// o, its blanks first, through the writer chosen for its kind and shape when
// the plan was made. bank holds FieldTable and fieldStore, found once for the
// group: a byte stored into buf could otherwise be either pointer, to be read
// again for every item, and one argument leaves the writers a register more
// than two. Returns the group's end, as the group's last writer returns it.
using Writer = char* (*)(char* o, const ItemPlan& p, const FieldBank& bank);

// A plan takes two cache lines, so that editItems finds plan k by a shift.
struct alignas(64) ItemPlan {
    Writer write[2];   // the writers for a group that fits whole, by Behind: in buf
                       // (BEHIND_KEPT) and in the output stream's buffer (BEHIND_FREE)
    Writer alone;      // the writer of the item by itself, behind its blanks
    const char* form;  // the item's form text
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
    int16_t most;     // the most bytes the item writes behind its blanks
    int16_t widest;   // the most bytes the item writes, its blanks and an
                      // F-format's longest text included; more than a record
                      // holds when it has no plan
    int16_t len;      // copy length, binary width, message length, or the
                      // output length of a gathered pattern
    int16_t cut;      // F-formats: the most bytes of the field the text takes
    int16_t narrow;   // F-formats: the most text bytes in one block (16 when
                      // the width is at most 16), else -1
    int16_t width;    // F-formats: the width, 0 when none
    int16_t count;    // bytes of the pattern
    bool digitsOnly;  // numeric: the pattern holds n and z only
    const uint8_t* pad;  // numeric: 32 pad bytes, "0" under a leading n, else blanks,
                         // then 32 zero bytes
    ItemKind kind;
    uint8_t field;         // the field the item reads
    uint8_t need;          // gathered: field bytes up to its last x, n or z
    uint8_t runs;          // edit patterns: stretches of z bytes with no n in front
                           // since the flag was last cleared, where leading zeros
                           // become blanks
    const EditRows* rows;  // edit patterns: the pattern's rows
    uint8_t tail;          // how write ends, a Tail: the group's last ends the
                           // chain
    // Numeric patterns of n and z only: shown and zAt with every bit turned
    // over, so that the writer counts the zeros to blank with no "not".
    uint32_t hidden;
    uint32_t zNot;
};
static_assert(sizeof(ItemPlan) == 128, "a plan in two cache lines");

// An edit pattern's rows: for each output byte the place it is gathered from,
// and the stretches of z (first output byte, bytes).
struct EditRows {
    uint8_t gather[FORM_MAX + 1];
    uint8_t runStart[FORM_MAX + 1];
    uint8_t runLen[FORM_MAX + 1];
};

#if defined(__SSE2__)
// A gathered edit pattern in whole 16-byte blocks: its literals in place, and
// for each distance between an output byte and the field byte it shows, one
// load of the field at that distance and the output bytes it fills.
struct BlockPlan {
    alignas(16) uint8_t literals[32];            // at their places, 0 elsewhere
    // The stretches of z in 8-byte lanes, when laned: 118 at their bytes,
    // where digitMarks gives the same for a zero, and 1 at their first bytes.
    alignas(16) uint8_t zeroRow[32];
    alignas(16) uint8_t startRow[32];
    alignas(16) uint8_t fill[FORM_MAX + 1][32];  // per distance: 0xff where it fills
    // Per distance (field byte less output byte): the distance less the
    // smallest, which is the first; 0 for a distance not in use.
    int8_t step[FORM_MAX + 1];
    uint8_t shifts;  // distances in use
    // An item with one blank in front has it in its blocks too (lead 1):
    // the literals, fills, rows and bits here count from that blank, and
    // stored is the bytes the blocks write, the blank's included.
    int16_t stored;
    uint8_t lead;
    bool wide;      // more than 16 bytes stored
    bool laned;     // no two stretches of z touch and none crosses from one
                    // 8-byte lane into the next: zeroRow and startRow hold them
    // The stretches of z where leading zeros become blanks, so that no two
    // in a word touch: all in the first word when none touches the one in
    // front, else every other one in each; their bytes, and their first
    // bytes.
    uint32_t runs[2];
    uint32_t starts[2];
    // The writer's checks at the widths it compares them at, each read by
    // the instruction that uses it: the smallest distance (0 when none); the
    // last start of the field whose blocks from the smallest distance to 32
    // bytes behind the largest lie in fieldStore, less the smallest
    // distance; the plan's digitsOut from the blocks' first byte; and the
    // plan's need.
    ptrdiff_t lowestAt;
    size_t reachAt;
    uint32_t digitsOut;
    int32_t needAt;
};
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

// Each byte c of v as c - "0" plus 118 with saturation: a digit becomes 118
// to 127, "0" alone 118, and any other byte 128 or more, so that the top bits
// mark the bytes that are no digits and a compare with 118 the zeros.
inline __m128i digitMarks(__m128i v)
{
    return _mm_adds_epu8(_mm_sub_epi8(v, _mm_set1_epi8('0')), _mm_set1_epi8(118));
}

// Bits of the zero bytes of v.
inline uint32_t endsIn(__m128i v)
{
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
}

#endif

// What a block writer does with the bytes behind its item: puts them back as
// they were (in buf, where a message names the length of the text there), or
// leaves them as its blocks wrote them (in the output stream's buffer, where
// nothing behind the record is read).
// Nothing put back in the output stream's buffer: 30 fewer instructions a line (callgrind).
enum Behind { BEHIND_KEPT, BEHIND_FREE };

#if defined(__SSE2__)
// Stores the count bytes (1 to 32; more than 16 when wide) of lo and hi at o
// and, with BEHIND_KEPT, leaves the 16 bytes behind them as they were. 16
// bytes must lie behind o + count.
template <int BEHIND>
inline char* storeExact(char* o, int count, __m128i lo, __m128i hi, bool wide)
{
    if constexpr (BEHIND == BEHIND_KEPT) {
        const __m128i after = load16(o + count);
        store16(o, lo);
        if (wide)
            store16(o + 16, hi);
        store16(o + count, after);
    } else {
        store16(o, lo);
        if (wide)
            store16(o + 16, hi);
    }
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

// The writers of a group that fits whole. Each writes its item, then hands
// on to the writer of the plan behind it, with the same bank, by a jump; the
// group's last returns the group's end.
// A jump, not a loop over the plans: 60 fewer instructions a line (callgrind).
// The last ends the chain, not a plan behind the group: 10 fewer instructions a line (callgrind).
// SKP is the plan's blanks: 0, 1, or any number (2) read from the plan. TAIL
// is the plan's Tail, BEHIND a Behind. 32 bytes behind all that the group
// writes may be written, and no F-format's text can miss the record's end.

// How a writer ends: it hands on to the plan behind, or it ends the chain.
enum Tail { TAIL_NEXT, TAIL_END };

// The writers behind plan p from o on, as TAIL (a Tail) tells: with
// TAIL_END, the end of the chain, o is the group's end, which it returns;
// else the writer of the plan behind of the same Behind takes over, by a
// jump.
template <int TAIL, int BEHIND>
inline char* handOn(char* o, const ItemPlan& p, const FieldBank& bank)
{
    if constexpr (TAIL == TAIL_END) {
        return o;
    } else {
        const ItemPlan& q = (&p)[1];
        return q.write[BEHIND](o, q, bank);
    }
}

// The blanks that plan p's group writer writes at o; returns their end. Any
// number of them go in blocks, with BEHIND_KEPT the 16 bytes behind them put
// back as they were: memset would be a call that costs the writer a stack
// frame.
template <int SKP, int BEHIND>
inline char* blanksOf(char* o, const ItemPlan& p)
{
    if constexpr (SKP == 0) {
        return o;
    } else if constexpr (SKP == 1) {
        *o = ' ';
        return o + 1;
    } else {
        const int n = p.skp;
#if defined(__SSE2__)
        if constexpr (BEHIND == BEHIND_KEPT) {
            const __m128i after = load16(o + n);
            for (int i = 0; i < n; i += 16)
                store16(o + i, _mm_set1_epi8(' '));
            store16(o + n, after);
        } else {
            for (int i = 0; i < n; i += 16)
                store16(o + i, _mm_set1_epi8(' '));
        }
#else
        putBlanksAt(o, n);
#endif
        return o + n;
    }
}

// The slow ways of the writers below, for what their blocks decline, each
// from o behind the item's blanks to the end of the group, ending as tail (a
// Tail) and behind (a Behind) tell.
// Kept out of line, so a writer needs no stack frame: 80 fewer instructions a line (callgrind).

// The writers behind plan p from its item's end o on, as tail and behind
// tell.
inline char* handOnAs(int tail, int behind, char* o, const ItemPlan& p, const FieldBank& bank)
{
    if (tail == TAIL_END)
        return o;
    const ItemPlan& q = (&p)[1];
    return q.write[behind](o, q, bank);
}

// The bytes that edit writes through a cursor at o; returns their end.
template <typename Edit>
char* byRow(char* o, Edit edit)
{
    Cursor out{o};
    edit(out);
    return out.o;
}

// Picks a writer of a kind file's family for a plan with the blanks s (0, 1,
// or any number: 2): choose is a template lambda over SKP, the blanks, TAIL,
// the Tail, and BEHIND, the Behind.
template <int TAIL, int BEHIND, typename Choose>
Writer pickBlanks(int s, const Choose& choose)
{
    switch (s) {
    case 0:
        return choose.template operator()<0, TAIL, BEHIND>();
    case 1:
        return choose.template operator()<1, TAIL, BEHIND>();
    default:
        return choose.template operator()<2, TAIL, BEHIND>();
    }
}

// The same for the blanks skp, the Tail tail and the Behind behind.
template <typename Choose>
Writer pickWriter(int skp, int tail, int behind, const Choose& choose)
{
    const int s = skp < 2 ? skp : 2;
    if (behind == BEHIND_KEPT)
        return tail == TAIL_END ? pickBlanks<TAIL_END, BEHIND_KEPT>(s, choose)
                                : pickBlanks<TAIL_NEXT, BEHIND_KEPT>(s, choose);
    return tail == TAIL_END ? pickBlanks<TAIL_END, BEHIND_FREE>(s, choose)
                            : pickBlanks<TAIL_NEXT, BEHIND_FREE>(s, choose);
}

// Whether a binary item of len bytes writes anything: only 1, 2 and 4 do.
inline bool binaryWidth(int len)
{
    return len == 1 || len == 2 || len == 4;
}

// Each kind file: its row editor, which writes item k at ibp with every
// check (the reference), and the writer in blocks of plan p with its blanks
// skp (0, 1, or any number: 2), its Tail tail and its Behind behind.
int editCopy(int16_t k);
Writer copyWriter(const ItemPlan& p, int skp, int tail, int behind);
int editFormat(int16_t k);
// Takes an item's format text form apart into f for plan p. Returns false for a
// text that is no format: the item then has no plan.
bool planFormat(ItemPlan& p, ParsedFormat& f, const char* form);
Writer formatWriter(const ItemPlan& p, int skp, int tail, int behind);
int editPattern(int16_t k);
Writer editWriter(const ItemPlan& p, int skp, int tail, int behind);
void planEdit(ItemPlan& p, EditRows& r, const char* form);
#if defined(__SSE2__)
void planBlocks(BlockPlan& b, const ItemPlan& p, const char* form);
#endif
int editNumeric(int16_t k);
Writer numericWriter(const ItemPlan& p, int skp, int tail, int behind);
void planNumeric(ItemPlan& p, const char* form);
int editBinary(int16_t k);
Writer binaryWriter(const ItemPlan& p, int skp, int tail, int behind);
int editMessage(int16_t k);
Writer messageWriter(const ItemPlan& p, int skp, int tail, int behind);
