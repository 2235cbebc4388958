// The console: a buffer in front of standard output, and on a terminal the
// translation and the rows drawn at a bounded rate.
#include "platform/console.h"

#include <langinfo.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/terminal.h"

// Large enough that a conversion writes to the console in a few big blocks;
// small enough to stay out of the memory figure.
static constexpr size_t CONSOLE_BUF = 1 << 16;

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

static char outBuf[CONSOLE_BUF];
static size_t outFill;
static int outFd = 1;
static bool outBroken;  // the reader went away; later output is dropped

static bool translating;
static char translated[TRANSLATED_BUF];

static HeldRow heldRows[DEFER_ROWS];
static int heldCount;       // rows with bytes held
static uint64_t heldOrder;  // order of the newest held bytes
static int64_t drawGap;     // nanoseconds between drawings; 0: nothing is held
static int64_t lastDraw;    // when the console was last sent out

static int64_t nowNs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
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

// Sends n console bytes on, translated when the console asks for it.
static void sendOut(const char* p, size_t n)
{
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

static void sendBuffer()
{
    sendOut(outBuf, outFill);
    outFill = 0;
}

static void append(const char* p, size_t n)
{
    if (n > CONSOLE_BUF - outFill) {
        sendBuffer();
        if (n > CONSOLE_BUF) {
            sendOut(p, n);  // too big for the buffer: straight on
            return;
        }
    }
    memcpy(outBuf + outFill, p, n);
    outFill += n;
}

// Appends the held rows to the buffer, oldest first, and holds nothing more.
static void drawHeldRows()
{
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
    if (drawGap != 0)
        lastDraw = nowNs();
}

void consoleWrite(const char* p, size_t n)
{
    // Mostly nothing is held and the bytes fit: they are only copied (with
    // outFill moved on first, the copy is the function's last step).
    if (heldCount == 0 && n <= CONSOLE_BUF - outFill) {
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
    if (nowNs() - lastDraw >= drawGap)
        consoleFlush();
}

void consoleDefer(int row, const char* p, size_t n)
{
    assert(row >= 0 && row < DEFER_ROWS);
    if (drawGap == 0 || n > ROW_ROOM)
        consoleWrite(p, n);
    else
        holdRow(row, p, n);
}

void consoleText(const char* s)
{
    consoleWrite(s, strlen(s));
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

void consoleMoveTo(int row, int col)
{
    consolePrintf("\x1b[%d;%dH", row, col);
}

void consoleColour(int colour)
{
    consolePrintf("\x1b[%dm", colour);
}

void consoleStart()
{
    if (isatty(outFd) != 1)
        return;
    setlocale(LC_CTYPE, "");
    bool utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    if (!utf8)
        setlocale(LC_CTYPE, "C");  // only the translation's column widths need it
    consoleSetTerminal(utf8, DRAWS_PER_SECOND);
}

void consoleSetTerminal(bool translate, int drawsPerSecond)
{
    consoleFlush();
    translating = translate;
    if (translate)
        startTranslation();
    drawGap = drawsPerSecond > 0 ? 1000000000 / drawsPerSecond : 0;
    lastDraw = nowNs();
}

void consoleSetFd(int fd)
{
    consoleFlush();
    outFd = fd;
    outBroken = false;
}

void resetConsole()
{
    outFill = 0;
    outFd = 1;
    outBroken = false;
    translating = false;
    for (HeldRow& r : heldRows)
        r.order = 0;
    heldCount = 0;
    heldOrder = 0;
    drawGap = 0;
    lastDraw = 0;
    resetTerminal();
}
