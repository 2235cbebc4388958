// The item kinds' rules that the row editors (edit_item.cpp) and the item
// plans (item_plan.cpp) share: a field's text, blanks, copies, F-formats
// taken apart, the edit and numeric pattern templates, binary numbers. Only
// the output area includes it.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>

#include "common/buf.h"
#include "def/conv_def.h"
#include "input/split_field.h"
#include "output/edit_item.h"

// A field width or precision is counted no higher than this: any width that
// large already makes the text longer than a whole record.
inline constexpr int WIDTH_CAP = OUT_LIMIT + 2;

// Bytes that may still be written at ibp, up to position OUT_LIMIT.
inline int room()
{
    return OUT_LIMIT + 1 - ibp;
}

// The two ways an editor writes a byte. When the whole item is known to fit
// (at most room() bytes), its bytes go straight into buf behind a local
// cursor, and ibp is set once at the end; otherwise each one goes through
// emitChar, which stops at the limit with the message.
struct Unchecked {
    char* o = buf + ibp;
    int put(char b)
    {
        *o++ = b;
        return 0;
    }
    void done() { ibp = static_cast<int16_t>(o - buf); }
};
struct Checked {
    int put(char b) { return emitChar(b); }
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

// n blanks at d, none for n of 0 or less.
inline void putBlanksAt(char* d, int n)
{
    if (n == 1)
        *d = ' ';  // as between most items: no call
    else if (n > 1)
        memset(d, ' ', static_cast<size_t>(n));
}

// Copy: the field's first len bytes (len at least 1) at o, blanks behind a
// shorter one. Returns the end.
inline char* putCopy(char* o, const FieldText& t, int len)
{
    const int n = t.n < len ? t.n : len;
    memcpy(o, t.p, static_cast<size_t>(n));
    memset(o + n, ' ', static_cast<size_t>(len - n));
    return o + len;
}

// An F-format taken apart: the bytes it writes around its conversion, and
// the conversion itself. "%%" gives "%"; the first conversion, "%" with flags
// out of "-+ #0", a width, a "." and a precision, and "s", gives the text
// padded with blanks to the width (on the right with "-", else on the left)
// after cutting it to the precision; the other flags change nothing. Every
// other byte, a "%" that starts no such conversion and a second conversion
// included, is written as it stands. Widths are capped, so no sum overflows.
struct ParsedFormat {
    int width;                   // the width, 0 when none
    int prec;                    // the precision, -1 when none
    int cut;                     // bytes of the field the text takes at most:
                                 // the precision, FIELD_TEXT_MAX when none, 0
                                 // without a conversion
    bool converted;              // the format has a conversion
    bool left;                   // "-": the text first, then the blanks
    int8_t at;                   // bytes of text before the conversion
    int8_t textLen;              // bytes of text in all
    bool blocks;                 // at most 16 bytes of text on each side, a
                                 // width of at most 32
    char text[FORM_MAX + 1 + 32];  // the format's own bytes, "%%" as "%"; room
                                   // behind them for reads in whole blocks
};

// Takes the format text form (its zero byte inside its row) apart into p,
// which starts zeroed.
void parseFormat(const char* form, ParsedFormat& p);

// Prints the message of an F-format's text that does not fit item k's
// record. Returns 1.
int formatFailed(int16_t k);

// The text bytes and blanks that format f gives a text of n bytes.
inline void formatSizes(const ParsedFormat& f, int n, int& take, int& pad)
{
    // Without a conversion the cut and the width are 0: no text, no blanks.
    take = f.cut < n ? f.cut : n;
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

// What pattern byte f ("n" or "z") makes of field byte c: before the first
// significant one a blank becomes "0" under "n", a blank or a zero becomes a
// blank under "z"; a digit or a point is written as it is and is significant;
// any other byte is dropped (false).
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

// Whether a binary item of len bytes writes anything: only 1, 2 and 4 do.
inline bool binaryWidth(int len)
{
    return len == 1 || len == 2 || len == 4;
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
