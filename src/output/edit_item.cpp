// Item editor: writes one item into the record being composed in buf, every
// byte through one guarded path.
#include "output/edit_item.h"

#include <cassert>

#include "common/buf.h"
#include "common/message.h"
#include "def/conv_def.h"
#include "input/split_field.h"
#include "platform/console.h"

static const char FAILED_TEXT[] = "\tありゃりゃ、失敗してしもうた、堪忍やで。\n";

// A field width or precision is counted no higher than this: any width that
// large already makes the text longer than a whole record.
static constexpr int WIDTH_CAP = OUT_LIMIT + 2;

int emitChar(char b)
{
    if (ibp > OUT_LIMIT) {
        consoleMoveTo(24, 1);
        printMessage(HEAD_EDIT, "%sbuf:%d, ibp:%d\n", FAILED_TEXT, bufTextLength(), ibp);
        return 1;
    }
    buf[ibp++] = b;
    return 0;
}

// The text of item k's field: its first byte and its length. A field that no
// line has had is the empty text.
struct FieldText {
    const char* p;
    int n;
};

static FieldText fieldOf(int16_t k)
{
    int f = ConvDef.Item.sq[k] - 'a';
    assert(f >= 0 && f < FIELD_MAX);
    const FieldEntry& e = FieldTable[f];
    if (e.start == NOT_SET)
        return {fieldStore, 0};
    return {fieldStore + e.start, e.length};
}

// Length of the part of a field that a format or a number reads: up to its
// first zero byte, at most FIELD_TEXT_MAX bytes.
static int textLength(const FieldText& t)
{
    int n = 0;
    while (n < t.n && n < FIELD_TEXT_MAX && t.p[n] != '\0')
        n++;
    return n;
}

static bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

static int editCopy(int16_t k)
{
    FieldText t = fieldOf(k);
    for (int i = 0; i < ConvDef.Item.len[k]; i++)
        if (emitChar(i < t.n ? t.p[i] : ' ') != 0)
            return 1;
    return 0;
}

// Applies an F-format to the text s of n bytes. "%%" gives "%"; the first
// conversion, "%" with flags out of "-+ #0", a width, a "." and a precision,
// and "s", gives s padded with blanks to the width (on the right with "-",
// else on the left) after cutting it to the precision; the other flags change
// nothing. Every other byte, a "%" that starts no such conversion and a second
// conversion included, is written as it stands. With out null it only counts.
// Returns the length of the result; widths are capped, so it cannot overflow.
static int applyFormat(const char* form, const char* s, int n, char* out)
{
    assert(form[FORM_MAX] == '\0');  // the text ends inside its row
    int len = 0;
    bool converted = false;
    int i = 0;
    while (form[i] != '\0') {
        if (form[i] != '%') {
            if (out)
                out[len] = form[i];
            len++;
            i++;
            continue;
        }
        if (form[i + 1] == '%') {
            if (out)
                out[len] = '%';
            len++;
            i += 2;
            continue;
        }

        // Read the conversion; the text ends at its zero byte, which stops
        // every loop here.
        int c = i + 1;
        bool left = false;
        while (form[c] == '-' || form[c] == '+' || form[c] == ' ' || form[c] == '#' ||
               form[c] == '0') {
            if (form[c] == '-')
                left = true;
            c++;
        }
        int width = 0;
        while (isDigit(form[c])) {
            if (width < WIDTH_CAP)
                width = width * 10 + (form[c] - '0');
            c++;
        }
        int prec = -1;
        if (form[c] == '.') {
            prec = 0;
            c++;
            while (isDigit(form[c])) {
                if (prec < WIDTH_CAP)
                    prec = prec * 10 + (form[c] - '0');
                c++;
            }
        }
        if (form[c] != 's' || converted) {
            // Not a conversion we apply: the "%" is text, and so is what follows.
            if (out)
                out[len] = '%';
            len++;
            i++;
            continue;
        }
        converted = true;
        i = c + 1;

        int take = (prec >= 0 && prec < n) ? prec : n;
        int pad = width > take ? width - take : 0;
        if (out) {
            char* o = out + len;
            if (!left)
                for (int p = 0; p < pad; p++)
                    *o++ = ' ';
            for (int p = 0; p < take; p++)
                *o++ = s[p];
            if (left)
                for (int p = 0; p < pad; p++)
                    *o++ = ' ';
        }
        len += take + pad;
    }
    return len;
}

static int editFormat(int16_t k)
{
    FieldText t = fieldOf(k);
    int n = textLength(t);
    int room = OUT_LIMIT + 1 - ibp;  // bytes from ibp up to position OUT_LIMIT

    // The estimate leaves out widths; the measured text below catches them.
    bool fits = ConvDef.Item.len[k] + n <= room;
    int len = 0;
    if (fits) {
        len = applyFormat(ConvDef.Item.form[k], t.p, n, nullptr);
        fits = len <= room;
    }
    if (!fits) {
        consoleMoveTo(24, 1);
        printMessage(HEAD_EDIT, "%sip:%d buf:%d, ibp:%d\n", FAILED_TEXT, ConvDef.Item.sq[k] - 'a',
                     bufTextLength(), ibp);
        return 1;
    }
    applyFormat(ConvDef.Item.form[k], t.p, n, buf + ibp);
    ibp = static_cast<int16_t>(ibp + len);
    buf[ibp] = '\0';  // at most position OUT_LIMIT + 1
    return 0;
}

// Edit pattern: "x" copies a field byte, "n" and "z" take digits and points
// (leading blanks become "0" under "n", leading blanks and zeros become blanks
// under "z"), "$" skips a field byte, and every other byte is a literal that
// also ends the leading part.
static int editPattern(int16_t k)
{
    FieldText t = fieldOf(k);
    const char* form = ConvDef.Item.form[k];
    int j = 0;
    bool sig = false;
    for (int i = 0; i <= FORM_MAX && form[i] != '\0'; i++) {
        char f = form[i];
        if (f == 'n' || f == 'z') {
            if (j >= t.n)
                continue;
            char c = t.p[j++];
            char out;
            if (!sig && (c == ' ' || (f == 'z' && c == '0'))) {
                out = f == 'n' ? '0' : ' ';
            } else if (isDigit(c) || c == '.') {
                out = c;
                sig = true;
            } else {
                continue;  // a byte the pattern cannot use is dropped
            }
            if (emitChar(out) != 0)
                return 1;
            continue;
        }
        sig = false;
        if (f == '$') {
            j++;
        } else if (f == 'x') {
            if (j < t.n && emitChar(t.p[j++]) != 0)
                return 1;
        } else if (emitChar(f) != 0) {
            return 1;
        }
    }
    return 0;
}

// Numeric pattern: the field right-aligned under the pattern. A short field is
// padded in front ("0" when the pattern begins with "n"), a long one keeps its
// rightmost bytes; then "n" and "z" take the field bytes as in an edit
// pattern, and every other pattern byte writes nothing.
static int editNumeric(int16_t k)
{
    FieldText t = fieldOf(k);
    const char* form = ConvDef.Item.form[k];
    int len = 0;
    while (len <= FORM_MAX && form[len] != '\0')
        len++;

    int j = 0;
    if (len > t.n) {
        char pad = form[0] == 'n' ? '0' : ' ';
        for (int p = t.n; p < len; p++)
            if (emitChar(pad) != 0)
                return 1;
    } else {
        j = t.n - len;
    }

    bool sig = false;
    for (int i = 0; i < len; i++) {
        char f = form[i];
        if ((f != 'n' && f != 'z') || j >= t.n)
            continue;
        char c = t.p[j++];
        char out;
        if (!sig && (c == ' ' || (f == 'z' && c == '0'))) {
            out = f == 'n' ? '0' : ' ';
        } else if (isDigit(c) || c == '.') {
            out = c;
            sig = true;
        } else {
            continue;
        }
        if (emitChar(out) != 0)
            return 1;
    }
    return 0;
}

// Binary number: the field read as a decimal number (leading blanks and tabs,
// one sign, digits) and written in len bytes, low byte first. Digits are
// summed modulo 2 to the 64th, which keeps the low 32 bits exact.
static int editBinary(int16_t k)
{
    FieldText t = fieldOf(k);
    int n = textLength(t);
    int i = 0;
    while (i < n && (t.p[i] == ' ' || t.p[i] == '\t'))
        i++;
    bool neg = false;
    if (i < n && (t.p[i] == '+' || t.p[i] == '-')) {
        neg = t.p[i] == '-';
        i++;
    }
    uint64_t v = 0;
    while (i < n && isDigit(t.p[i]))
        v = v * 10 + static_cast<uint64_t>(t.p[i++] - '0');
    if (neg)
        v = 0 - v;

    int width = ConvDef.Item.len[k];
    if (width != 1 && width != 2 && width != 4)
        return 0;
    for (int b = 0; b < width; b++)
        if (emitChar(static_cast<char>((v >> (8 * b)) & 0xff)) != 0)
            return 1;
    return 0;
}

static int editMessage(int16_t k)
{
    const char* form = ConvDef.Item.form[k];
    int len = ConvDef.Item.len[k];
    assert(len <= FORM_MAX);
    for (int i = 0; i < len; i++)
        if (emitChar(form[i]) != 0)
            return 1;
    return 0;
}

int editItem(int16_t k)
{
    assert(k >= 0 && k < ConvDef.itemCount);
    for (int i = 0; i < ConvDef.Item.skp[k]; i++)
        if (emitChar(' ') != 0)
            return 1;

    switch (static_cast<ItemKind>(ConvDef.Item.kind[k])) {
    case KIND_COPY:
        return editCopy(k);
    case KIND_FFORMAT:
        return editFormat(k);
    case KIND_EDIT:
        return editPattern(k);
    case KIND_NUMERIC:
        return editNumeric(k);
    case KIND_BINARY:
        return editBinary(k);
    case KIND_MESSAGE:
        return editMessage(k);
    }
    // A kind that is none of the codes above writes nothing more.
    return 0;
}
