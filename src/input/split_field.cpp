// Input record splitter: takes the quoted, comma-separated fields of the line
// in buf apart into FieldTable and fieldStore.
#include "input/split_field.h"

#include <cassert>
#include <cstring>

#include "common/buf.h"
#include "common/message.h"
#include "def/conv_def.h"

FieldEntry FieldTable[FIELD_MAX];
char fieldStore[FIELD_STORE_SIZE];
int16_t fieldFill;

static const char NOT_U7_TEXT[] = "\t入力ファイルがＵ７とちゃいまっせ。\n";
static const char TOO_FEW_TEXT[] = "\t入力ファイルの項目数が定義より少くのおます。\n";

// The store cannot overflow: every text byte stored for a line is a byte of
// that line behind an opening quote, so one line stores fewer than LINE_LIMIT
// bytes, refused fields included.
static_assert(LINE_LIMIT < FIELD_STORE_SIZE, "a line's texts fit in fieldStore");

int splitField(int16_t j)
{
    assert(j >= 0);
    assert(lineEnd <= LINE_LIMIT);
    if (ibp >= lineEnd || buf[ibp] != '"')
        return 1;
    ibp++;

    // Fields behind the last entry are checked byte for byte like the others,
    // but no item can name them, so nothing of them is kept.
    const bool keep = j < FIELD_MAX;
    char* dst = fieldStore + fieldFill;
    if (keep)
        FieldTable[j].start = fieldFill;

    int16_t n = 0;
    while (n < FIELD_TEXT_MAX && ibp < lineEnd) {
        char b = buf[ibp];
        if (b == '\n')
            break;
        // A quote closes the field only when a comma or the line feed follows
        // it; a quote that ends a line without line feed is text.
        if (b == '"' && ibp + 1 < lineEnd && (buf[ibp + 1] == ',' || buf[ibp + 1] == '\n'))
            break;
        if (keep)
            dst[n] = b;
        n++;
        ibp++;
    }
    if (keep)
        FieldTable[j].length = n;

    // After 256 text bytes a quote closes the field whatever follows it.
    if (ibp >= lineEnd || buf[ibp] != '"')
        return 1;
    if (keep)
        fieldFill = static_cast<int16_t>(fieldFill + n);
    ibp++;
    if (ibp < lineEnd && buf[ibp] == ',')
        ibp++;
    return 0;
}

int splitLine()
{
    ibp = 0;
    fieldFill = 0;
    int16_t n = 0;
    // At the end of a line without line feed there is no byte at ibp, and
    // splitField refuses it.
    while (ibp >= lineEnd || buf[ibp] != '\n') {
        if (splitField(n) != 0) {
            printMessage(HEAD_ZELM_NL, "%s", NOT_U7_TEXT);
            return 1;
        }
        n++;
    }

    // A field this line lacks reads as empty, not as what an earlier, longer
    // line left at its start.
    for (int16_t k = n; k < FIELD_MAX; k++)
        if (FieldTable[k].start != NOT_SET)
            FieldTable[k].length = 0;

    if (n < ConvDef.itemCount - ConvDef.msgCount) {
        printMessage(HEAD_ZELM_NL, "%s", TOO_FEW_TEXT);
        return 1;
    }
    return 0;
}

void clearFieldTable()
{
    for (FieldEntry& e : FieldTable) {
        e.start = NOT_SET;
        e.length = 0;
    }
}

void resetFields()
{
    clearFieldTable();
    memset(fieldStore, 0, sizeof fieldStore);
    fieldFill = 0;
}
