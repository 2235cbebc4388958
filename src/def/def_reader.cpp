// Definition reader: turns the definition file into ConvDef, line by line.
#include "def/def_reader.h"

#include <cstring>

#include "common/buf.h"
#include "common/file_name.h"
#include "common/message.h"
#include "common/run_files.h"
#include "def/conv_def.h"
#include "platform/terminal.h"
#include "platform/text_stream.h"

// Message texts, printed behind the definition header.
static const char MSG_NOT_FOUND[] = "\t定義ファイル'%s' が見つかりまへん。\n";
static const char MSG_READ_FAILED[] = "\t定義ファイル'%s' が読めまへん。\n";
static const char MSG_BAD_VALUE[] = "\tこんなの知りまへんねん。\n>>%s\n";
static const char MSG_NO_LRL[] = "\tＤＡＭ形式にはレコード長を指定しておくんなはれ。\n";
static const char MSG_NO_RECDEF[] = "\t次は 'RECDEF' でんねん、'%s' とちゃいます。\n";
static const char MSG_RD_MANY[] = "\tＲＤの定義数が多すぎますがな。\n>>%s\n";
static const char MSG_RD_LATE[] = "\tＲＨとＲＦの定義の後にＲＤは使えまへん。\n>>%s\n";
static const char MSG_RH_LATE[] = "\tＲＦの定義の後にＲＨは使えまへん。\n>>%s\n";
static const char MSG_RH_AGAIN[] = "\tＲＨの定義は終わってまっせ。\n>>%s\n";
static const char MSG_RF_AGAIN[] = "\tＲＦの定義は終わってまっせ。\n>>%s\n";
static const char MSG_NO_MESSAGE[] = "\t出力メッセージがありまへん。\n>>%s\n";
static const char MSG_MESSAGE_FORM[] = "\tメッセージ出力の書式が間違ごうてます。\n>>%s\n";
static const char MSG_MESSAGE_OPEN[] = "\tメッセージの終わりがわかりまへん。\n>>%s\n";
static const char MSG_BAD_ORDER[] = "\t'%c' は、順序指定に使えまへんねん。\n";
static const char MSG_ORDER_TAKEN[] = "\tあれぇ、順序指定'%c' はもう使こてまっせ。\n";
static const char MSG_NO_WRITE_LEN[] = "\t項目の書き込み長さがわかりまへん。\n>>%s\n";
static const char MSG_FFORMAT_OPEN[] = "\t書き込みＦ書式の終わりがわかりまへん。\n>>%s\n";
static const char MSG_NO_CUT_LEN[] = "\t項目の切り取り長さがわかりまへん。\n>>%s\n";
static const char MSG_PATTERN_SHORT[] =
    "\t書き込み長さより書式の長さの方が短こおまっせ。\n>>%s\n";
static const char MSG_BAD_PATTERN[] = "\t書式の指定が間違ごうてます。\n'%s'\n";
static const char MSG_NO_ITEMS[] = "\tＲＤ定義の明細があれしまへんがな。\n";
static const char MSG_DAM_ONE_RD[] = "\tＤＡＭの場合は、ＲＤは１つにしておくんなはれ。\n";
static const char MSG_ITEMS_MANY[] = "\t項目の定義数が多すぎますがな。\n>>%s\n";
static const char MSG_BAD_FFORMAT[] = "\tＦ書式の指定が間違ごうてます。\n>>%s\n";

static const int TEXT_MAX = FORM_MAX;  // bytes a text value keeps
static const int QUOTED_MAX = 20;      // bytes a quoted text may hold
static const int DIGITS_MAX = 10;      // digits a number may have
static const int LRL_LIMIT = 1000;     // longest direct-access record
static const int WIN_BYTES = 12;       // six double-byte frame characters

FileId defFile;

static bool usedLetters[26];  // order letters taken by an item line

// A definition line ends at its line feed, at a zero byte, or where the bytes
// read end (a last line without line feed, a piece of an overlong line).
static bool isLineEnd(int pos)
{
    return pos >= lineEnd || buf[pos] == '\0' || buf[pos] == '\n';
}

// Skips blanks and tabs at ibp.
static void skipBlanks()
{
    while (!isLineEnd(ibp) && (buf[ibp] == ' ' || buf[ibp] == '\t'))
        ibp++;
}

// Skips to the next ',', ';' or line end, and steps over a ','. Returns true
// when it stepped over one.
static bool skipToComma()
{
    while (!isLineEnd(ibp) && buf[ibp] != ',' && buf[ibp] != ';')
        ibp++;
    if (isLineEnd(ibp) || buf[ibp] != ',')
        return false;
    ibp++;
    return true;
}

int readDamValue()
{
    skipBlanks();
    if (isLineEnd(ibp))
        return -1;
    switch (buf[ibp]) {
    case '+':
        return 1;
    case '-':
        return 0;
    default:
        return -1;
    }
}

int16_t readNumber()
{
    skipBlanks();
    // Only the low 16 bits of the value count, so they are all that is kept.
    uint32_t value = 0;
    for (int k = 0; k < DIGITS_MAX && !isLineEnd(ibp) && buf[ibp] >= '0' && buf[ibp] <= '9';
         k++, ibp++)
        value = (value * 10 + static_cast<uint32_t>(buf[ibp] - '0')) & 0xFFFF;
    skipToComma();
    return static_cast<int16_t>(value);
}

// The position behind the comma that ended a text, or -1 without one.
static int commaResult()
{
    return skipToComma() ? ibp : -1;
}

int readText(char* dst)
{
    int n = 0;
    skipBlanks();
    if (isLineEnd(ibp) || buf[ibp] != '"') {
        // A bare text: up to a blank, tab, comma or the line end; the rest
        // behind the 21st byte is skipped as what follows the text.
        while (n < TEXT_MAX && !isLineEnd(ibp) && buf[ibp] != ',' && buf[ibp] != ' ' &&
               buf[ibp] != '\t')
            dst[n++] = buf[ibp++];
        dst[n] = '\0';
        return commaResult();
    }
    ibp++;
    for (;;) {
        if (isLineEnd(ibp))
            break;
        char c = buf[ibp];
        if (c == '"') {
            dst[n] = '\0';
            return commaResult();
        }
        if (c == '\\') {
            if (isLineEnd(ibp + 1)) {
                ibp++;
                break;  // a backslash at the line end stands for nothing
            }
            char e = buf[ibp + 1];
            ibp += 2;
            if (e == 'n')
                c = '\n';
            else if (e == 'r')
                c = '\r';
            else if (e == 't')
                c = '\t';
            else
                continue;  // any other escape drops both bytes
        } else {
            ibp++;
        }
        dst[n++] = c;
        if (n > QUOTED_MAX)
            break;  // a 21st byte before the closing quote
    }
    dst[n] = '\0';
    return 0;
}

int checkFFormat(const char* form)
{
    int conversions = 0;
    for (const char* p = form; *p != '\0'; p++) {
        if (*p != '%')
            continue;
        p++;
        if (*p == '%')
            continue;
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0')
            p++;
        while (*p >= '0' && *p <= '9')
            p++;
        if (*p == '.') {
            p++;
            while (*p >= '0' && *p <= '9')
                p++;
        }
        if (*p != 's' || ++conversions > 1)
            return 1;  // also a '%' at the end, which stops here on the zero
    }
    return 0;
}

// Comment lines and empty lines are passed over among settings and records.
static bool isBlankLine()
{
    return isLineEnd(0) || buf[0] == ';';
}

// Judges the keyword line in buf; returns 0, 1 for a value not accepted, or
// -1 when the line holds no keyword, which ends the settings.
static int readSetting(char* frame)
{
    char key[7];
    ibp = 0;
    skipBlanks();
    subText(key, buf, ibp + 1, 4);
    if (strcmp(key, "DAM:") != 0 && strcmp(key, "LRL:") != 0 && strcmp(key, "WIN:") != 0 &&
        strcmp(key, "FSL:") != 0 && strcmp(key, "DBC:") != 0)
        return -1;
    ibp += 4;  // the four bytes are all there: the keyword matched
    if (key[0] == 'D') {
        int v = readDamValue();  // "DBC:" takes its sign as "DAM:" does
        if (key[1] == 'A')
            ConvDef.dam = static_cast<int8_t>(v);
        else
            ConvDef.dbc = static_cast<int8_t>(v);
        return v < 0 ? 1 : 0;
    }
    if (key[0] == 'L') {
        ConvDef.lrl = readNumber();
        return ConvDef.lrl < 1 || ConvDef.lrl > LRL_LIMIT ? 1 : 0;
    }
    if (key[0] == 'W') {
        char text[TEXT_MAX + 1];
        readText(text);  // an unterminated text counts by its length alone
        if (strlen(text) != WIN_BYTES)
            return 1;
        memcpy(frame, text, WIN_BYTES);
        return 0;
    }
    ConvDef.fsl = readNumber();
    if (ConvDef.fsl < 1)
        return 1;
    // "001" and its zero byte must fit behind the '.' of the extension.
    char* dot = extensionDot(outName);
    if (dot == nullptr || (dot - outName) + 4 >= IO_NAME_SIZE)
        return 1;
    memcpy(dot + 1, "001", 4);
    return 0;
}

// Judges the group line in buf whose keyword is key; returns 0, or 1 after
// printing its message.
static int readGroup(const char* key)
{
    if (key[1] == 'D') {
        if (ConvDef.rdCount >= RD_MAX) {
            printMessage(HEAD_DEF, MSG_RD_MANY, buf);
            return 1;
        }
        if (ConvDef.hasRH != 0 || ConvDef.hasRF != 0) {
            printMessage(HEAD_DEF, MSG_RD_LATE, buf);
            return 1;
        }
        ConvDef.groupStart[ConvDef.rdCount++] = ConvDef.itemCount;
        return 0;
    }
    if (key[1] == 'H') {
        if (ConvDef.hasRF != 0) {
            printMessage(HEAD_DEF, MSG_RH_LATE, buf);
            return 1;
        }
        if (ConvDef.hasRH != 0) {
            printMessage(HEAD_DEF, MSG_RH_AGAIN, buf);
            return 1;
        }
        ConvDef.groupStart[ConvDef.rdCount] = ConvDef.itemCount;
        ConvDef.hasRH = 1;
        return 0;
    }
    if (ConvDef.hasRF != 0) {
        printMessage(HEAD_DEF, MSG_RF_AGAIN, buf);
        return 1;
    }
    ConvDef.groupStart[ConvDef.rdCount + ConvDef.hasRH] = ConvDef.itemCount;
    ConvDef.hasRF = 1;
    return 0;
}

// Steps over the '$' or order letter at ibp and the separator behind it,
// never past the line end.
static void stepOverOrder()
{
    ibp++;
    if (!isLineEnd(ibp))
        ibp++;
}

// A message item: '$', separator, skp, a comma and a quoted text.
static int readMessageItem(int n)
{
    stepOverOrder();
    ConvDef.Item.sq[n] = '$';
    ConvDef.Item.skp[n] = readNumber();
    if (buf[ibp - 1] != ',') {
        printMessage(HEAD_DEF, MSG_NO_MESSAGE, buf);
        return 1;
    }
    if (buf[ibp] != '"') {
        printMessage(HEAD_DEF, MSG_MESSAGE_FORM, buf);
        return 1;
    }
    ConvDef.Item.kind[n] = KIND_MESSAGE;
    if (readText(ConvDef.Item.form[n]) == 0) {
        printMessage(HEAD_DEF, MSG_MESSAGE_OPEN, buf);
        return 1;
    }
    ConvDef.Item.len[n] = static_cast<int16_t>(strlen(ConvDef.Item.form[n]));
    ConvDef.msgCount++;
    ConvDef.itemCount++;
    return 0;
}

// Walks the pattern of item n, which starts as KIND_NUMERIC: edit bytes make
// it KIND_EDIT, a leading 'b' KIND_BINARY. Returns 1 at the first byte that
// may not stand at its place.
static int walkPattern(int n)
{
    const char* form = ConvDef.Item.form[n];
    int16_t len = ConvDef.Item.len[n];
    bool binary = form[0] == 'b';
    for (int k = 0; form[k] != '\0'; k++) {
        char c = form[k];
        if (binary) {
            if (k == 0) {
                if (len == 3 || len > 4)
                    return 1;  // no binary number is 3 or more than 4 bytes wide
                ConvDef.Item.kind[n] = KIND_BINARY;
            } else if (c != 'u') {
                return 1;
            }
            continue;
        }
        switch (c) {
        case '$':
        case '*':
        case '+':
        case ',':
        case '-':
        case '.':
        case '/':
        case 'x':
            ConvDef.Item.kind[n] = KIND_EDIT;
            break;
        case 'n':
        case 'z':
            break;
        case 'u':
            if (k != 1)
                return 1;
            break;
        default:
            if (!(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9'))
                return 1;
            break;
        }
    }
    return 0;
}

// What follows the order of a field, count or total item n: separator, skp,
// a comma, and then a quoted F-format, or len alone, or len, a comma and a
// pattern. Counts nothing; returns 0, or 1 after printing its message.
static int readItemForm(int n)
{
    ConvDef.Item.kind[n] = KIND_COPY;
    stepOverOrder();
    ConvDef.Item.skp[n] = readNumber();
    if (buf[ibp - 1] != ',') {
        printMessage(HEAD_DEF, MSG_NO_WRITE_LEN, buf);
        return 1;
    }
    char* form = ConvDef.Item.form[n];
    if (buf[ibp] == '"') {
        ConvDef.Item.kind[n] = KIND_FFORMAT;
        if (readText(form) == 0) {
            printMessage(HEAD_DEF, MSG_FFORMAT_OPEN, buf);
            return 1;
        }
        // The format is handed to the formatter later: it may take the field
        // text once and nothing else.
        if (checkFFormat(form) != 0) {
            printMessage(HEAD_DEF, MSG_BAD_FFORMAT, buf);
            return 1;
        }
        ConvDef.Item.len[n] = static_cast<int16_t>(strlen(form));
        return 0;
    }
    // A length reads modulo 65,536 as a signed number: one that reads 0 or
    // below (40000, 65535) cuts nothing.
    ConvDef.Item.len[n] = readNumber();
    if (ConvDef.Item.len[n] <= 0) {
        printMessage(HEAD_DEF, MSG_NO_CUT_LEN, buf);
        return 1;
    }
    if (buf[ibp - 1] != ',')
        return 0;
    ConvDef.Item.kind[n] = KIND_NUMERIC;
    if (readText(form) == 0 ||
        (strlen(form) < static_cast<size_t>(ConvDef.Item.len[n]) && form[0] != 'b')) {
        printMessage(HEAD_DEF, MSG_PATTERN_SHORT, buf);
        return 1;
    }
    if (walkPattern(n) != 0) {
        printMessage(HEAD_DEF_NL, MSG_BAD_PATTERN, buf);
        return 1;
    }
    return 0;
}

// A field item: an order letter, which no other item line may take, and its
// form.
static int readFieldItem(int n)
{
    char c = buf[ibp];
    if (usedLetters[c - 'a']) {
        printMessage(HEAD_DEF, MSG_ORDER_TAKEN, c);
        return 1;
    }
    ConvDef.Item.sq[n] = c;
    usedLetters[c - 'a'] = true;
    if (readItemForm(n) != 0)
        return 1;
    ConvDef.itemCount++;
    return 0;
}

// A count item ("#") or a total item ("+" and the letter of the field it
// adds up), and its form. Neither takes its letter from the field items.
static int readTallyItem(int n)
{
    const char source = buf[ibp];
    ConvDef.Item.source[n] = source;
    ConvDef.Item.sq[n] = SOURCE_COUNT;
    if (source == SOURCE_TOTAL) {
        const char c = isLineEnd(ibp + 1) ? '\0' : buf[ibp + 1];
        if (c < 'a' || c > 'z') {
            printMessage(HEAD_DEF, MSG_BAD_ORDER, source);
            return 1;
        }
        ConvDef.Item.sq[n] = c;
        ibp++;  // the letter stands as the order, the separator behind it
    }
    if (readItemForm(n) != 0)
        return 1;
    ConvDef.tallyCount++;
    ConvDef.itemCount++;
    return 0;
}

// Judges one line between RECDEF and ENDREC; returns 0, or 1 after printing its
// message.
static int readRecordLine()
{
    char key[7];
    ibp = 0;
    skipBlanks();
    subText(key, buf, ibp + 1, 3);
    if (strcmp(key, "RD:") == 0 || strcmp(key, "RH:") == 0 || strcmp(key, "RF:") == 0)
        return readGroup(key);
    int n = ConvDef.itemCount;
    if (n >= ITEM_MAX) {
        printMessage(HEAD_DEF, MSG_ITEMS_MANY, buf);
        return 1;
    }
    char c = buf[ibp];
    if (c == '$')
        return readMessageItem(n);
    if (c >= 'a' && c <= 'z')
        return readFieldItem(n);
    if (c == SOURCE_COUNT || c == SOURCE_TOTAL)
        return readTallyItem(n);
    printMessage(HEAD_DEF, MSG_BAD_ORDER, c);
    return 1;
}

// Reads the next line into buf. Returns 1, 0 at the end of the file, or -1
// when the file cannot be read on (its message printed, none after an
// interrupt): a definition cut short is never taken for a whole one. At the
// end the last line read stays in buf (the reading of nothing ends buf at its
// first byte, which is put back), since the missing RECDEF message shows it.
static int nextLine(TextStream* s)
{
    char first = buf[0];
    int n = readLine(s, buf);
    if (n <= 0) {
        buf[0] = first;
        if (n == 0)
            return 0;
        if (interruptsSeen() == 0) {
            const int err = streamError();
            printMessage(HEAD_DEF, MSG_READ_FAILED, defName);
            printReason(err);
        }
        return -1;
    }
    lineEnd = static_cast<int16_t>(n);
    return 1;
}

int readDefinition(char* frame)
{
    for (int k = 0; k < ITEM_MAX; k++) {
        ConvDef.Item.sq[k] = 0;
        ConvDef.Item.kind[k] = 0;
        ConvDef.Item.form[k][0] = '\0';
        ConvDef.Item.source[k] = 0;
    }
    memset(usedLetters, 0, sizeof usedLetters);
    buf[0] = '\0';
    lineEnd = 0;
    defFile = FileId{};
    TextStream* s = openForRead(defName);
    if (s == nullptr) {
        // An interrupt that ended an open that waited (a FIFO) is no fault
        // of the file.
        if (interruptsSeen() == 0) {
            const int err = streamError();
            printMessage(HEAD_DEF, MSG_NOT_FOUND, defName);
            printReason(err);
        }
        return 1;
    }
    defFile = fileIdOf(s);

    // The settings, up to the first line that holds no keyword.
    int got;
    while ((got = nextLine(s)) > 0) {
        if (isBlankLine())
            continue;
        int r = readSetting(frame);
        if (r < 0)
            break;
        if (r > 0) {
            printMessage(HEAD_DEF, MSG_BAD_VALUE, buf);
            closeStream(s);
            return 1;
        }
    }
    if (got < 0) {
        closeStream(s);
        return 1;
    }
    if (ConvDef.dam != 0 && ConvDef.lrl == 0) {
        printMessage(HEAD_DEF, MSG_NO_LRL);
        closeStream(s);
        return 1;
    }
    char key[7];
    subText(key, buf, 1, 6);
    if (strcmp(key, "RECDEF") != 0) {
        printMessage(HEAD_DEF, MSG_NO_RECDEF, buf);
        closeStream(s);
        return 1;
    }

    // The records, up to ENDREC, the end of the file or the first error.
    int result = 0;
    while ((got = nextLine(s)) > 0) {
        subText(key, buf, 1, 6);
        if (strcmp(key, "ENDREC") == 0)
            break;
        if (isBlankLine())
            continue;
        if (readRecordLine() != 0) {
            result = 1;
            break;
        }
    }
    if (got < 0) {
        closeStream(s);  // the closing messages would judge a part of the list
        return 1;
    }
    ConvDef.groupStart[ConvDef.rdCount + ConvDef.hasRH + ConvDef.hasRF] = ConvDef.itemCount;
    if (ConvDef.itemCount == 0) {
        printMessage(HEAD_DEF_NL, MSG_NO_ITEMS);
        result = 1;
    }
    if (ConvDef.dam != 0 && ConvDef.rdCount != 1) {
        printMessage(HEAD_DEF_NL, MSG_DAM_ONE_RD);
        result = 1;
    }
    closeStream(s);
    return result;
}

void resetDefReader()
{
    defFile = FileId{};
}
