// Input record splitter: takes the quoted, comma-separated fields of the line
// in buf apart into FieldTable and fieldStore, field by field. A whole line
// goes first to the whole-line splitter (plain_line.cpp), which takes a plain
// line at once or sends it back here.
#include "input/split_field.h"

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "common/buf.h"
#include "common/message.h"
#include "def/conv_def.h"
#include "input/plain_line.h"

static FieldBank banks[2] = {{{}, {}, banks[0].store, 0, false}, {{}, {}, banks[1].store, 0, false}};
FieldBank* fieldBank = &banks[0];
int16_t fieldFill;
FieldBank* shownBank = &banks[0];
FieldBank* spareBank = &banks[1];
static int fieldsSeen;   // entries that some line has set since the table was cleared
// Set where fieldsSeen is.
int inPlaceFields;

static const char NOT_U7_TEXT[] = "\t入力ファイルがＵ７とちゃいまっせ。\n";
static const char TOO_FEW_TEXT[] = "\t入力ファイルの項目数が定義より少くのおます。\n";

// The store cannot overflow: every text byte stored for a line is a byte of
// that line behind an opening quote, so one line stores fewer than LINE_LIMIT
// bytes, refused fields included.
static_assert(LINE_LIMIT < FIELD_STORE_SIZE, "a line's texts fit in fieldStore");

// The first byte from p on, before end, that is a quote or a line feed; end
// when there is none. With COPY the bytes in front of it are copied to dst on
// the way, and up to seven bytes behind it as well, none from end on: dst
// must have room for end - p bytes. Eight bytes are compared at a time: a
// byte equal to the one sought turns into a zero, and (x - 0x01..) & ~x &
// 0x80.. marks the lowest zero byte of x exactly (a borrow only runs upwards
// from it).
// Inlined into takeField: 90 fewer instructions a line without SSE2 (callgrind).
template <bool COPY>
__attribute__((always_inline)) static inline const char* scanText(const char* p, const char* end,
                                                                  char* dst)
{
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
// Inlined into the loop of takeFields: 320 fewer instructions a line without SSE2 (callgrind).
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
    // copied during the scan; the store has room for all the scan writes, as
    // the texts stored before this field came from bytes in front of it.
    const bool keep = j < FIELD_MAX;
    char* dst = fieldStore + fill;
    int p = start;
    for (;;) {
        const char* stop = keep ? scanText<true>(buf + p, buf + limit, dst + (p - start))
                                : scanText<false>(buf + p, buf + limit, nullptr);
        p = static_cast<int>(stop - buf);
        if (p < limit && buf[p] == '"' &&
            !(p + 1 < end && (buf[p + 1] == ',' || buf[p + 1] == '\n'))) {
            if (keep)
                dst[p - start] = '"';
            p++;  // a quote inside the text
            continue;
        }
        break;
    }
    const int n = p - start;
    pos = p;
    if (keep) {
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


// Takes the fields of the whole line field by field, from ibp 0 with
// fieldFill 0, and leaves both as takeField does. Returns the number of
// fields taken, or -1 - n when field n is refused.
// Kept out of splitLine, which saves fewer registers: 11 fewer instructions a line (callgrind).
__attribute__((noinline)) static int takeFields()
{
    const int end = lineEnd;
    int pos = 0;
    int fill = 0;
    int n = 0;
    // At the end of a line without line feed there is no byte at pos, and
    // the field is refused.
    while (pos >= end || buf[pos] != '\n') {
        if (takeField(static_cast<int16_t>(n), pos, fill) != 0) {
            n = -1 - n;
            break;
        }
        n++;
    }
    ibp = static_cast<int16_t>(pos);
    fieldFill = static_cast<int16_t>(fill);
    return n;
}

// The fields a line needs: messages, counts and totals take none.
static int fieldsNeeded()
{
    return ConvDef.itemCount - ConvDef.msgCount - ConvDef.tallyCount;
}

// Makes the entries from field n on of a line with n fields read as fields
// the line lacks: those an earlier line had keep the start they had in the
// last accepted line and get length 0; the others stay not set, as they are
// in both banks. Notes the fields set so far. Nothing to do when n equals
// that count, as it does for every line of most files.
static void emptyFrom(int n)
{
    const int kept = n < FIELD_MAX ? n : FIELD_MAX;
    for (int k = kept; k < fieldsSeen; k++)
        FieldTable[k] = FieldEntry{shownTable[k].start, 0};
    if (kept > fieldsSeen)
        fieldsSeen = kept;
    inPlaceFields = fieldsSeen >= fieldsNeeded() ? fieldsSeen : 0;
}

// Goes on with a line that takePlainLine refused (n is -1) or that has
// another number of fields than the table has seen: takes the first kind
// field by field, and makes the fields the line lacks read as empty, not as
// what an earlier, longer line left at their start. Returns the line's field
// count, or -1 after printing the input-format message.
// Kept out of splitLine, bare across takePlainLine: 5 fewer instructions a line (callgrind).
__attribute__((noinline)) static int takeOtherLine(int n)
{
    if (n < 0)
        n = takeFields();
    if (n < 0) {
        printText(HEAD_ZELM_NL, NOT_U7_TEXT);
        return -1;
    }
    if (n != fieldsSeen)
        emptyFrom(n);
    return n;
}

void keepShownLine()
{
    FieldBank& bank = *shownBank;
    if (bank.viewed == 0)
        return;
    static_assert(LINE_LIMIT <= FIELD_STORE_SIZE, "a line fits in a store");
    memcpy(bank.store, bank.text, static_cast<size_t>(bank.viewed));
    bank.text = bank.store;
    bank.viewed = 0;
    bank.zeroFree = false;
}

int splitLine()
{
    assert(lineEnd <= LINE_LIMIT);
    FieldBank& bank = *spareBank;
    bank.text = bank.store;
    bank.viewed = 0;
    bank.zeroFree = false;
    fieldBank = &bank;
    // A plain line is taken at once. One with as many fields as the table
    // has seen (never fewer than none) is then taken, and no entry needs
    // emptying.
    int n = takePlainLine(bank);
    if (n != fieldsSeen) [[unlikely]] {
        n = takeOtherLine(n);
        if (n < 0)
            return 1;  // takeOtherLine has printed the reason
    }

    if (n < fieldsNeeded()) {
        printText(HEAD_ZELM_NL, TOO_FEW_TEXT);
        return 1;
    }
    acceptSpare();
    return 0;
}

void clearFieldTable()
{
    for (FieldBank& b : banks)
        for (FieldEntry& e : b.table)
            e = FieldEntry{NOT_SET, 0};
    fieldsSeen = 0;
    inPlaceFields = 0;
}

void resetFields()
{
    clearFieldTable();
    for (FieldBank& b : banks) {
        memset(b.store, 0, sizeof b.store);
        b.text = b.store;
        b.viewed = 0;
        b.zeroFree = false;
    }
    fieldBank = &banks[0];
    fieldFill = 0;
    shownBank = &banks[0];
    spareBank = &banks[1];
}
