// Console face: the banner, the conversion screen and the item monitor line.
#include "screen/screen.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/buf.h"
#include "common/number_text.h"
#include "common/run_files.h"
#include "def/conv_def.h"
#include "input/split_field.h"
#include "platform/console.h"

// The banner: title and version, a blank and 37 half-width middle dots (54
// columns), the first credit text behind them, the second alone on the next
// line. Both lines end in column 79, so the console never wraps.
static const char BANNER_TITLE[] = "ZELM Version 1.1 ･････････････････････････････････････";
static const char BANNER_CREDIT[] = " U7 record conversion kit";
static const char BANNER_EDITION[] = "POSIX edition";
static constexpr int BANNER_WIDTH = 79;

static const char SCREEN_TITLE[] = "《Ｕ７をテキストに変換するツールでおま》";
static const char LABEL_CONFIG[] = " Config ";
static const char LABEL_ITEM_HEAD[] = "SQ Skp len/Form";
static const char LABEL_FIELD_HEAD[] = "len/pickup item ";
static const char LABEL_DEF[] = "Def:";
static const char LABEL_SWITCH[] = "<Switch> DAM: ";
static const char LABEL_LRL[] = "   LRL:";
static const char LABEL_FSL[] = "  FSL:";
static const char LABEL_U7[] = " U7:";
static const char LABEL_DEFINE[] = "<Define> RDf:";
static const char LABEL_HEAD[] = "  [Head]";
static const char LABEL_FOOT[] = " [Foot]";
static const char LABEL_TXT[] = "Txt:";
static const char DAM_ON[] = "on ";
static const char DAM_OFF[] = "off";

static constexpr int GREEN = 32;
static constexpr int YELLOW = 33;
static constexpr int BLUE = 34;
static constexpr int CYAN = 36;
static constexpr int WHITE = 37;

static constexpr int EDGE_BYTES = 80;  // 40 double-byte characters, columns 1-80
static constexpr int NAME_SHOWN = 24;  // bytes of a file name the screen shows

// The monitor line: 76 characters from column 3, ending in column 78 just
// inside the right side of the box. The item part takes offsets 0-31 when a
// field follows; the field's length stands at offset 32, its text from 37 on.
static constexpr int MONITOR_WIDTH = 76;
static constexpr int ITEM_PART = 32;
static constexpr int TEXT_SHOWN = 38;  // bytes of field text at most
static constexpr int FIELD_TEXT_AT = 37;
static constexpr int MONITOR_ROW = 10;  // row of item 0
static constexpr int MONITOR_COL = 3;
// Room for the widest line: an item part of 38 bytes alone, or 32 bytes, a
// six-column length, a blank, two quotes and 38 bytes of text (79 bytes).
static constexpr int LINE_ROOM = 80;
static constexpr int MOVE_ROOM = 16;  // "\x1b[" row ";" col "H"

void showBanner()
{
    consoleColour(CYAN);
    consoleText(BANNER_TITLE);
    consoleText(BANNER_CREDIT);
    consoleText("\n");
    int blanks = BANNER_WIDTH - static_cast<int>(sizeof BANNER_EDITION - 1);
    for (int i = 0; i < blanks; i++)
        consoleWrite(" ", 1);
    consoleText(BANNER_EDITION);
    consoleText("\n");
}

// Puts the double-byte character c (two bytes) at byte pos of the edge line.
static void putFrameChar(char* edge, int pos, const char* c)
{
    edge[pos] = c[0];
    edge[pos + 1] = c[1];
}

// Prints the first NAME_SHOWN bytes of name, cut in the edge buffer, as data.
static void showName(char* edge, const char* name)
{
    subText(edge, name, 1, NAME_SHOWN);  // an empty name leaves edge empty
    consoleDataText(edge);
}

void drawConversionScreen(const char* frame)
{
    const char* horizontal = frame;
    const char* vertical = frame + 2;
    char edge[EDGE_BYTES + 1];

    edge[EDGE_BYTES] = '\0';
    for (int pos = 2; pos < EDGE_BYTES; pos += 2)
        putFrameChar(edge, pos, horizontal);

    consoleText("\x1b[2J");
    consoleMoveTo(1, 1);
    showBanner();

    consoleMoveTo(3, 22);
    consoleColour(YELLOW);
    consoleText(SCREEN_TITLE);

    putFrameChar(edge, 0, frame + 4);               // upper-left
    putFrameChar(edge, EDGE_BYTES - 2, frame + 6);  // upper-right
    consoleColour(CYAN);
    // The frame characters come from the definition: they go out as data.
    consoleMoveTo(4, 1);
    consoleDataText(edge);
    consoleMoveTo(9, 1);
    consoleDataText(edge);

    for (int row = 5; row <= 20; row++) {
        if (row >= 8 && row <= 9)
            continue;  // the bottom of the settings box, the top of the monitor box
        consoleMoveTo(row, 1);
        consoleData(vertical, 2);
        consoleMoveTo(row, 79);
        consoleData(vertical, 2);
    }

    putFrameChar(edge, 0, frame + 8);                // lower-left
    putFrameChar(edge, EDGE_BYTES - 2, frame + 10);  // lower-right
    consoleMoveTo(8, 1);
    consoleDataText(edge);
    consoleMoveTo(21, 1);
    consoleDataText(edge);

    // The labels stand in the edges, over the frame characters.
    consoleColour(GREEN);
    consoleMoveTo(4, 3);
    consoleText(LABEL_CONFIG);
    consoleMoveTo(9, 3);
    consoleText(LABEL_ITEM_HEAD);
    consoleMoveTo(9, 35);
    consoleText(LABEL_FIELD_HEAD);

    consoleMoveTo(5, 3);
    consoleText(LABEL_DEF);
    consoleColour(WHITE);
    showName(edge, defName);

    consoleMoveTo(5, 34);
    consoleColour(GREEN);
    consoleText(LABEL_SWITCH);
    consoleColour(WHITE);
    consoleText(ConvDef.dam != 0 ? DAM_ON : DAM_OFF);
    consoleColour(GREEN);
    consoleText(LABEL_LRL);
    consoleColour(WHITE);
    consolePrintf("%d", ConvDef.lrl);

    consoleMoveTo(5, 62);
    consoleColour(GREEN);
    consoleText(LABEL_FSL);
    consoleColour(WHITE);
    consolePrintf("%d", ConvDef.fsl);

    consoleMoveTo(6, 3);
    consoleColour(GREEN);
    consoleText(LABEL_U7);
    consoleColour(WHITE);
    showName(edge, inName);

    consoleMoveTo(6, 34);
    consoleColour(GREEN);
    consoleText(LABEL_DEFINE);
    consoleColour(WHITE);
    consolePrintf("%2d/%2d", ConvDef.rdCount, ConvDef.itemCount);
    consoleColour(ConvDef.hasRH == 1 ? WHITE : BLUE);
    consoleText(LABEL_HEAD);
    consoleColour(ConvDef.hasRF == 1 ? WHITE : BLUE);
    consoleText(LABEL_FOOT);

    consoleMoveTo(7, 3);
    consoleColour(GREEN);
    consoleText(LABEL_TXT);
    consoleColour(WHITE);
    showName(edge, outName);
}

// True when byte b begins a double-byte character.
static bool isLeadByte(unsigned char b)
{
    return (b >= 0x80 && b <= 0x9F) || b >= 0xE0;
}

// Number of the n bytes at text that stand whole on the line: n, or n - 1
// when the last byte begins a double-byte character that has lost its second
// byte. The text is read from its first byte.
static int wholeBytes(const char* text, int n)
{
    int i = 0;
    while (i < n) {
        if (isLeadByte(static_cast<unsigned char>(text[i]))) {
            if (i + 1 == n)
                return i;
            i += 2;
        } else {
            i++;
        }
    }
    return n;
}

// The field text of a monitor line is read in whole blocks of 16 bytes.
static constexpr int TEXT_BLOCKS = (TEXT_SHOWN + 15) / 16 * 16;
// A line with a field is built behind its fixed part: the length column, the
// text and blanks stored in whole blocks, which may reach TEXT_BLOCKS bytes
// past the end of the line.
static constexpr int FIELD_LINE_ROOM = MOVE_ROOM + LINE_ROOM + TEXT_BLOCKS;

// The parts of an item's monitor line that do not change from one input line
// to the next, built once: the cursor move and the item part cut or padded to
// ITEM_PART for a line with a field, and the whole line without one.
struct MonitorHead {
    const FieldEntry* field;  // the entry the order letter names; NO_FIELD for "$"
    // Bytes of the move and the whole line: the same with a field whose
    // length takes three columns and without a field.
    size_t lineLen;
    // Move and item part, control bytes blanked; the rest of the line is
    // written behind them for each input line.
    char withField[FIELD_LINE_ROOM];
    char noField[MOVE_ROOM + LINE_ROOM];  // move and the whole line, blanked alike
};
static_assert(sizeof(MonitorHead) == 256, "a head is found with one shift");

// The item values each head was built from. A head is built again when they
// differ, so a changed definition is never shown stale.
struct MonitorKey {
    bool ready;
    char sq;
    int16_t skp;
    int16_t len;
    char form[FORM_MAX + 1];
    bool terminal;  // built for a terminal: 0x7F blanked as well
};

static MonitorHead monitorHeads[ITEM_MAX];
static MonitorKey monitorKeys[ITEM_MAX];
static const FieldEntry NO_FIELD = {NOT_SET, 0};  // a message item shows no field
static bool headsFixed = false;  // the heads stand for the rows until released

static void buildMonitorHead(int16_t k)
{
    MonitorKey& key = monitorKeys[k];
    key.ready = true;
    key.sq = ConvDef.Item.sq[k];
    key.skp = ConvDef.Item.skp[k];
    key.len = ConvDef.Item.len[k];
    memcpy(key.form, ConvDef.Item.form[k], sizeof key.form);
    key.terminal = consoleOnTerminal();

    MonitorHead& h = monitorHeads[k];
    h.field = &NO_FIELD;
    if (key.sq != '$') {
        assert(key.sq >= 'a' && key.sq <= 'z');
        h.field = &FieldTable[key.sq - 'a'];
    }

    char move[MOVE_ROOM];
    int n = 0;
    move[n++] = '\x1b';
    move[n++] = '[';
    n += putNumber(move + n, MONITOR_ROW + k, 1);
    move[n++] = ';';
    n += putNumber(move + n, MONITOR_COL, 1);
    move[n++] = 'H';

    // The item part, " %c:%3d %3d %s": at most 1 + 1 + 1 + 6 + 1 + 6 + 1 + 21
    // = 38 bytes.
    char line[LINE_ROOM];
    int len = 0;
    line[len++] = ' ';
    line[len++] = key.sq;
    line[len++] = ':';
    len += putNumber(line + len, key.skp, 3);
    line[len++] = ' ';
    len += putNumber(line + len, key.len, 3);
    line[len++] = ' ';
    size_t formLen = strnlen(key.form, FORM_MAX);
    memcpy(line + len, key.form, formLen);
    len += static_cast<int>(formLen);
    for (int i = len; i < MONITOR_WIDTH; i++)
        line[i] = ' ';

    // The bytes below 0x20 are blanked; on a terminal 0x7F as well, as in
    // every text that comes from a file.
    const bool terminal = key.terminal;
    auto blanked = [terminal](char c) {
        unsigned char b = static_cast<unsigned char>(c);
        return b < 0x20 || (terminal && b == 0x7F) ? ' ' : c;
    };

    // With a field: the item part cut or padded to ITEM_PART columns.
    memcpy(h.withField, move, static_cast<size_t>(n));
    for (int i = 0; i < ITEM_PART; i++)
        h.withField[n + i] = blanked(line[i]);

    // Without a field: a blank for the order letter, and the whole line
    // blanked of control bytes (a zero byte among them).
    line[1] = ' ';
    memcpy(h.noField, move, static_cast<size_t>(n));
    for (int i = 0; i < MONITOR_WIDTH; i++)
        h.noField[n + i] = blanked(line[i]);
    h.lineLen = static_cast<size_t>(n + MONITOR_WIDTH);
}

// The length column of a line with a field, "%3d \"", for every length a
// field can have, in entries of 8 bytes that are stored whole: the three
// bytes behind the quote are overwritten by the text.
struct LengthColumns {
    char text[FIELD_TEXT_MAX + 1][8];
};

static constexpr LengthColumns makeLengthColumns()
{
    LengthColumns c{};
    for (int v = 0; v <= FIELD_TEXT_MAX; v++) {
        char* t = c.text[v];
        t[0] = v >= 100 ? static_cast<char>('0' + v / 100) : ' ';
        t[1] = v >= 10 ? static_cast<char>('0' + v / 10 % 10) : ' ';
        t[2] = static_cast<char>('0' + v % 10);
        t[3] = ' ';
        t[4] = '"';
        t[5] = t[6] = t[7] = ' ';
    }
    return c;
}

static constexpr LengthColumns LENGTH_COLUMNS = makeLengthColumns();
static constexpr int LENGTH_COLUMN = 5;  // "%3d \"" for a length of 0 to 999

// Whether the n bytes at text hold a control byte: below 0x20, or 0x7F.
static bool hasControlByte(const char* text, int n)
{
    for (int i = 0; i < n; i++)
        if (isControlByte(static_cast<unsigned char>(text[i])))
            return true;
    return false;
}

#if defined(__SSE2__)
static_assert(TEXT_BLOCKS == 48, "the text is moved in three blocks");

// Marks of the bytes past the text shown: TEXT_BLOCKS zero bytes, then
// TEXT_BLOCKS bytes of 0xFF. The blocks from TEXT_BLOCKS - shown on mark the
// offsets from shown on.
struct PastShown {
    alignas(16) char mark[2 * TEXT_BLOCKS];
};

static constexpr PastShown makePastShown()
{
    PastShown p{};
    for (int i = TEXT_BLOCKS; i < 2 * TEXT_BLOCKS; i++)
        p.mark[i] = static_cast<char>(0xFF);
    return p;
}

static constexpr PastShown PAST_SHOWN = makePastShown();

// Whether the first shown bytes (at most 48) of the blocks a, b and c hold a
// control byte: below 0x20, or 0x7F. Turned with x ^ 0x3F, the control bytes
// are exactly those from 0x20 to 0x40, so x ^ 0x3F minus 0x20 is at most 0x20
// as an unsigned byte for them alone. Bytes past the text are raised to 0xFF,
// and the least value over the three blocks tells for all of them.
static inline bool blocksHoldControlByte(__m128i a, __m128i b, __m128i c, int shown)
{
    const __m128i turn = _mm_set1_epi8(0x3F);
    const __m128i span = _mm_set1_epi8(0x20);
    const char* past = PAST_SHOWN.mark + TEXT_BLOCKS - shown;
    auto value = [&](__m128i v, int i) {
        return _mm_or_si128(_mm_sub_epi8(_mm_xor_si128(v, turn), span),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(past + i)));
    };
    const __m128i least = _mm_min_epu8(_mm_min_epu8(value(a, 0), value(b, 16)), value(c, 32));
    // least <= 0x20 exactly when max(least, 0x20) is 0x20
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(least, span), span)) != 0;
}
#endif

// Sends the n bytes at out, the line of item k, whose field text (shown
// bytes at text, then the closing quote and blanks to the end of the line)
// holds a control byte. The text ends at its first zero byte: the closing
// quote takes that byte's place and blanks follow, so the line still ends at
// offset 75. On a terminal every other control byte of the text shows as a
// blank, so the line redraws its row by itself and may wait like any other;
// elsewhere they go out as they are, and nothing is held back there.
__attribute__((noinline)) static void sendWithControlBytes(int16_t k, char* out, size_t n,
                                                           char* text, int shown)
{
    void* zero = memchr(text, '\0', static_cast<size_t>(shown));
    if (zero != nullptr) {
        const int cut = static_cast<int>(static_cast<char*>(zero) - text);
        text[cut] = '"';
        memset(text + cut + 1, ' ', static_cast<size_t>(shown - cut));
        shown = cut;
    }
    if (consoleOnTerminal())
        blankControlBytes(text, static_cast<size_t>(shown));
    consoleDefer(MONITOR_ROW + k, out, n);
}

// Writes the line of item k with its field byte by byte behind the fixed part
// in h: for lengths outside the table, for texts that stand too near the end
// of fieldStore to be read in whole blocks, and in a build without SSE2.
__attribute__((noinline)) static void showFieldByBytes(int16_t k, MonitorHead& h,
                                                       const FieldEntry& field)
{
    const int16_t length = field.length;
    char* const out = h.withField;
    char* const line = out + h.lineLen - MONITOR_WIDTH;
    int len = ITEM_PART;
    if (length >= 0 && length <= FIELD_TEXT_MAX) {
        memcpy(line + len, LENGTH_COLUMNS.text[length], LENGTH_COLUMN);
        len += LENGTH_COLUMN;
    } else {
        len += putNumber(line + len, length, 3);
        line[len++] = ' ';
        line[len++] = '"';
    }

    // The text is copied by its length: a zero byte in it is data.
    char* text = line + len;
    int shown = length < TEXT_SHOWN ? length : TEXT_SHOWN;
    if (shown < 0)
        shown = 0;
    memcpy(text, fieldStore + field.start, static_cast<size_t>(shown));
    if (length > TEXT_SHOWN)
        shown = wholeBytes(text, shown);
    len += shown;
    line[len++] = '"';
    if (len < MONITOR_WIDTH) {
        memset(line + len, ' ', static_cast<size_t>(MONITOR_WIDTH - len));
        len = MONITOR_WIDTH;
    }
    assert(len < LINE_ROOM);

    const size_t n = static_cast<size_t>(line - out + len);
    if (hasControlByte(text, shown))
        sendWithControlBytes(k, out, n, text, shown);
    else
        consoleDefer(MONITOR_ROW + k, out, n);
}

// Writes the line of item k from its fixed part in h. Only a line that
// redraws its whole row by itself may wait for the next drawing of a terminal
// (consoleDefer): one whose field text holds a control byte (a zero byte
// among them) is mended first (sendWithControlBytes). The fixed parts hold
// none. The usual line calls nothing but consoleDefer, at its end, so it
// needs no stack frame of its own; the rarer cases have functions of their
// own.
__attribute__((always_inline)) static inline void showMonitorLine(int16_t k, MonitorHead& h)
{
    const FieldEntry* field = h.field;
    if (field->start == NOT_SET) {
        consoleDefer(MONITOR_ROW + k, h.noField, h.lineLen);
        return;
    }

#if defined(__SSE2__)
    // In whole blocks: the length column, three blocks of the text, three
    // blocks of blanks from the end of the text on, and the closing quote over
    // the first blank. The text's control bytes are found in the blocks on
    // their way. Everything is read before the first byte is stored.
    const int16_t start = field->start;
    const int16_t length = field->length;
    char* const out = h.withField;
    // The length takes three columns, so the text and its quotes end by
    // offset 75 and the line is MONITOR_WIDTH long.
    static_assert(ITEM_PART + LENGTH_COLUMN + TEXT_SHOWN + 1 <= MONITOR_WIDTH);
    const size_t n = h.lineLen;
    if (length >= 0 && length <= FIELD_TEXT_MAX && start + TEXT_BLOCKS <= FIELD_STORE_SIZE) {
        char* const column = out + n - (MONITOR_WIDTH - ITEM_PART);  // offset ITEM_PART
        char* const text = column + LENGTH_COLUMN;
        const char* from = fieldStore + start;
        const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
        const __m128i t2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 32));
        memcpy(column, LENGTH_COLUMNS.text[length], sizeof LENGTH_COLUMNS.text[0]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(text), t0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(text + 16), t1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(text + 32), t2);
        int shown = length;
        if (length > TEXT_SHOWN)
            shown = wholeBytes(text, TEXT_SHOWN);
        char* const end = text + shown;
        const __m128i blanks = _mm_set1_epi8(' ');
        _mm_storeu_si128(reinterpret_cast<__m128i*>(end), blanks);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(end + 16), blanks);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(end + 32), blanks);
        *end = '"';
        if (!blocksHoldControlByte(t0, t1, t2, shown))
            consoleDefer(MONITOR_ROW + k, out, n);
        else
            sendWithControlBytes(k, out, n, text, shown);
        return;
    }
#endif
    showFieldByBytes(k, h, *field);
}

// The line of item k after building its fixed part again when the item
// values are not the ones it was built from.
__attribute__((noinline)) static void showCheckedLine(int16_t k)
{
    const MonitorKey& key = monitorKeys[k];
    if (!key.ready || key.sq != ConvDef.Item.sq[k] || key.skp != ConvDef.Item.skp[k] ||
        key.len != ConvDef.Item.len[k] || key.terminal != consoleOnTerminal() ||
        memcmp(key.form, ConvDef.Item.form[k], sizeof key.form) != 0)
        buildMonitorHead(k);
    showMonitorLine(k, monitorHeads[k]);
}

void showItemMonitor(int16_t k)
{
    assert(k >= 0 && k < ITEM_MAX);
    if (k >= ConvDef.itemCount)
        return;
    if (headsFixed)
        showMonitorLine(k, monitorHeads[static_cast<size_t>(k)]);  // k is at least 0
    else
        showCheckedLine(k);
}

void fixMonitorHeads()
{
    for (int16_t k = 0; k < ConvDef.itemCount && k < ITEM_MAX; k++)
        buildMonitorHead(k);
    headsFixed = true;
}

void releaseMonitorHeads()
{
    headsFixed = false;
}
