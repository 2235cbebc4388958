// The console: a buffer in front of standard output, and on a terminal the
// translation and the rows drawn at a bounded rate.
#include "platform/console.h"

#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/console_writer.h"
#include "platform/terminal.h"

// Large enough that a conversion writes to the console in a few big blocks;
// small enough to stay out of the memory figure. A console that is a regular
// file fills CONSOLE_BLOCKS buffers of CONSOLE_BUF in turn, each handed to
// the writer thread when full: the page cache takes big writes for much less
// than small ones, and a buffer is filled again only after the writer has
// moved on through the others, which keeps the two sides from waiting for
// each other's caches (measured: four of 256 KiB beat two of 512 KiB).
// Anywhere else a block is CONSOLE_BLOCK, the first part of the first buffer.
static constexpr size_t CONSOLE_BUF = 1 << 18;
static constexpr size_t CONSOLE_BLOCK = 1 << 16;

// Translated bytes are written out in blocks of this size.
static constexpr size_t TRANSLATED_BUF = 1 << 14;

// Bytes one held row may have: a cursor move and a monitor or progress line
// take less than 100.
static constexpr size_t ROW_ROOM = 128;

struct HeldRow {
    char bytes[ROW_ROOM];
    size_t n;
    uint64_t order;  // when the bytes came; 0: nothing held
};

// While full buffers are written out (see Writer below), the next is filled.
static char outBufs[CONSOLE_BLOCKS][CONSOLE_BUF];
static int outBlock;  // the buffer being filled
static char* outBuf = outBufs[0];
static size_t outFill;
static size_t outCap = CONSOLE_BLOCK;  // bytes of a block
static int outFd = 1;
static bool outBroken;  // the reader went away; later output is dropped

static bool translating;
static char translated[TRANSLATED_BUF];
static bool onTerminal;  // data shows its control bytes as blanks
static bool marksHigh;   // on a terminal, data shows its bytes from 0x80 on as '?'
static bool scripted;    // a console for scripts: no escape bytes
static bool codesetPending;  // a console for scripts on a file or a pipe, its character
                             // set not yet taken

// Data is blanked on its way into the buffer in pieces of this size.
static constexpr size_t DATA_PIECE = 256;

static HeldRow heldRows[DEFER_ROWS];
static int heldCount;       // rows with bytes held, and 1 for rows still to build
static uint64_t heldOrder;  // order of the newest held bytes
static int64_t drawGap;     // nanoseconds between drawings; 0: nothing is held
static int64_t lastDraw;    // when the console was last sent out
static void (*rowBuilder)();  // builds the rows that consoleRowsChanged marked
static bool rowsToBuild;      // rows changed since rowBuilder last ran
static bool buildingRows;     // rowBuilder is running: rows are only held
static size_t rowCap = CONSOLE_BLOCK;  // outCap where rows are not held back, else 0

// Sets rowCap after a change of outCap or drawGap.
static void noteRowCap()
{
    rowCap = drawGap == 0 ? outCap : 0;
}

// The time in nanoseconds, as exact as a drawing interval needs: the coarse
// clock is read without a system call and for a fraction of the fine one's
// cost, as it is read for every line.
static int64_t nowNs()
{
    timespec t;
#if defined(CLOCK_MONOTONIC_COARSE)
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
#else
    clock_gettime(CLOCK_MONOTONIC, &t);
#endif
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Writes n bytes to the console file. A second interrupt gives up a write
// that the terminal holds up, so the program can still end.
static void writeOut(const char* p, size_t n)
{
    for (size_t done = 0; done < n && !outBroken;) {
        ssize_t w = write(outFd, p + done, n - done);
        if (w < 0 && errno == EINTR) {
            if (interruptsSeen() >= 2)
                outBroken = true;
            continue;
        }
        if (w <= 0)
            outBroken = true;
        else
            done += static_cast<size_t>(w);
    }
}

static void takeScriptCodeset();

// Sends n console bytes on, translated when the console asks for it.
static void sendOut(const char* p, size_t n)
{
    if (codesetPending && n > 0)
        takeScriptCodeset();
    if (!translating) {
        writeOut(p, n);
        return;
    }
    const char* end = p + n;
    while (p < end) {
        size_t m = translateBlock(&p, end, translated, sizeof translated);
        writeOut(translated, m);
    }
}

// Standard output that is a regular file is written by the writer thread
// (console_writer.cpp): full buffers are handed over in turn.
static bool handingOver;  // console blocks go to the writer thread

// The writer thread's write of buffer b, n bytes of it.
static void writeBlock(int b, size_t n)
{
    writeOut(outBufs[b], n);
}

// Waits until at most most buffers wait to be written.
static void waitWritten(int most = 0)
{
    if (handingOver)
        waitBlocksWritten(most);
}

static void sendBuffer()
{
    if (!handingOver) {
        sendOut(outBuf, outFill);
        outFill = 0;
        return;
    }
    if (outFill == 0)
        return;
    handOverBlock(outBlock, outFill);
    // The buffers are handed over in turn: the next one is free once no more
    // than the others wait.
    waitWritten(CONSOLE_BLOCKS - 1);
    outBlock = (outBlock + 1) % CONSOLE_BLOCKS;
    outBuf = outBufs[outBlock];
    outFill = 0;
}

static void append(const char* p, size_t n)
{
    if (n > outCap - outFill) {
        sendBuffer();
        if (n > outCap) {
            waitWritten();
            sendOut(p, n);  // too big for the buffer: straight on
            return;
        }
    }
    memcpy(outBuf + outFill, p, n);
    outFill += n;
}

// Appends the held rows to the buffer, oldest first, and holds nothing more;
// rows still to build are built first.
static void drawHeldRows()
{
    if (rowsToBuild && !buildingRows) {
        rowsToBuild = false;
        heldCount--;
        buildingRows = true;
        rowBuilder();
        buildingRows = false;
    }
    while (heldCount > 0) {
        HeldRow* oldest = nullptr;
        for (HeldRow& r : heldRows)
            if (r.order != 0 && (oldest == nullptr || r.order < oldest->order))
                oldest = &r;
        append(oldest->bytes, oldest->n);
        oldest->order = 0;
        heldCount--;
    }
}

void consoleFlush()
{
    drawHeldRows();
    sendBuffer();
    waitWritten();
    if (drawGap != 0)
        lastDraw = nowNs();
}

void consoleWrite(const char* p, size_t n)
{
    // Mostly nothing is held and the bytes fit: they are only copied (with
    // outFill moved on first, the copy is the function's last step).
    if (heldCount == 0 && n <= outCap - outFill) {
        char* d = outBuf + outFill;
        outFill += n;
        memcpy(d, p, n);
        return;
    }
    if (heldCount != 0)
        drawHeldRows();  // the screen is brought up to date before anything else
    append(p, n);
}

// Holds the n bytes (at most ROW_ROOM) that redraw row, in place of any held
// for it before, and sends the console out when a drawing is due. Kept out
// of consoleDefer, which then hands other bytes on without a stack frame.
__attribute__((noinline)) static void holdRow(int row, const char* p, size_t n)
{
    HeldRow& r = heldRows[row];
    if (r.order == 0)
        heldCount++;
    memcpy(r.bytes, p, n);
    r.n = n;
    r.order = ++heldOrder;
    if (!buildingRows && nowNs() - lastDraw >= drawGap)
        consoleFlush();
}

// Copies the n bytes at p to d, 32 <= n <= ROW_ROOM, as two blocks of fixed
// size that overlap in the middle: the first 32 or 64 bytes and the last 32,
// or 64 of each above 96. Equals memcpy(d, p, n).
static void copyRow(char* d, const char* p, size_t n)
{
    static_assert(ROW_ROOM == 128, "two blocks of 64 cover a row");
    if (n <= 64) {
        memcpy(d, p, 32);
        memcpy(d + n - 32, p + n - 32, 32);
    } else if (n <= 96) {
        memcpy(d, p, 64);
        memcpy(d + n - 32, p + n - 32, 32);
    } else {
        memcpy(d, p, 64);
        memcpy(d + n - 64, p + n - 64, 64);
    }
}

// consoleDefer for bytes that are held or do not fit.
// Kept out of it, which then needs no stack frame: 3 fewer instructions a row (callgrind).
__attribute__((noinline)) static void deferOtherwise(int row, const char* p, size_t n)
{
    if (drawGap != 0 && n <= ROW_ROOM)
        holdRow(row, p, n);
    else
        consoleWrite(p, n);
}

void consoleDefer(int row, const char* p, size_t n)
{
    assert(row >= 0 && row < DEFER_ROWS);
    // Rows go out for every line: where none are held back, one that fits is
    // copied in place by copyRow. Nothing is held there.
    // copyRow, not memcpy: 11 fewer instructions a counter line, 16 a monitor row (callgrind).
    if (n - 32 <= ROW_ROOM - 32 && outFill + n <= rowCap) {
        assert(heldCount == 0);
        char* const d = outBuf + outFill;
        outFill += n;
        copyRow(d, p, n);
        return;
    }
    deferOtherwise(row, p, n);
}

bool consoleDrawsLater()
{
    return drawGap != 0;
}

void consoleSetRowBuilder(void (*build)())
{
    if (rowsToBuild)
        drawHeldRows();  // the rows of the builder before go out first
    rowBuilder = build;
}

void consoleRowsChanged()
{
    assert(rowBuilder != nullptr && drawGap != 0);
    if (!rowsToBuild) {
        rowsToBuild = true;
        heldCount++;  // so that any other output draws the rows first
    }
}

void consoleDrawIfDue()
{
    if (nowNs() - lastDraw >= drawGap)
        consoleFlush();
}

void consoleText(const char* s)
{
    consoleWrite(s, strlen(s));
}

char shownDataByte(char c)
{
    const auto b = static_cast<unsigned char>(c);
    if (isControlByte(b))
        return ' ';
    if (marksHigh && b >= 0x80)
        return '?';
    return c;
}

void makeDataShowable(char* p, size_t n)
{
    for (size_t i = 0; i < n; i++)
        p[i] = shownDataByte(p[i]);
}

void consoleData(const char* p, size_t n)
{
    if (!onTerminal) {
        consoleWrite(p, n);
        return;
    }
    // A trail byte of Shift-JIS is never below 0x40, so blanking byte by byte
    // leaves every double-byte character whole, and a lead byte before a
    // control byte stands before the blank. Marked, a double-byte character
    // shows as two '?', one for each column.
    char piece[DATA_PIECE];
    while (n > 0) {
        size_t m = n < sizeof piece ? n : sizeof piece;
        memcpy(piece, p, m);
        makeDataShowable(piece, m);
        consoleWrite(piece, m);
        p += m;
        n -= m;
    }
}

void consoleDataText(const char* s)
{
    consoleData(s, strlen(s));
}

bool consoleOnTerminal()
{
    return onTerminal;
}

// Whether a equals the upper-case name b, ASCII letters of a in either case.
static bool sameName(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; a++, b++) {
        const char c = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 'a' + 'A') : *a;
        if (c != *b)
            return false;
    }
    return *a == *b;
}

bool codesetTakesHighBytes(const char* codeset)
{
    static const char* const TAKEN[] = {"UTF-8", "SHIFT_JIS", "SJIS", "CP932", "WINDOWS-31J"};
    for (const char* name : TAKEN)
        if (sameName(codeset, name))
            return true;
    return false;
}

void consoleMarkHighData(bool mark)
{
    marksHigh = mark;
}

void consoleVprintf(const char* format, va_list ap)
{
    char text[2048];
    int n = vsnprintf(text, sizeof text, format, ap);
    if (n < 0)
        return;
    if (static_cast<size_t>(n) >= sizeof text)
        n = sizeof text - 1;  // a line shown in a message is below 1,000 bytes
    consoleWrite(text, static_cast<size_t>(n));
}

void consolePrintf(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    consoleVprintf(format, ap);
    va_end(ap);
}

void consoleAsGiven(const char* s)
{
    if (codesetPending)
        takeScriptCodeset();
    if (!scripted || !translating) {
        consoleDataText(s);
        return;
    }
    // What is buffered goes out translated first, then these bytes as they
    // are, their control bytes blanked on a terminal.
    consoleFlush();
    writeOut(translated, finishTranslation(translated));
    char piece[DATA_PIECE];
    for (size_t n = strlen(s); n > 0;) {
        size_t m = n < sizeof piece ? n : sizeof piece;
        memcpy(piece, s, m);
        if (onTerminal)
            makeDataShowable(piece, m);
        writeOut(piece, m);
        s += m;
        n -= m;
    }
}

void consoleMoveTo(int row, int col)
{
    if (scripted)
        return;
    consolePrintf("\x1b[%d;%dH", row, col);
}

void consoleColour(int colour)
{
    if (scripted)
        return;
    consolePrintf("\x1b[%dm", colour);
}

// Forgets what the console's file was taken for: no translation, no
// terminal, not a console for scripts.
static void forgetFileKind()
{
    translating = false;
    codesetPending = false;
    onTerminal = false;
    marksHigh = false;
    scripted = false;
}

// Flushes the console and drops the treatment of its file: untranslated,
// unthrottled, no writer thread, no stop terminal.
static void dropTreatment()
{
    consoleFlush();
    handingOver = false;
    outCap = CONSOLE_BLOCK;
    forgetFileKind();
    drawGap = 0;
    noteRowCap();
    setStopTerminal(-1, false);
}

void consoleStartOn(int fd)
{
    dropTreatment();
    outFd = fd;
    outBroken = false;
    consoleStart();
}

// Takes the user's character set for a console for scripts: UTF-8 is
// translated into, and on a terminal whose set takes no high bytes, data
// shows them marked.
static void takeScriptCodeset()
{
    codesetPending = false;
    setlocale(LC_ALL, "");
    const char* codeset = nl_langinfo(CODESET);
    const bool utf8 = strcmp(codeset, "UTF-8") == 0;
    const bool marks = !codesetTakesHighBytes(codeset);
    setlocale(LC_ALL, "C");
    if (utf8) {
        translating = true;
        startTranslation(true);  // the user's character classes for the column widths
    }
    marksHigh = onTerminal && marks;
}

void consoleForScripts(int fd)
{
    dropTreatment();
    outFd = fd;
    outBroken = false;
    scripted = true;
    onTerminal = isatty(fd) == 1;
    // On a file or a pipe the character set only decides the translation,
    // which the first bytes sent out take up: a run that ends well reads no
    // locale at all.
    if (onTerminal)
        takeScriptCodeset();
    else
        codesetPending = true;
}

bool consoleScripted()
{
    return scripted;
}

void consoleStart()
{
    if (isatty(outFd) != 1) {
        struct stat st;
        if (fstat(outFd, &st) == 0 && S_ISREG(st.st_mode)) {
            consoleFlush();
            handingOver = startBlockWriter(writeBlock);
            outCap = handingOver ? CONSOLE_BUF : CONSOLE_BLOCK;
            noteRowCap();
        }
        return;
    }
    setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    bool utf8 = strcmp(codeset, "UTF-8") == 0;
    bool marks = !codesetTakesHighBytes(codeset);
    if (!utf8)
        setlocale(LC_CTYPE, "C");  // only the translation's column widths need it
    consoleSetTerminal(utf8, DRAWS_PER_SECOND);
    consoleMarkHighData(marks);
}

void consoleSetTerminal(bool translate, int drawsPerSecond)
{
    consoleFlush();
    if (translate || drawsPerSecond > 0) {
        handingOver = false;  // a terminal's bytes are written as they come
        outCap = CONSOLE_BLOCK;
    }
    translating = translate;
    if (translate)
        startTranslation();
    drawGap = drawsPerSecond > 0 ? 1000000000 / drawsPerSecond : 0;
    noteRowCap();
    lastDraw = nowNs();
    onTerminal = translate || drawsPerSecond > 0;
    setStopTerminal(onTerminal ? outFd : -1, translate);
}

void consoleSetFd(int fd)
{
    consoleFlush();
    outFd = fd;
    outBroken = false;
    if (onTerminal)
        setStopTerminal(outFd, translating);
}

int consoleFd()
{
    return outFd;
}

void resetConsole()
{
    waitWritten();
    handingOver = false;
    // The writer takes the buffers in the order they are filled: both sides
    // start again from the first.
    restartBlocks();
    outBlock = 0;
    outBuf = outBufs[0];
    outFill = 0;
    outCap = CONSOLE_BLOCK;
    outFd = 1;
    outBroken = false;
    forgetFileKind();
    for (HeldRow& r : heldRows)
        r.order = 0;
    heldCount = 0;
    rowBuilder = nullptr;
    rowsToBuild = false;
    buildingRows = false;
    heldOrder = 0;
    drawGap = 0;
    noteRowCap();
    lastDraw = 0;
    resetTerminal();
}
