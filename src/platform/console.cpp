// The console: a buffer in front of standard output.
#include "platform/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Large enough that a conversion writes to the console in a few big blocks;
// small enough to stay out of the memory figure.
static constexpr size_t CONSOLE_BUF = 1 << 16;

static char outBuf[CONSOLE_BUF];
static size_t outFill;
static int outFd = 1;
static bool outBroken;  // the reader went away; later output is dropped

void consoleFlush()
{
    size_t done = 0;
    while (done < outFill && !outBroken) {
        ssize_t n = write(outFd, outBuf + done, outFill - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            outBroken = true;
            break;
        }
        done += static_cast<size_t>(n);
    }
    outFill = 0;
}

void consoleWrite(const char* p, size_t n)
{
    if (n > CONSOLE_BUF - outFill) {
        consoleFlush();
        if (n > CONSOLE_BUF) {
            // Too big for the buffer: send it straight on.
            for (size_t done = 0; done < n && !outBroken;) {
                ssize_t w = write(outFd, p + done, n - done);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    outBroken = true;
                else
                    done += static_cast<size_t>(w);
            }
            return;
        }
    }
    memcpy(outBuf + outFill, p, n);
    outFill += n;
}

void consoleText(const char* s)
{
    consoleWrite(s, strlen(s));
}

void consolePrintf(const char* format, ...)
{
    char text[2048];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (n < 0)
        return;
    if (static_cast<size_t>(n) >= sizeof text)
        n = sizeof text - 1;  // no message of ours comes near this
    consoleWrite(text, static_cast<size_t>(n));
}

void consoleMoveTo(int row, int col)
{
    consolePrintf("\x1b[%d;%dH", row, col);
}

void consoleColour(int colour)
{
    consolePrintf("\x1b[%dm", colour);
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
}
