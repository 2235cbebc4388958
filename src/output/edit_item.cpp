// Item editor: the row editors, the one statement of each item kind's rule.
// Each writes one item into the record being composed in buf from its row of
// ConvDef, every byte through one guarded path, or straight in when the whole
// item is known to fit. The item plans (item_plan.cpp) are the fast form.
#include "output/edit_item.h"

#include <cassert>
#include <cstring>

#include "common/buf.h"
#include "common/message.h"
#include "def/conv_def.h"
#include "input/split_field.h"
#include "output/item_rules.h"
#include "output/totals.h"
#include "platform/console.h"

static const char FAILED_TEXT[] = "\tありゃりゃ、失敗してしもうた、堪忍やで。\n";

int emitChar(char b)
{
    if (ibp > OUT_LIMIT) {
        consoleMoveTo(24, 1);
        printText(HEAD_EDIT, FAILED_TEXT);
        consolePrintf("buf:%d, ibp:%d\n", bufTextLength(), ibp);
        return 1;
    }
    buf[ibp++] = b;
    return 0;
}

// Writes n blanks (none for n of 0 or less).
static int putBlanks(int n)
{
    if (n <= room()) {
        putBlanksAt(buf + ibp, n);
        if (n > 0)
            ibp = static_cast<int16_t>(ibp + n);
        return 0;
    }
    for (int i = 0; i < n; i++)
        if (emitChar(' ') != 0)
            return 1;
    return 0;
}

// The text that item k edits: its field's, or a count's or a total's.
static FieldText itemText(int16_t k)
{
    if (ConvDef.Item.source[k] != 0) [[unlikely]] {
        const char* p;
        const int n = tallyText(k, &p);
        return {p, n};
    }
    return fieldOf(fieldOfItem(k));
}

// Whether cutting text t after its first at bytes (at below t.n) splits a
// double-byte character: walking from the first byte, a byte 0x81-0x9F or
// 0xE0-0xFC takes the next one with it.
static bool cutsCharacter(const FieldText& t, int at)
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
static void keepWholeCharacters(const FieldText& t, int at, int last)
{
    if (ConvDef.dbc != 0 && at > 0 && at < t.n && cutsCharacter(t, at))
        buf[last] = ' ';
}

static int editCopy(int16_t k)
{
    const FieldText t = itemText(k);
    const int len = ConvDef.Item.len[k];
    if (len > 0 && len <= room()) {
        ibp = static_cast<int16_t>(putCopy(buf + ibp, t, len) - buf);
    } else {
        for (int i = 0; i < len; i++)
            if (emitChar(i < t.n ? t.p[i] : ' ') != 0)
                return 1;
    }
    keepWholeCharacters(t, len, ibp - 1);
    return 0;
}

void parseFormat(const char* form, ParsedFormat& p)
{
    assert(form[FORM_MAX] == '\0');  // the text ends inside its row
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
        p.cut = prec >= 0 ? prec : FIELD_TEXT_MAX;
        p.at = static_cast<int8_t>(len);
        i = c + 1;
    }
    p.textLen = static_cast<int8_t>(len);
    p.blocks = p.at <= 16 && p.textLen - p.at <= 16 && p.width <= 32;
}

int formatFailed(int16_t k)
{
    consoleMoveTo(24, 1);
    printText(HEAD_EDIT, FAILED_TEXT);
    // A count reads no field: it shows as field -1.
    const int field = ConvDef.Item.sq[k] == SOURCE_COUNT ? -1 : fieldOfItem(k);
    consolePrintf("ip:%d buf:%d, ibp:%d\n", field, bufTextLength(), ibp);
    return 1;
}

static int editFormat(int16_t k)
{
    ParsedFormat f{};
    parseFormat(ConvDef.Item.form[k], f);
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

static int editPattern(int16_t k)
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

static int editNumeric(int16_t k)
{
    const FieldText t = itemText(k);
    const char* form = ConvDef.Item.form[k];
    const int len = formLength(form);
    if (len <= room()) {
        Unchecked out;
        return editNumeric(t, form, len, out);
    }
    Checked out;
    return editNumeric(t, form, len, out);
}

// Binary number: the field's value in len bytes, low byte first; a len other
// than 1, 2 or 4 writes nothing.
static int editBinary(int16_t k)
{
    const uint64_t v = binaryValue(itemText(k));
    const int width = ConvDef.Item.len[k];
    if (!binaryWidth(width))
        return 0;
    if (width <= room()) {
        ibp = static_cast<int16_t>(putBinary(buf + ibp, v, width) - buf);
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

int editItem(int16_t k)
{
    assert(k >= 0 && k < ConvDef.itemCount);
    if (putBlanks(ConvDef.Item.skp[k]) != 0)
        return 1;

    const ItemKind kind = static_cast<ItemKind>(ConvDef.Item.kind[k]);
    switch (kind) {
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
    assert(!"an item kind the definition reader does not give");
    return 0;
}
