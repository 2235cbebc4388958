// Console face: the banner, the conversion screen and the item monitor line.
#include "screen/screen.h"

#include <bit>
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

// Prints n bytes of the frame: as data when ownFrame is false, the frame
// being the definition's.
static void showFrame(const char* p, size_t n, bool ownFrame)
{
    if (ownFrame)
        consoleWrite(p, n);
    else
        consoleData(p, n);
}

void drawConversionScreen(const char* frame)
{
    const bool own = memcmp(frame, DEFAULT_FRAME, sizeof DEFAULT_FRAME - 1) == 0;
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
    // Frame characters that come from the definition go out as data.
    consoleMoveTo(4, 1);
    showFrame(edge, strlen(edge), own);
    consoleMoveTo(9, 1);
    showFrame(edge, strlen(edge), own);

    for (int row = 5; row <= 20; row++) {
        if (row >= 8 && row <= 9)
            continue;  // the bottom of the settings box, the top of the monitor box
        consoleMoveTo(row, 1);
        showFrame(vertical, 2, own);
        consoleMoveTo(row, 79);
        showFrame(vertical, 2, own);
    }

    putFrameChar(edge, 0, frame + 8);                // lower-left
    putFrameChar(edge, EDGE_BYTES - 2, frame + 10);  // lower-right
    consoleMoveTo(8, 1);
    showFrame(edge, strlen(edge), own);
    consoleMoveTo(21, 1);
    showFrame(edge, strlen(edge), own);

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

// The field part of a monitor line is written in whole blocks of 16 bytes
// where SSE2 is there: the text in TEXT_BLOCKS bytes, and as many blanks
// behind it, which may reach that far past the end of the line.
static constexpr int TEXT_BLOCKS = (TEXT_SHOWN + 15) / 16 * 16;

// The parts of an item's monitor line that stay the same from one input line
// to the next, built once for a run by prepareMonitor: the cursor move and the
// item part cut or padded to ITEM_PART for a line with a field, and the whole
// line without one.
struct MonitorHead {
    int16_t field;   // the field the order letter names; NO_FIELD for "$"
    size_t lineLen;  // bytes of the move and the whole line, with a field or without
    // The move and the item part, then room for the rest of the line and the
    // blocks written past its end.
    char withField[MOVE_ROOM + LINE_ROOM + TEXT_BLOCKS];
    char noField[MOVE_ROOM + LINE_ROOM];    // the move and the whole line
};

static constexpr int16_t NO_FIELD = -1;
static MonitorHead monitorHeads[ITEM_MAX];
static int16_t monitorItems;     // items whose heads prepareMonitor built
static bool monitorOnTerminal;   // the heads were built for a terminal

// Builds the head of item k from its values in ConvDef. Control bytes in the
// item part are blanked (on a terminal it shows as every text that comes
// from a file does, shownDataByte): the line must redraw its row by itself.
static void buildMonitorHead(int16_t k)
{
    const char sq = ConvDef.Item.sq[k];
    const char source = ConvDef.Item.source[k];  // a count's or a total's mark
    MonitorHead& h = monitorHeads[k];
    h.field = NO_FIELD;
    if (sq != '$' && source == 0) {
        assert(sq >= 'a' && sq <= 'z');
        h.field = static_cast<int16_t>(sq - 'a');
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
    line[len++] = sq;
    line[len++] = ':';
    len += putNumber(line + len, ConvDef.Item.skp[k], 3);
    line[len++] = ' ';
    len += putNumber(line + len, ConvDef.Item.len[k], 3);
    line[len++] = ' ';
    size_t formLen = strnlen(ConvDef.Item.form[k], FORM_MAX);
    memcpy(line + len, ConvDef.Item.form[k], formLen);
    len += static_cast<int>(formLen);
    memset(line + len, ' ', static_cast<size_t>(MONITOR_WIDTH - len));

    const bool terminal = monitorOnTerminal;
    auto blanked = [terminal](char c) {
        if (terminal)
            return shownDataByte(c);
        return static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    };

    // With a field: the item part cut or padded to ITEM_PART columns.
    memcpy(h.withField, move, static_cast<size_t>(n));
    for (int i = 0; i < ITEM_PART; i++)
        h.withField[n + i] = blanked(line[i]);

    // Without a field: a blank for the order letter (a count or a total
    // shows its mark there), and the whole line.
    line[1] = source != 0 ? source : ' ';
    memcpy(h.noField, move, static_cast<size_t>(n));
    for (int i = 0; i < MONITOR_WIDTH; i++)
        h.noField[n + i] = blanked(line[i]);
    h.lineLen = static_cast<size_t>(n + MONITOR_WIDTH);
}

// The length column of a line with a field, "%3d \"", for every length a
// field can have, in entries of 8 bytes that are moved whole: the text
// written behind the column covers the last three.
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
static constexpr int LENGTH_COLUMN = 5;

// The length, the text and the quotes end by offset 75: the line is always
// MONITOR_WIDTH long.
static_assert(ITEM_PART + LENGTH_COLUMN + TEXT_SHOWN + 1 <= MONITOR_WIDTH);

// Writes the field text that the monitor shows, the closing quote and blanks
// up to rowEnd, the text from text on, and returns the bytes of text shown.
// The text shown is the field's text (length bytes at from) up to TEXT_SHOWN
// bytes, without a double-byte character cut in two at that end, and up to
// its first zero byte.
static int putFieldText(char* text, char* rowEnd, const char* from, int length)
{
    int shown = length < TEXT_SHOWN ? length : TEXT_SHOWN;
    memcpy(text, from, static_cast<size_t>(shown));
    if (length > TEXT_SHOWN)
        shown = wholeBytes(text, shown);
    if (const void* z = memchr(text, '\0', static_cast<size_t>(shown)))
        shown = static_cast<int>(static_cast<const char*>(z) - text);
    char* const end = text + shown;
    *end = '"';
    memset(end + 1, ' ', static_cast<size_t>(rowEnd - end - 1));
    return shown;
}

#if defined(__SSE2__)
// putFieldText in whole blocks: the TEXT_BLOCKS bytes from from on, which
// must lie in the store, then TEXT_BLOCKS blanks from the end of the text
// shown on, which may reach that far past the end of the line. Writes the
// same line.
static int putFieldTextInBlocks(char* text, const char* from, int length)
{
    static_assert(TEXT_BLOCKS == 48, "the text is moved in three blocks");
    const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
    const __m128i t2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 32));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text), t0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text + 16), t1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text + 32), t2);
    int shown = length < TEXT_SHOWN ? length : TEXT_SHOWN;
    if (length > TEXT_SHOWN)
        shown = wholeBytes(text, shown);
    const __m128i zero = _mm_setzero_si128();
    uint64_t zeros = static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(t0, zero))) |
                     static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(t1, zero))) << 16 |
                     static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(t2, zero))) << 32;
    zeros &= (uint64_t{1} << shown) - 1;
    if (zeros != 0)
        shown = std::countr_zero(zeros);
    char* const end = text + shown;
    const __m128i blanks = _mm_set1_epi8(' ');
    _mm_storeu_si128(reinterpret_cast<__m128i*>(end), blanks);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(end + 16), blanks);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(end + 32), blanks);
    *end = '"';
    return shown;
}
#endif

// Sends the line of item k in h whose field text (shown bytes at text) is in
// place. On a terminal the text shows as data does (its control bytes as
// blanks), so the line redraws its row by itself and may wait for the next
// drawing; elsewhere the bytes go out as they are.
static void sendMonitorLine(int16_t k, MonitorHead& h, char* text, int shown)
{
    if (monitorOnTerminal)
        makeDataShowable(text, static_cast<size_t>(shown));
    consoleDefer(MONITOR_ROW + k, h.withField, h.lineLen);
}

// The length column of the line of item k in h, for a field of length bytes;
// returns where the text goes.
static char* putLengthColumn(MonitorHead& h, int length)
{
    assert(length >= 0 && length <= FIELD_TEXT_MAX);
    char* const column = h.withField + h.lineLen - MONITOR_WIDTH + ITEM_PART;
    memcpy(column, LENGTH_COLUMNS.text[length], sizeof LENGTH_COLUMNS.text[0]);
    return column + LENGTH_COLUMN;
}

// The line of item k in h with field e of the bank's store, byte by byte.
// Kept out of showMonitorLine, which needs no stack frame: 14 fewer instructions a monitor line.
__attribute__((noinline)) static void showFieldByBytes(int16_t k, MonitorHead& h,
                                                       const FieldEntry& e, const char* store)
{
    char* const text = putLengthColumn(h, e.length);
    const int shown =
        putFieldText(text, h.withField + h.lineLen, store + e.start, e.length);
    sendMonitorLine(k, h, text, shown);
}

// Writes the monitor line of item k from its head h and the field entries and
// texts of the line shown (table, store): the item part, the field's length,
// the text in quotes, blanks to MONITOR_WIDTH.
static void showMonitorLine(int16_t k, MonitorHead& h, const FieldEntry* table,
                            const char* store)
{
    if (h.field == NO_FIELD || table[h.field].start == NOT_SET) {
        consoleDefer(MONITOR_ROW + k, h.noField, h.lineLen);
        return;
    }
    const FieldEntry& e = table[h.field];
#if defined(__SSE2__)
    if (e.start + TEXT_BLOCKS <= FIELD_STORE_SIZE && !monitorOnTerminal) {
        char* const text = putLengthColumn(h, e.length);
        putFieldTextInBlocks(text, store + e.start, e.length);
        consoleDefer(MONITOR_ROW + k, h.withField, h.lineLen);
        return;
    }
#endif
    showFieldByBytes(k, h, e, store);
}

void showItemMonitor(int16_t k)
{
    assert(k >= 0 && k < ITEM_MAX);
    if (k >= ConvDef.itemCount)
        return;
    assert(k < monitorItems);  // prepareMonitor has built the head
    showMonitorLine(k, monitorHeads[static_cast<size_t>(k)], shownTable, shownStore);
}

void prepareMonitor()
{
    monitorItems = ConvDef.itemCount < ITEM_MAX ? ConvDef.itemCount : int16_t{ITEM_MAX};
    monitorOnTerminal = consoleOnTerminal();
    for (int16_t k = 0; k < monitorItems; k++)
        buildMonitorHead(k);
}

void resetScreen()
{
    monitorItems = 0;
    monitorOnTerminal = false;
}
