// Item editor: writes one item into the record being composed in buf, every
// byte through one guarded path, or straight in when the whole item is known
// to fit.
#include "output/edit_item.h"

#include <cassert>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Bytes that may still be written at ibp, up to position OUT_LIMIT.
static int room()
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

// Writes n blanks (none for n of 0 or less).
static int putBlanks(int n)
{
    if (n <= 0)
        return 0;
    if (n <= room()) {
        char* o = buf + ibp;
        ibp = static_cast<int16_t>(ibp + n);
        if (n > 8) {
            memset(o, ' ', static_cast<size_t>(n));
            return 0;
        }
        while (n-- > 0)  // mostly one or two: cheaper than a call
            *o++ = ' ';
        return 0;
    }
    for (int i = 0; i < n; i++)
        if (emitChar(' ') != 0)
            return 1;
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
    int n = t.n < FIELD_TEXT_MAX ? t.n : FIELD_TEXT_MAX;
    if (n <= 0)
        return 0;
    const void* zero = memchr(t.p, '\0', static_cast<size_t>(n));
    return zero != nullptr ? static_cast<int>(static_cast<const char*>(zero) - t.p) : n;
}

static bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

static int editCopy(int16_t k)
{
    FieldText t = fieldOf(k);
    int len = ConvDef.Item.len[k];
#if defined(__SSE2__)
    // A copy of up to 32 bytes goes in whole blocks, the same moves whatever
    // the field's length: text, then blanks from its end on, then the 32
    // bytes behind the item put back as they were.
    if (len > 0 && len <= 32 && len <= room() && ibp + len + 32 <= BUF_SIZE &&
        t.p + 32 <= fieldStore + FIELD_STORE_SIZE) {
        char* o = buf + ibp;
        int n = t.n < len ? t.n : len;
        __m128i after0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o + len));
        __m128i after1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o + len + 16));
        __m128i blanks = _mm_set1_epi8(' ');
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.p)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.p + 16)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + n), blanks);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + n + 16), blanks);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + len), after0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + len + 16), after1);
        ibp = static_cast<int16_t>(ibp + len);
        return 0;
    }
#endif
    if (len > 0 && len <= room()) {
        int n = t.n < len ? t.n : len;
        memcpy(buf + ibp, t.p, static_cast<size_t>(n));
        memset(buf + ibp + n, ' ', static_cast<size_t>(len - n));
        ibp = static_cast<int16_t>(ibp + len);
        return 0;
    }
    for (int i = 0; i < len; i++)
        if (emitChar(i < t.n ? t.p[i] : ' ') != 0)
            return 1;
    return 0;
}

// An F-format taken apart: the bytes it writes around its conversion, and
// the conversion itself. "%%" gives "%"; the first conversion, "%" with flags
// out of "-+ #0", a width, a "." and a precision, and "s", gives the text
// padded with blanks to the width (on the right with "-", else on the left)
// after cutting it to the precision; the other flags change nothing. Every
// other byte, a "%" that starts no such conversion and a second conversion
// included, is written as it stands. Widths are capped, so no sum overflows.
struct ParsedFormat {
    char form[FORM_MAX + 1];     // the format these values were taken from
    bool ready;                  // the entry holds a parsed format
    bool converted;              // the format has a conversion
    bool left;                   // "-": the text first, then the blanks
    int8_t at;                   // bytes of text before the conversion
    int8_t textLen;              // bytes of text in all
    int width;                   // the width, 0 when none
    int prec;                    // the precision, -1 when none
    char text[FORM_MAX + 1 + 32];  // the format's own bytes, "%%" as "%"; room
                                   // behind them for reads in whole blocks
};

// One parsed format per item, taken again whenever the item's format is not
// the one it was taken from; so a changed definition is never read stale.
static ParsedFormat parsedFormats[ITEM_MAX];

static void parseFormat(const char* form, ParsedFormat& p)
{
    assert(form[FORM_MAX] == '\0');  // the text ends inside its row
    memcpy(p.form, form, sizeof p.form);
    p.ready = true;
    p.converted = false;
    p.left = false;
    p.at = 0;
    p.width = 0;
    p.prec = -1;
    int len = 0;
    int i = 0;
    while (form[i] != '\0') {
        if (form[i] != '%') {
            p.text[len++] = form[i++];
            continue;
        }
        if (form[i + 1] == '%') {
            p.text[len++] = '%';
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
        if (form[c] != 's' || p.converted) {
            // Not a conversion we apply: the "%" is text, and so is what follows.
            p.text[len++] = '%';
            i++;
            continue;
        }
        p.converted = true;
        p.left = left;
        p.width = width;
        p.prec = prec;
        p.at = static_cast<int8_t>(len);
        i = c + 1;
    }
    p.textLen = static_cast<int8_t>(len);
}

// The parsed format of item k.
static const ParsedFormat& formatOf(int16_t k)
{
    ParsedFormat& p = parsedFormats[k];
    const char* form = ConvDef.Item.form[k];
    if (!p.ready || memcmp(p.form, form, sizeof p.form) != 0)
        parseFormat(form, p);
    return p;
}

static int editFormat(int16_t k)
{
    FieldText t = fieldOf(k);
    int n = textLength(t);
    int space = room();

    // The estimate leaves out widths; the measured text below catches them.
    bool fits = ConvDef.Item.len[k] + n <= space;
    const ParsedFormat* p = nullptr;
    int take = 0;
    int pad = 0;
    if (fits) {
        p = &formatOf(k);
        if (p->converted) {
            take = (p->prec >= 0 && p->prec < n) ? p->prec : n;
            pad = p->width > take ? p->width - take : 0;
        }
        fits = p->textLen + take + pad <= space;
    }
    if (!fits) {
        consoleMoveTo(24, 1);
        printMessage(HEAD_EDIT, "%sip:%d buf:%d, ibp:%d\n", FAILED_TEXT, ConvDef.Item.sq[k] - 'a',
                     bufTextLength(), ibp);
        return 1;
    }
    char* o = buf + ibp;
    int total = p->textLen + take + pad;
#if defined(__SSE2__)
    // A short text goes in whole blocks, the same moves whatever the field's
    // length: each part over the start of the next, then the 32 bytes behind
    // the item put back as they were and the zero byte put behind it.
    if (p->at <= 16 && p->textLen - p->at <= 16 && take <= 32 && pad <= 32 &&
        ibp + total + 32 <= BUF_SIZE && t.p + 32 <= fieldStore + FIELD_STORE_SIZE) {
        char* end = o + total;
        __m128i after0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end));
        __m128i after1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end + 16));
        __m128i blanks = _mm_set1_epi8(' ');
        __m128i text0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.p));
        __m128i text1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.p + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(p->text)));
        o += p->at;
        if (!p->left) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), blanks);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), blanks);
            o += pad;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), text0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), text1);
        o += take;
        if (p->left) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), blanks);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), blanks);
            o += pad;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(p->text + p->at)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(end), after0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(end + 16), after1);
        ibp = static_cast<int16_t>(ibp + total);
        *end = '\0';  // at most position OUT_LIMIT + 1
        return 0;
    }
#endif
    memcpy(o, p->text, static_cast<size_t>(p->at));
    o += p->at;
    if (p->converted) {
        if (!p->left) {
            memset(o, ' ', static_cast<size_t>(pad));
            o += pad;
        }
        memcpy(o, t.p, static_cast<size_t>(take));
        o += take;
        if (p->left) {
            memset(o, ' ', static_cast<size_t>(pad));
            o += pad;
        }
    }
    memcpy(o, p->text + p->at, static_cast<size_t>(p->textLen - p->at));
    o += p->textLen - p->at;
    ibp = static_cast<int16_t>(o - buf);
    *o = '\0';  // at most position OUT_LIMIT + 1
    return 0;
}

// Length of a pattern or format text: up to its zero byte, at most its row.
static int formLength(const char* form)
{
    int len = 0;
    while (len <= FORM_MAX && form[len] != '\0')
        len++;
    return len;
}

// Edit pattern: "x" copies a field byte, "n" and "z" take digits and points
// (leading blanks become "0" under "n", leading blanks and zeros become blanks
// under "z"), "$" skips a field byte, and every other byte is a literal that
// also ends the leading part. Each pattern byte writes at most one byte.
template <typename Out>
static int editPattern(const FieldText& t, const char* form, Out& out)
{
    int j = 0;
    bool sig = false;
    for (int i = 0; i <= FORM_MAX && form[i] != '\0'; i++) {
        char f = form[i];
        if (f == 'n' || f == 'z') {
            if (j >= t.n)
                continue;
            char c = t.p[j++];
            char b;
            if (!sig && (c == ' ' || (f == 'z' && c == '0'))) {
                b = f == 'n' ? '0' : ' ';
            } else if (isDigit(c) || c == '.') {
                b = c;
                sig = true;
            } else {
                continue;  // a byte the pattern cannot use is dropped
            }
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
    return 0;
}

static int editPattern(int16_t k)
{
    FieldText t = fieldOf(k);
    const char* form = ConvDef.Item.form[k];
    if (FORM_MAX + 1 <= room()) {  // no pattern writes more than its row holds
        Unchecked out;
        return editPattern(t, form, out);
    }
    Checked out;
    return editPattern(t, form, out);
}

// Numeric pattern: the field right-aligned under the pattern. A short field is
// padded in front ("0" when the pattern begins with "n"), a long one keeps its
// rightmost bytes; then "n" and "z" take the field bytes as in an edit
// pattern, and every other pattern byte writes nothing. The pad and the
// field bytes together are at most the pattern's length.
template <typename Out>
static int editNumeric(const FieldText& t, const char* form, int len, Out& out)
{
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
        char f = form[i];
        if ((f != 'n' && f != 'z') || j >= t.n)
            continue;
        char c = t.p[j++];
        char b;
        if (!sig && (c == ' ' || (f == 'z' && c == '0'))) {
            b = f == 'n' ? '0' : ' ';
        } else if (isDigit(c) || c == '.') {
            b = c;
            sig = true;
        } else {
            continue;
        }
        if (out.put(b) != 0)
            return 1;
    }
    out.done();
    return 0;
}

static int editNumeric(int16_t k)
{
    FieldText t = fieldOf(k);
    const char* form = ConvDef.Item.form[k];
    int len = formLength(form);
    if (len <= room()) {
        Unchecked out;
        return editNumeric(t, form, len, out);
    }
    Checked out;
    return editNumeric(t, form, len, out);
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
    if (width <= room()) {
        Unchecked out;
        for (int b = 0; b < width; b++)
            out.put(static_cast<char>((v >> (8 * b)) & 0xff));
        out.done();
        return 0;
    }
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

int editItem(int16_t k)
{
    assert(k >= 0 && k < ConvDef.itemCount);
    if (putBlanks(ConvDef.Item.skp[k]) != 0)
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
