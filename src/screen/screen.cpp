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
#include "def/conv_def.h"
#include "input/split_field.h"
#include "platform/console.h"
#include "run/entry.h"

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

// Prints the first NAME_SHOWN bytes of name, cut in the edge buffer.
static void showName(char* edge, const char* name)
{
    subText(edge, name, 1, NAME_SHOWN);  // an empty name leaves edge empty
    consoleText(edge);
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
    consoleMoveTo(4, 1);
    consoleText(edge);
    consoleMoveTo(9, 1);
    consoleText(edge);

    for (int row = 5; row <= 20; row++) {
        if (row >= 8 && row <= 9)
            continue;  // the bottom of the settings box, the top of the monitor box
        consoleMoveTo(row, 1);
        consoleWrite(vertical, 2);
        consoleMoveTo(row, 79);
        consoleWrite(vertical, 2);
    }

    putFrameChar(edge, 0, frame + 8);                // lower-left
    putFrameChar(edge, EDGE_BYTES - 2, frame + 10);  // lower-right
    consoleMoveTo(8, 1);
    consoleText(edge);
    consoleMoveTo(21, 1);
    consoleText(edge);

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

// The parts of an item's monitor line that do not change from one input line
// to the next, built once: the cursor move and the item part cut or padded to
// ITEM_PART for a line with a field, and the whole line without one. Each
// entry remembers the item values it was built from and is built again when
// they differ, so a changed definition is never shown stale.
struct MonitorHead {
    bool ready;
    char sq;
    int16_t skp;
    int16_t len;
    char form[FORM_MAX + 1];
    char withField[MOVE_ROOM + ITEM_PART];  // move, item part, control bytes blanked
    int withFieldLen;
    char noField[MOVE_ROOM + LINE_ROOM];  // move and the whole line, blanked alike
    int noFieldLen;
};

static MonitorHead monitorHeads[ITEM_MAX];
static bool headsFixed = false;  // the heads stand for the rows until released

static void buildMonitorHead(int16_t k, MonitorHead& h)
{
    h.ready = true;
    h.sq = ConvDef.Item.sq[k];
    h.skp = ConvDef.Item.skp[k];
    h.len = ConvDef.Item.len[k];
    memcpy(h.form, ConvDef.Item.form[k], sizeof h.form);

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
    line[len++] = h.sq;
    line[len++] = ':';
    len += putNumber(line + len, h.skp, 3);
    line[len++] = ' ';
    len += putNumber(line + len, h.len, 3);
    line[len++] = ' ';
    size_t formLen = strnlen(h.form, FORM_MAX);
    memcpy(line + len, h.form, formLen);
    len += static_cast<int>(formLen);
    for (int i = len; i < MONITOR_WIDTH; i++)
        line[i] = ' ';

    // With a field: the item part cut or padded to ITEM_PART columns.
    memcpy(h.withField, move, static_cast<size_t>(n));
    for (int i = 0; i < ITEM_PART; i++) {
        unsigned char b = static_cast<unsigned char>(line[i]);
        h.withField[n + i] = b < 0x20 ? ' ' : line[i];
    }
    h.withFieldLen = n + ITEM_PART;

    // Without a field: a blank for the order letter, and the whole line
    // blanked of control bytes (a zero byte among them).
    line[1] = ' ';
    memcpy(h.noField, move, static_cast<size_t>(n));
    for (int i = 0; i < MONITOR_WIDTH; i++) {
        unsigned char b = static_cast<unsigned char>(line[i]);
        h.noField[n + i] = b < 0x20 ? ' ' : line[i];
    }
    h.noFieldLen = n + MONITOR_WIDTH;
}

// The field text of a monitor line is read in whole blocks of 16 bytes.
static constexpr int TEXT_BLOCKS = (TEXT_SHOWN + 15) / 16 * 16;

// Whether the n bytes at text (at most TEXT_SHOWN, with TEXT_BLOCKS bytes
// readable from text on) hold a control byte: below 0x20, or 0x7F.
static bool hasControlByte(const char* text, int n)
{
#if defined(__SSE2__)
    static_assert(TEXT_BLOCKS <= 48);
    const __m128i below = _mm_set1_epi8(0x1F);
    const __m128i del = _mm_set1_epi8(0x7F);
    uint64_t marks = 0;
    for (int i = 0; i < TEXT_BLOCKS; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        // b < 0x20 exactly when max(b, 0x1F) is 0x1F, as unsigned bytes
        const __m128i control = _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, below), below),
                                             _mm_cmpeq_epi8(v, del));
        marks |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(control))) << i;
    }
    return (marks & ((uint64_t{1} << n) - 1)) != 0;
#else
    for (int i = 0; i < n; i++) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F)
            return true;
    }
    return false;
#endif
}

void showItemMonitor(int16_t k)
{
    assert(k >= 0 && k < ITEM_MAX);
    if (k >= ConvDef.itemCount)
        return;

    MonitorHead& h = monitorHeads[k];
    if (!headsFixed &&
        (!h.ready || h.sq != ConvDef.Item.sq[k] || h.skp != ConvDef.Item.skp[k] ||
         h.len != ConvDef.Item.len[k] || memcmp(h.form, ConvDef.Item.form[k], sizeof h.form) != 0))
        buildMonitorHead(k, h);

    const FieldEntry* field = nullptr;
    if (h.sq != '$') {
        assert(h.sq >= 'a' && h.sq <= 'z');
        if (FieldTable[h.sq - 'a'].start != NOT_SET)
            field = &FieldTable[h.sq - 'a'];
    }
    if (field == nullptr) {
        consoleDefer(MONITOR_ROW + k, h.noField, static_cast<size_t>(h.noFieldLen));
        return;
    }

    char out[MOVE_ROOM + LINE_ROOM + TEXT_BLOCKS];  // room behind for reads in whole blocks
    memcpy(out, h.withField, static_cast<size_t>(h.withFieldLen));
    char* line = out + h.withFieldLen - ITEM_PART;
    // The field's length with "%3d", by hand for the three columns that a
    // field of at most 256 bytes takes.
    int16_t length = field->length;
    int len = ITEM_PART;
    if (length >= 0 && length <= 999) {
        line[len++] = length >= 100 ? static_cast<char>('0' + length / 100) : ' ';
        line[len++] = length >= 10 ? static_cast<char>('0' + length / 10 % 10) : ' ';
        line[len++] = static_cast<char>('0' + length % 10);
    } else {
        len += putNumber(line + len, length, 3);
    }
    line[len++] = ' ';
    line[len++] = '"';

    // The text is copied by its length: a zero byte in it is data.
    char* text = line + len;
    int shown = length < TEXT_SHOWN ? length : TEXT_SHOWN;
    if (shown < 0)
        shown = 0;
    memcpy(text, fieldStore + field->start, static_cast<size_t>(shown));
    if (length > TEXT_SHOWN)
        shown = wholeBytes(text, shown);
    len += shown;
    line[len++] = '"';
    if (len < MONITOR_WIDTH) {
        memset(line + len, ' ', static_cast<size_t>(MONITOR_WIDTH - len));
        len = MONITOR_WIDTH;
    }
    assert(len < LINE_ROOM);

    // Only a line that redraws its whole row by itself may wait for the next
    // drawing of a terminal: one whose field text holds a control byte (a zero
    // byte among them) goes out at once. The rest of the line holds none.
    const bool plain = !hasControlByte(text, shown);

    // The line goes out as a text: a zero byte in the field text ends it there.
    if (!plain) {
        const void* zero = memchr(text, '\0', static_cast<size_t>(shown));
        if (zero != nullptr)
            len = static_cast<int>(static_cast<const char*>(zero) - line);
    }
    size_t n = static_cast<size_t>(line - out + len);
    if (plain)
        consoleDefer(MONITOR_ROW + k, out, n);
    else
        consoleWrite(out, n);
}

void fixMonitorHeads()
{
    for (int16_t k = 0; k < ConvDef.itemCount && k < ITEM_MAX; k++)
        buildMonitorHead(k, monitorHeads[k]);
    headsFixed = true;
}

void releaseMonitorHeads()
{
    headsFixed = false;
}
