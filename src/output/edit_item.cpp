// Item editor: writes one item into the record being composed in buf, every
// byte through one guarded path, or straight in when the whole item is known
// to fit.
#include "output/edit_item.h"

#include <bit>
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
__attribute__((always_inline)) static inline int textLength(const FieldText& t)
{
    int n = t.n < FIELD_TEXT_MAX ? t.n : FIELD_TEXT_MAX;
    if (n <= 0)
        return 0;
#if defined(__SSE2__)
    // A short text is searched in one step of 32 bytes.
    if (n < 32 && t.p + 32 <= fieldStore + FIELD_STORE_SIZE) {
        const __m128i zero = _mm_setzero_si128();
        const unsigned lo = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.p)), zero)));
        const unsigned hi = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.p + 16)), zero)));
        const unsigned zeros = (lo | (hi << 16) | (1u << n));
        return std::countr_zero(zeros);
    }
#endif
    const void* zero = memchr(t.p, '\0', static_cast<size_t>(n));
    return zero != nullptr ? static_cast<int>(static_cast<const char*>(zero) - t.p) : n;
}

static bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

#if defined(__SSE2__)
// A copy of len bytes (1 to 32) at o in fixed moves, the same whatever the
// field's length: the text, blanks from its end on, then the 32 bytes behind
// the item put back as they were. 32 bytes must be readable behind t.p and
// behind o + len.
__attribute__((always_inline)) static inline void copyPadded(char* o, const FieldText& t, int len)
{
    const int n = t.n < len ? t.n : len;
    char* const end = o + len;
    const __m128i after0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end));
    const __m128i after1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end + 16));
    const __m128i blanks = _mm_set1_epi8(' ');
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.p)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.p + 16)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + n), blanks);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + n + 16), blanks);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(end), after0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(end + 16), after1);
}
#endif

static int editCopy(int16_t k)
{
    FieldText t = fieldOf(k);
    int len = ConvDef.Item.len[k];
#if defined(__SSE2__)
    if (len > 0 && len <= 32 && len <= room() && ibp + len + 32 <= BUF_SIZE &&
        t.p + 32 <= fieldStore + FIELD_STORE_SIZE) {
        copyPadded(buf + ibp, t, len);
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
    bool blocks;                 // at most 16 bytes of text on each side, a
                                 // width of at most 32
    int width;                   // the width, 0 when none
    int prec;                    // the precision, -1 when none
    int cut;                     // bytes of the field the text takes at most:
                                 // the precision, FIELD_TEXT_MAX when none, 0
                                 // without a conversion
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
    p.cut = 0;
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
        p.cut = prec >= 0 ? prec : FIELD_TEXT_MAX;
        p.at = static_cast<int8_t>(len);
        i = c + 1;
    }
    p.textLen = static_cast<int8_t>(len);
    p.blocks = p.at <= 16 && p.textLen - p.at <= 16 && p.width <= 32;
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

static int editFormat(int16_t k, const ParsedFormat& known);

static int editFormat(int16_t k)
{
    return editFormat(k, formatOf(k));
}

// The blanks and text bytes that format f gives a text of n bytes. Returns
// whether they fit in space bytes: both the estimate, which leaves out
// widths, and the measured text, which catches them.
static bool formatFits(const ParsedFormat& f, int estimate, int n, int space, int& take, int& pad)
{
    // Without a conversion the cut and the width are 0: no text, no blanks.
    take = f.cut < n ? f.cut : n;
    pad = f.width > take ? f.width - take : 0;
    return estimate + n <= space && f.textLen + take + pad <= space;
}

// Writes text t through format f at o, take bytes of it and pad blanks, with
// a zero byte behind (at most at position OUT_LIMIT + 1). Returns the end.
// roomy tells that 32 bytes behind the text are known to lie in buf.
__attribute__((always_inline)) static inline char* putFormatted(char* o, const ParsedFormat& f,
                                                                const FieldText& t, int take,
                                                                int pad,
                                                                [[maybe_unused]] bool roomy = false)
{
    const int total = f.textLen + take + pad;
    char* const end = o + total;
#if defined(__SSE2__)
    // A short text goes in whole blocks, the same moves whatever the field's
    // length: each part over the start of the next, then the 32 bytes behind
    // the item put back as they were and the zero byte put behind it.
    if (f.blocks && take <= 32 && (roomy || end + 32 <= buf + BUF_SIZE) &&
        t.p + 32 <= fieldStore + FIELD_STORE_SIZE) {
        __m128i after0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end));
        __m128i after1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end + 16));
        __m128i blanks = _mm_set1_epi8(' ');
        __m128i text0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.p));
        __m128i text1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.p + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(f.text)));
        o += f.at;
        if (!f.left) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), blanks);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), blanks);
            o += pad;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), text0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), text1);
        o += take;
        if (f.left) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), blanks);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), blanks);
            o += pad;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(f.text + f.at)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(end), after0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(end + 16), after1);
        *end = '\0';
        return end;
    }
#endif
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

static int formatFailed(int16_t k)
{
    consoleMoveTo(24, 1);
    printMessage(HEAD_EDIT, "%sip:%d buf:%d, ibp:%d\n", FAILED_TEXT, ConvDef.Item.sq[k] - 'a',
                 bufTextLength(), ibp);
    return 1;
}

// Item k through the format known to be its own, taken apart.
static int editFormat(int16_t k, const ParsedFormat& known)
{
    FieldText t = fieldOf(k);
    int n = textLength(t);
    int take;
    int pad;
    if (!formatFits(known, ConvDef.Item.len[k], n, room(), take, pad))
        return formatFailed(k);
    ibp = static_cast<int16_t>(putFormatted(buf + ibp, known, t, take, pad) - buf);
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

// What pattern byte f ("n" or "z") makes of field byte c: before the first
// significant one a blank becomes "0" under "n", a blank or a zero becomes a
// blank under "z"; a digit or a point is written as it is and is significant;
// any other byte is dropped (false).
static inline bool digitUnder(char f, char c, bool& sig, char& b)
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
static int editPattern(const FieldText t, const char* form, int count, Out& writer)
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

static int editPattern(int16_t k)
{
    FieldText t = fieldOf(k);
    const char* form = ConvDef.Item.form[k];
    const int count = formLength(form);
    if (count <= room()) {  // no pattern byte writes more than one byte
        Unchecked out;
        return editPattern(t, form, count, out);
    }
    Checked out;
    return editPattern(t, form, count, out);
}

// Numeric pattern: the field right-aligned under the pattern. A short field is
// padded in front ("0" when the pattern begins with "n"), a long one keeps its
// rightmost bytes; then "n" and "z" take the field bytes as in an edit
// pattern, and every other pattern byte writes nothing. The pad and the
// field bytes together are at most the pattern's length.
template <typename Out>
static int editNumeric(const FieldText t, const char* form, int len, Out& writer)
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
static uint64_t binaryValue(const FieldText t)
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

static int editBinary(int16_t k)
{
    const uint64_t v = binaryValue(fieldOf(k));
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

// Item plans: for the length of a run, what each item's row says is taken
// apart once, and a group's items are written one behind the other with the
// record's end kept in hand. An item goes through its plan when all it may
// write is known to fit; otherwise, and for whatever a plan does not cover,
// through editItem with every check, so that the bytes and the messages are
// the same either way. No plan leaves a byte behind its item changed: a
// message names the length of the text in buf, bytes behind the record
// included.
namespace {

// An edit pattern of x, $ and literals only writes, for a field that has a
// byte for its last x, every output byte from a fixed place: a byte of the
// pattern (below GATHER_FIELD) or of the field (from GATHER_FIELD on).
constexpr int GATHER_FIELD = 32;

struct BlockPlan;

struct ItemPlan {
    const char* form;            // the item's form text
    const ParsedFormat* format;  // F-formats: the format taken apart
    const BlockPlan* blocks;     // edit patterns: the pattern in blocks
    // Edit patterns: the field bytes that n and z take (bit j for byte j).
    uint32_t digitsAt;
    // Edit patterns: the output bytes that n and z write (bit q for byte q).
    uint32_t digitsOut;
    // Numeric patterns of n and z only: the z bytes (bit i for byte i), and
    // all bytes.
    uint32_t zAt;
    uint32_t shown;
    int16_t room;    // room the item needs at the record's end to go by its
                     // plan (its blanks and its most bytes); more than a
                     // record holds when it has no plan
    int16_t skp;     // blanks in front, at least 0
    int16_t most;    // the most bytes the item writes behind its blanks
    int16_t widest;  // the most bytes the item writes, its blanks and an
                     // F-format's longest text included; more than a record
                     // holds when it has no plan
    int16_t len;     // copy length, binary width, message length, or the
                     // output length of a gathered pattern
    int16_t count;   // bytes of the pattern
    bool planned;    // else the item is always written by editItem
    bool shortCopy;  // copy: of 1 to 32 bytes
    bool digitsOnly;  // numeric: the pattern holds n and z only
    const char* pad;  // numeric: 16 pad bytes, "0" under a leading n, else blanks
    uint8_t kind;    // an ItemKind
    uint8_t field;   // the field the item reads
    uint8_t need;    // gathered: field bytes up to its last x, n or z
    uint8_t runs;    // edit patterns: stretches of z bytes with no n in front
                     // since the flag was last cleared, where leading zeros
                     // become blanks
    uint8_t gather[FORM_MAX + 1];
    uint8_t runStart[FORM_MAX + 1];
    uint8_t runLen[FORM_MAX + 1];
};

ItemPlan plans[ITEM_MAX];
bool plansReady = false;

// reach[k]: the most bytes items 0 to k - 1 write together (their widest).
int32_t reach[ITEM_MAX + 1];

const char BLANKS[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                         ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                         ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
const char ZEROS[16] = {'0', '0', '0', '0', '0', '0', '0', '0',
                        '0', '0', '0', '0', '0', '0', '0', '0'};

#if defined(__SSE2__)
// A gathered edit pattern in whole 16-byte blocks: its literals in place, and
// for each distance between an output byte and the field byte it shows, one
// load of the field at that distance and the output bytes it fills.
struct BlockPlan {
    alignas(16) uint8_t literals[32];            // at their places, 0 elsewhere
    alignas(16) uint8_t fill[FORM_MAX + 1][32];  // per distance: 0xff where it fills
    int8_t shift[FORM_MAX + 1];                  // per distance: field byte less output byte
    uint8_t shifts;                              // distances in use
    int8_t lowest;                               // the smallest distance, 0 when none
    int8_t highest;                              // the largest distance, 0 when none
    bool wide;                                   // more than 16 output bytes
    // The stretches of z where leading zeros become blanks, every other one
    // in each word, so that no two in a word touch: their bytes, and their
    // first bytes.
    uint32_t runs[2];
    uint32_t starts[2];
};

BlockPlan blockPlans[ITEM_MAX];
#endif

void planEdit(ItemPlan& p, const char* form)
{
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
                if (p.runs > 0 && p.runStart[p.runs - 1] + p.runLen[p.runs - 1] == out &&
                    form[i - 1] == 'z')
                    p.runLen[p.runs - 1]++;
                else {
                    p.runStart[p.runs] = static_cast<uint8_t>(out);
                    p.runLen[p.runs] = 1;
                    p.runs++;
                }
            }
        } else {
            leading = true;  // a literal, x and $ clear the flag
        }
        if (f == '$') {
            consumed++;
        } else if (f == 'x' || f == 'n' || f == 'z') {
            p.gather[out++] = static_cast<uint8_t>(GATHER_FIELD + consumed);
            need = ++consumed;
        } else {
            p.gather[out++] = static_cast<uint8_t>(i);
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
    for (int q = 0; q < p.len; q++) {
        const int g = p.gather[q];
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
    for (int r = 0; r < p.runs; r++) {
        const uint32_t first = uint32_t{1} << p.runStart[r];
        b.starts[r & 1] |= first;
        b.runs[r & 1] |= ((first << p.runLen[r]) - first);
    }
}
#endif

void planItem(int16_t k)
{
    ItemPlan& p = plans[k];
    p = ItemPlan{};
    p.room = INT16_MAX;
    p.widest = INT16_MAX;
    const char* form = ConvDef.Item.form[k];
    if (form[FORM_MAX] != '\0')
        return;  // not a row an accepted definition leaves
    p.kind = ConvDef.Item.kind[k];
    p.skp = static_cast<int16_t>(ConvDef.Item.skp[k] > 0 ? ConvDef.Item.skp[k] : 0);
    p.len = ConvDef.Item.len[k];
    p.count = static_cast<int16_t>(formLength(form));
    p.form = form;
    if (p.kind != KIND_MESSAGE) {
        const int f = ConvDef.Item.sq[k] - 'a';
        if (f < 0 || f >= FIELD_MAX)
            return;
        p.field = static_cast<uint8_t>(f);
    }
    switch (p.kind) {
    case KIND_COPY:
        p.most = static_cast<int16_t>(p.len > 0 ? p.len : 0);
        p.shortCopy = p.len > 0 && p.len <= 32;
        break;
    case KIND_FFORMAT:
        // The text's length counts: checked per line by the format's editor.
        // Its parsed form is taken now, so that no line parses it again.
        p.format = &formatOf(k);
        p.most = 0;
        break;
    case KIND_EDIT:
        planEdit(p, form);
#if defined(__SSE2__)
        planBlocks(blockPlans[k], p, form);
        p.blocks = &blockPlans[k];
#endif
        break;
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
        break;
    case KIND_BINARY:
        p.most = static_cast<int16_t>((p.len == 1 || p.len == 2 || p.len == 4) ? p.len : 0);
        break;
    case KIND_MESSAGE:
        if (p.len < 0 || p.len > FORM_MAX)
            return;
        p.most = p.len;
        break;
    default:
        return;
    }
    p.planned = true;
    const int room = p.skp + p.most;  // both up to 32,767
    p.room = static_cast<int16_t>(room < INT16_MAX ? room : INT16_MAX);
    int widest = room;
    if (p.kind == KIND_FFORMAT) {
        // Its own bytes and the larger of the width and the longest text.
        const ParsedFormat& f = *p.format;
        const int text = f.cut < FIELD_TEXT_MAX ? f.cut : FIELD_TEXT_MAX;
        widest = p.skp + f.textLen + (f.width > text ? f.width : text);
    }
    p.widest = static_cast<int16_t>(widest < INT16_MAX ? widest : INT16_MAX);
}

// n bytes (from sizeof(Word) to twice that) from s to d: a word from each
// end, the two overlapping where n is less than two words.
template <typename Word>
inline void copyEnds(char* d, const char* s, int n)
{
    Word a;
    Word b;
    memcpy(&a, s, sizeof a);
    memcpy(&b, s + n - static_cast<int>(sizeof b), sizeof b);
    memcpy(d, &a, sizeof a);
    memcpy(d + n - static_cast<int>(sizeof b), &b, sizeof b);
}

// n bytes from s to d, exactly those: at most 32, in two moves that may
// overlap, from both ends.
inline void copyShort(char* d, const char* s, int n)
{
    if (n >= 16) {
#if defined(__SSE2__)
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 16), b);
#else
        memcpy(d, s, static_cast<size_t>(n));
#endif
    } else if (n >= 8) {
        copyEnds<uint64_t>(d, s, n);
    } else if (n >= 4) {
        copyEnds<uint32_t>(d, s, n);
    } else if (n > 0) {
        d[0] = s[0];
        d[n >> 1] = s[n >> 1];
        d[n - 1] = s[n - 1];
    }
}

// n bytes, any number, from s to d.
inline void copyBytes(char* d, const char* s, int n)
{
    if (n <= 32)
        copyShort(d, s, n);
    else
        memcpy(d, s, static_cast<size_t>(n));
}

// n blanks at d, none for n of 0 or less.
inline void putBlanksAt(char* d, int n)
{
    if (n <= 1) {  // as between most items
        if (n == 1)
            *d = ' ';
        return;
    }
    if (n <= 32)
        copyShort(d, BLANKS, n);
    else
        memset(d, ' ', static_cast<size_t>(n));
}

FieldText fieldText(uint8_t f)
{
    const FieldEntry& e = FieldTable[f];
    if (e.start == NOT_SET)
        return {fieldStore, 0};
    return {fieldStore + e.start, e.length};
}

// A copy: the field's first len bytes, blanks behind a shorter one. roomy
// tells that 32 bytes behind the item are known to lie in buf.
__attribute__((always_inline)) inline char* writeCopy(char* o, const ItemPlan& p,
                                                      const FieldText& t,
                                                      [[maybe_unused]] bool roomy)
{
#if defined(__SSE2__)
    if (p.shortCopy && (roomy || o + p.len + 32 <= buf + BUF_SIZE) &&
        t.p + 32 <= fieldStore + FIELD_STORE_SIZE) {
        copyPadded(o, t, p.len);
        return o + p.len;
    }
#endif
    if (p.len <= 0)
        return o;  // writes nothing
    const int n = t.n < p.len ? t.n : p.len;
    copyBytes(o, t.p, n);
    putBlanksAt(o + n, p.len - n);
    return o + p.len;
}

#if !defined(__SSE2__)
// Without SSE2 a gathered edit pattern goes byte by byte; with it, in whole
// blocks (writeBlocks below).

// Whether every field byte that an n or z takes is a digit, so that each
// writes its byte: the flag then only blanks leading zeros under z.
inline bool digitsWhereTaken(const ItemPlan& p, const FieldText& t)
{
    for (int j = 0; j < p.need; j++)
        if ((p.digitsAt >> j & 1) != 0 && !isDigit(t.p[j]))
            return false;
    return true;
}

// A gathered edit pattern, the field long enough for its last x, n or z and
// a digit under each n and z: every output byte gathered from the pattern or
// the field, then the leading zeros of each stretch of z blanked.
// (Here and below the plan's values are read into locals first: a byte
// stored into buf could otherwise be any of them, to be read again.)
char* writeGathered(char* o, const ItemPlan& p, const char* form, const FieldText& t)
{
    char from[GATHER_FIELD + FORM_MAX + 1];
    memcpy(from, form, FORM_MAX + 1);
    memcpy(from + GATHER_FIELD, t.p, static_cast<size_t>(p.need));
    const int len = p.len;
    uint8_t gather[FORM_MAX + 1];
    memcpy(gather, p.gather, sizeof gather);
    for (int i = 0; i < len; i++)
        o[i] = from[gather[i]];
    for (int r = 0; r < p.runs; r++)
        for (int i = p.runStart[r], e = i + p.runLen[r]; i < e && o[i] == '0'; i++)
            o[i] = ' ';
    return o + len;
}
#endif

#if defined(__SSE2__)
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

// Bits of the bytes of v that are no digit.
inline uint32_t nonDigits(__m128i v)
{
    // c is a digit when c - '0' is at most 9 as an unsigned byte, that is
    // when max(c - '0', 9) is 9.
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    return ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(d, nine), nine))) &
           0xffff;
}

// Bits of the bytes of v that are "0".
inline uint32_t zerosIn(__m128i v)
{
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('0'))));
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

// Stores the count bytes (1 to 32) of lo and hi at o and leaves the 16 bytes
// behind them as they were. 16 bytes must lie in buf behind o + count.
inline char* storeExact(char* o, int count, __m128i lo, __m128i hi)
{
    const __m128i after = load16(o + count);
    store16(o, lo);
    if (count > 16)
        store16(o + 16, hi);
    store16(o + count, after);
    return o + count;
}

// A numeric pattern of n and z only, whose field bytes under it are all
// digits. Each digit is then written as it is, so the output is the pad and
// the field's last (at most count) bytes, with the zeros under z in front of
// the first other digit or n blanked. Output byte q shows the field byte
// count - q places from its end (for q at the pad's end and behind). Returns
// the end, or null with nothing written when the field holds another byte
// or the blocks would reach outside fieldStore or buf (roomy tells that 32
// bytes behind the item are known to lie in buf).
__attribute__((always_inline)) inline char* writeNumber(char* o, const ItemPlan& p,
                                                        const FieldText& t, bool roomy)
{
    const int count = p.count;
    const int pad = t.n < count ? count - t.n : 0;
    // The place in fieldStore of the field byte under output byte 0.
    const int at = static_cast<int>(t.p - fieldStore) + t.n - count;
    if (at < 0 || at + 32 > FIELD_STORE_SIZE ||
        (!roomy && static_cast<int>(o - buf) + count + 16 > BUF_SIZE))
        return nullptr;
    const __m128i lo = load16(fieldStore + at);
    uint32_t others = nonDigits(lo);
    uint32_t zeros = zerosIn(lo);
    __m128i hi = lo;
    if (count > 16) {
        hi = load16(fieldStore + at + 16);
        others |= nonDigits(hi) << 16;
        zeros |= zerosIn(hi) << 16;
    }
    if (((others & p.shown) >> pad) != 0)
        return nullptr;
    // Pattern byte i meets output byte pad + i. Under a leading n the pad is
    // "0" and no zero is blanked; a field of zeros under z is blanked whole.
    // Bytes read behind the field may be zeros too: the count stops at the
    // pattern's end, which also keeps the row below in bounds.
    int blanks = pad + std::countr_one(zeros >> pad & p.zAt);
    if (blanks > count)
        blanks = count;
    // Bytes from the first one shown on, from a row of 32 zeros and 32 0xff.
    const __m128i padding = load16(p.pad);
    __m128i keep = load16(KEEP_FROM + 32 - blanks);
    const __m128i out0 = _mm_or_si128(_mm_and_si128(keep, lo), _mm_andnot_si128(keep, padding));
    __m128i out1 = out0;
    if (count > 16) {
        keep = load16(KEEP_FROM + 48 - blanks);
        out1 = _mm_or_si128(_mm_and_si128(keep, hi), _mm_andnot_si128(keep, padding));
    }
    return storeExact(o, count, out0, out1);
}

// The value of a field that begins with 1 to 16 digits and has no more, read
// in blocks, into v as binaryValue reads it. Returns false, v unset, for any
// other field (blanks or a sign in front, no digit, more digits) and where
// the blocks would reach outside fieldStore.
__attribute__((always_inline)) inline bool digitsValue(const FieldText& t, uint64_t& v)
{
    const int at = static_cast<int>(t.p - fieldStore);
    if (t.n <= 0 || at + 16 > FIELD_STORE_SIZE)
        return false;
    const int n = t.n < 16 ? t.n : 16;
    const int d = std::countr_zero(nonDigits(load16(t.p)) | uint32_t{1} << n);
    if (d == 0 || at + d < 16 || (d == 16 && t.n > 16))
        return false;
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
    v = uint64_t{high} * 100000000 + low;
    return true;
}

// A gathered edit pattern in blocks, the field long enough for its last x, n
// or z: the literals, each distance's field bytes into their places, then,
// with a digit under each n and z, the leading zeros of each stretch of z
// blanked. Returns the end, or null with nothing written when a byte under
// n or z is no digit or the blocks would reach outside fieldStore or buf
// (roomy as for writeNumber).
__attribute__((always_inline)) inline char* writeBlocks(char* o, const ItemPlan& p,
                                                        const BlockPlan& b, const FieldText& t,
                                                        bool roomy)
{
    const int len = p.len;
    const int at = static_cast<int>(t.p - fieldStore);
    if (len == 0 || at + b.lowest < 0 || at + b.highest + 32 > FIELD_STORE_SIZE ||
        (!roomy && static_cast<int>(o - buf) + len + 16 > BUF_SIZE))
        return nullptr;
    const int shifts = b.shifts;
    __m128i lo = load16(b.literals);
    for (int s = 0; s < shifts; s++)
        lo = _mm_or_si128(lo, _mm_and_si128(load16(t.p + b.shift[s]), load16(b.fill[s])));
    __m128i hi = lo;
    if (b.wide) {
        hi = load16(b.literals + 16);
        for (int s = 0; s < shifts; s++)
            hi = _mm_or_si128(hi,
                              _mm_and_si128(load16(t.p + b.shift[s] + 16), load16(b.fill[s] + 16)));
    }
    if (p.digitsOut != 0) {
        uint32_t others = nonDigits(lo);
        if (b.wide)
            others |= nonDigits(hi) << 16;
        if ((others & p.digitsOut) != 0)
            return nullptr;
    }
    if ((b.runs[0] | b.runs[1]) != 0) {
        uint32_t zeros = zerosIn(lo);
        if (b.wide)
            zeros |= zerosIn(hi) << 16;
        // Adding a stretch's first bit carries through its leading zeros and
        // stops at its first other digit (or just behind it, where the word
        // has no bit of another stretch): the bits it clears are the zeros
        // to blank.
        const uint32_t x0 = zeros & b.runs[0];
        const uint32_t x1 = zeros & b.runs[1];
        const uint32_t blank = (x0 & ~(x0 + b.starts[0])) | (x1 & ~(x1 + b.starts[1]));
        // A "0" less 16 is a blank.
        const __m128i step = _mm_set1_epi8(0x10);
        lo = _mm_sub_epi8(lo, _mm_and_si128(byteMask(blank), step));
        if (b.wide)
            hi = _mm_sub_epi8(hi, _mm_and_si128(byteMask(blank >> 16), step));
    }
    return storeExact(o, len, lo, hi);
}
#endif

// The bytes that edit writes through the row editors' unchecked writer at
// o; returns their end.
template <typename Edit>
__attribute__((always_inline)) inline char* byRow(char* o, Edit edit)
{
    Unchecked out;
    out.o = o;
    edit(out);
    return out.o;
}

// Writes the items of plans p to stop - 1 at o, the record's end, which is
// kept in o and set into ibp where an item is left to editItem, and at the
// end. ROOMY tells that all the items may write, and 32 bytes behind, lie in
// buf: no item then needs its own check.
template <bool ROOMY>
int writeItems(const ItemPlan* p, const ItemPlan* const stop, char* o)
{
    char* const limit = buf + OUT_LIMIT + 1;  // the first position no item may write
    for (; p < stop; p++) {
        if (!ROOMY && p->room > limit - o) {
            ibp = static_cast<int16_t>(o - buf);
            if (editItem(static_cast<int16_t>(p - plans)) != 0)
                return 1;
            o = buf + ibp;
            continue;
        }
        putBlanksAt(o, p->skp);
        o += p->skp;
        switch (p->kind) {
        case KIND_COPY:
            o = writeCopy(o, *p, fieldText(p->field), ROOMY);
            break;
        case KIND_EDIT: {
            const FieldText t = fieldText(p->field);
            char* e = nullptr;
            if (t.n >= p->need) {
#if defined(__SSE2__)
                e = writeBlocks(o, *p, *p->blocks, t, ROOMY);
#else
                if (digitsWhereTaken(*p, t))
                    e = writeGathered(o, *p, p->form, t);
#endif
            }
            o = e != nullptr ? e : byRow(o, [&](Unchecked& out) {
                editPattern(t, p->form, p->count, out);
            });
            break;
        }
        case KIND_NUMERIC: {
            const FieldText t = fieldText(p->field);
            char* e = nullptr;
#if defined(__SSE2__)
            if (p->digitsOnly)
                e = writeNumber(o, *p, t, ROOMY);
#endif
            o = e != nullptr ? e : byRow(o, [&](Unchecked& out) {
                editNumeric(t, p->form, p->count, out);
            });
            break;
        }
        case KIND_MESSAGE:
            copyBytes(o, p->form, p->len);
            o += p->len;
            break;
        case KIND_FFORMAT: {
            const FieldText t = fieldText(p->field);
            const ParsedFormat& f = *p->format;
            int take;
            int pad;
            if (!formatFits(f, p->len, textLength(t), static_cast<int>(limit - o), take, pad)) {
                ibp = static_cast<int16_t>(o - buf);
                return formatFailed(static_cast<int16_t>(p - plans));
            }
            o = putFormatted(o, f, t, take, pad, ROOMY);
            break;
        }
        case KIND_BINARY: {
            const FieldText t = fieldText(p->field);
            uint64_t v;
#if defined(__SSE2__)
            if (!digitsValue(t, v))
#endif
                v = binaryValue(t);
            // Low byte first; a width other than 1, 2 or 4 writes nothing.
            const int width = p->most;
            if constexpr (std::endian::native == std::endian::little) {
                const uint32_t low = static_cast<uint32_t>(v);
                if (width == 4)
                    memcpy(o, &low, 4);
                else if (width == 2)
                    memcpy(o, &low, 2);
                else if (width == 1)
                    *o = static_cast<char>(low);
            } else {
                for (int b = 0; b < width; b++)
                    o[b] = static_cast<char>((v >> (8 * b)) & 0xff);
            }
            o += width;
            break;
        }
        default:
            break;  // a plan is made for the kinds above only
        }
    }
    ibp = static_cast<int16_t>(o - buf);
    return 0;
}

}  // namespace

void prepareItemPlans()
{
    for (int16_t k = 0; k < ConvDef.itemCount && k < ITEM_MAX; k++)
        planItem(k);
    reach[0] = 0;
    for (int k = 0; k < ITEM_MAX; k++)
        reach[k + 1] = reach[k] + (k < ConvDef.itemCount ? plans[k].widest : INT16_MAX);
    plansReady = true;
}

void dropItemPlans()
{
    plansReady = false;
}

int editItems(int16_t first, int16_t end)
{
    if (!plansReady) {
        for (int16_t k = first; k < end; k++)
            if (editItem(k) != 0)
                return 1;
        return 0;
    }
    assert(first >= 0 && end <= ITEM_MAX);
    const ItemPlan* const from = plans + first;
    const ItemPlan* const stop = plans + end;
    if (first < end && reach[end] - reach[first] <= BUF_SIZE - 32 - ibp)
        return writeItems<true>(from, stop, buf + ibp);
    return writeItems<false>(from, stop, buf + ibp);
}
