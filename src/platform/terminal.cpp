// What a present-day terminal needs: the Shift-JIS translation and the
// interrupt flag.
#include "platform/terminal.h"

#include <iconv.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cwchar>

// The PC-9801 cursor switch, up to the letter that says hide or show.
static const char CURSOR_PREFIX[] = "\x1b[>5";
static constexpr int CURSOR_PREFIX_LEN = 4;
static const char CURSOR_HIDE[] = "\x1b[?25l";
static const char CURSOR_SHOW[] = "\x1b[?25h";

static constexpr uint16_t REPLACEMENT = 0xFFFD;
static constexpr uint16_t NO_CHAR = 0xFFFF;  // table mark: no character

// The PC-9801 frame codes 0x86 0xA2 on follow the order of the Unicode
// box-drawing block (0xA2 horizontal, 0xA4 vertical, 0xAE, 0xB2, 0xB6, 0xBA
// the corners), through the light and heavy lines up to 0x86 0xED.
static constexpr unsigned char FRAME_LEAD = 0x86;
static constexpr unsigned char FRAME_FIRST = 0xA2;
static constexpr unsigned char FRAME_LAST = 0xED;
static constexpr uint16_t BOX_BLOCK = 0x2500;

// A box-drawing character takes one column; the second column of its code
// carries on its right arm, so the frame stays closed: 'l' light line, 'h'
// heavy line, 'd' double line, 's' the dashed line itself, ' ' no right arm
// (a vertical line or a right-hand corner keeps its line in the first column).
static const char BOX_RIGHT_ARM[129] =
    "lh  ss  ss  lhlh"   // 2500-250F
    "    lhlh    lhll"   // 2510-251F
    "lhhh        llhh"   // 2520-252F
    "llhhllhhllhhllhh"   // 2530-253F
    "llllhlhhhlhhss  "   // 2540-254F
    "d dld   dld   dl"   // 2550-255F
    "d   dlddlddldl  "   // 2560-256F
    "l     l   h h l ";  // 2570-257F

// One double-byte code as it goes out: the character, then what fills its
// second column (0 when the character is two columns wide itself). A first
// of 0 means not looked up yet.
struct WideChar {
    uint16_t first;
    uint16_t second;
};

// Lead bytes 0x81-0x9F and 0xE0-0xFC (60), trail bytes 0x40-0xFC (189).
static WideChar pairTable[60][189];

static iconv_t sjisToUtf8 = reinterpret_cast<iconv_t>(-1);
// The converter is opened at the first pair it converts, so that a run that
// translates no double-byte character (a quiet run that ends well) maps none
// of its files; with it, where asked, the user's character classes, which
// give the column widths.
static bool converterWanted;
static bool localeWanted;
static unsigned char heldLead;  // a lead byte waiting for its trail byte
static int heldPrefix;          // bytes of CURSOR_PREFIX seen and held back

static volatile sig_atomic_t interrupts;

volatile sig_atomic_t signalsPending;

// What a stop on SIGTSTP writes, and where: the cursor shown and colour 37,
// in the PC-9801 form or in the form the translation gives a terminal.
static const char STOP_PLAIN[] = "\x1b[>5l\x1b[37m";
static const char STOP_TRANSLATED[] = "\x1b[?25h\x1b[37m";
static volatile sig_atomic_t stopFd = -1;
static volatile sig_atomic_t stopTranslated;
static volatile sig_atomic_t stopsBack;  // stops come back from, with a terminal set
static sig_atomic_t stopsTaken;          // of those, the ones backFromStop has told

static bool isLead(unsigned char b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

static bool isTrail(unsigned char b)
{
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

static char* putUtf8(char* p, uint16_t c)
{
    if (c < 0x80) {
        *p++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *p++ = static_cast<char>(0xC0 | (c >> 6));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *p++ = static_cast<char>(0xE0 | (c >> 12));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return p;
}

// The character the converter gives for lead and trail, or NO_CHAR.
static uint16_t convertPair(unsigned char lead, unsigned char trail)
{
    if (converterWanted) {
        converterWanted = false;
        if (localeWanted)
            setlocale(LC_CTYPE, "");
        sjisToUtf8 = iconv_open("UTF-8", "CP932");
    }
    if (sjisToUtf8 == reinterpret_cast<iconv_t>(-1))
        return NO_CHAR;
    char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    unsigned char out[8];
    char* ip = in;
    char* op = reinterpret_cast<char*>(out);
    size_t inLeft = 2;
    size_t outLeft = sizeof out;
    if (iconv(sjisToUtf8, &ip, &inLeft, &op, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) {
        iconv(sjisToUtf8, nullptr, nullptr, nullptr, nullptr);
        return NO_CHAR;
    }
    size_t n = sizeof out - outLeft;
    if (n == 1)
        return out[0];
    if (n == 2 && (out[0] & 0xE0) == 0xC0)
        return static_cast<uint16_t>(((out[0] & 0x1F) << 6) | (out[1] & 0x3F));
    if (n == 3 && (out[0] & 0xF0) == 0xE0)
        return static_cast<uint16_t>(((out[0] & 0x0F) << 12) | ((out[1] & 0x3F) << 6) |
                                     (out[2] & 0x3F));
    return NO_CHAR;  // beyond the 16-bit range: no Shift-JIS code maps there
}

static WideChar lookUpPair(unsigned char lead, unsigned char trail)
{
    uint16_t c = NO_CHAR;
    if (lead == FRAME_LEAD && trail >= FRAME_FIRST && trail <= FRAME_LAST)
        c = static_cast<uint16_t>(BOX_BLOCK + (trail - FRAME_FIRST));
    else
        c = convertPair(lead, trail);
    if (c == NO_CHAR)
        return {NO_CHAR, 0};
    int width = wcwidth(static_cast<wchar_t>(c));
    if (width == 2)
        return {c, 0};
    if (width < 0)
        return {NO_CHAR, 0};  // the locale cannot show it
    uint16_t second = ' ';
    if (c >= BOX_BLOCK && c < BOX_BLOCK + 0x80) {
        switch (BOX_RIGHT_ARM[c - BOX_BLOCK]) {
        case 'l':
            second = 0x2500;
            break;
        case 'h':
            second = 0x2501;
            break;
        case 'd':
            second = 0x2550;
            break;
        case 's':
            second = c;
            break;
        default:
            break;
        }
    }
    return {c, second};
}

static char* putPair(char* p, unsigned char lead, unsigned char trail)
{
    WideChar& w = pairTable[lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31][trail - 0x40];
    if (w.first == 0)
        w = lookUpPair(lead, trail);
    if (w.first == NO_CHAR) {
        p = putUtf8(p, REPLACEMENT);  // one mark per byte
        return putUtf8(p, REPLACEMENT);
    }
    p = putUtf8(p, w.first);
    if (w.second != 0)
        p = putUtf8(p, w.second);
    return p;
}

void startTranslation(bool takeLocale)
{
    if (sjisToUtf8 == reinterpret_cast<iconv_t>(-1)) {
        converterWanted = true;
        localeWanted = takeLocale;
    } else if (takeLocale) {
        setlocale(LC_CTYPE, "");
    }
    heldLead = 0;
    heldPrefix = 0;
}

size_t translateBlock(const char** in, const char* end, char* out, size_t room)
{
    const char* s = *in;
    char* p = out;
    char* stop = out + room - TRANSLATE_MAX;
    while (s < end && p <= stop) {
        unsigned char b = static_cast<unsigned char>(*s++);
        if (heldPrefix > 0) {
            if (heldPrefix < CURSOR_PREFIX_LEN &&
                b == static_cast<unsigned char>(CURSOR_PREFIX[heldPrefix])) {
                heldPrefix++;
                continue;
            }
            if (heldPrefix == CURSOR_PREFIX_LEN && (b == 'h' || b == 'l')) {
                const char* t = b == 'h' ? CURSOR_HIDE : CURSOR_SHOW;
                for (int i = 0; t[i] != '\0'; i++)
                    *p++ = t[i];
                heldPrefix = 0;
                continue;
            }
            // Some other sequence: what was held goes out as it came.
            for (int i = 0; i < heldPrefix; i++)
                *p++ = CURSOR_PREFIX[i];
            heldPrefix = 0;
        }
        if (heldLead != 0) {
            if (isTrail(b)) {
                p = putPair(p, heldLead, b);
                heldLead = 0;
                continue;
            }
            // A lead byte without its trail byte; b stands on its own.
            p = putUtf8(p, REPLACEMENT);
            heldLead = 0;
        }
        if (b == 0x1B)
            heldPrefix = 1;
        else if (b < 0x80)
            *p++ = static_cast<char>(b);
        else if (isLead(b))
            heldLead = b;
        else if (b >= 0xA1 && b <= 0xDF)
            p = putUtf8(p, static_cast<uint16_t>(0xFF61 + (b - 0xA1)));  // half-width katakana
        else
            p = putUtf8(p, REPLACEMENT);  // 0x80, 0xA0, 0xFD-0xFF
    }
    *in = s;
    return static_cast<size_t>(p - out);
}

size_t finishTranslation(char* out)
{
    char* p = out;
    for (int i = 0; i < heldPrefix; i++)
        *p++ = CURSOR_PREFIX[i];
    heldPrefix = 0;
    if (heldLead != 0)
        p = putUtf8(p, REPLACEMENT);
    heldLead = 0;
    return static_cast<size_t>(p - out);
}

static void onInterrupt(int)
{
    if (interrupts < 2)
        interrupts = interrupts + 1;
    signalsPending = 1;
}

static void onStop(int);

static void catchStop()
{
    struct sigaction sa = {};
    sa.sa_handler = onStop;
    sa.sa_flags = SA_RESTART;  // a read or write the stop cut short goes on
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTSTP, &sa, nullptr);
}

// Gives the terminal its cursor and colour back, then stops as SIGTSTP would:
// the signal is raised again with its default action, and it stops the
// process once unblocked. Continued (SIGCONT), the handler is set again and
// the stop noted; the run draws the screen again outside the handler. Only
// calls that are safe in a handler.
static void onStop(int)
{
    const int savedErrno = errno;
    const int fd = stopFd;
    if (fd >= 0) {
        const char* t = stopTranslated != 0 ? STOP_TRANSLATED : STOP_PLAIN;
        size_t n = stopTranslated != 0 ? sizeof STOP_TRANSLATED - 1 : sizeof STOP_PLAIN - 1;
        while (n > 0) {
            ssize_t w = write(fd, t, n);
            if (w <= 0)
                break;  // the terminal is gone or held up: stop all the same
            t += w;
            n -= static_cast<size_t>(w);
        }
    }
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGTSTP, &dfl, nullptr);
    raise(SIGTSTP);  // held back while the handler runs
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);  // the process stops here
    catchStop();
    if (fd >= 0) {
        stopsBack = stopsBack + 1;
        signalsPending = 1;  // after the count, so that backFromStop sees it
    }
    errno = savedErrno;
}

void setStopTerminal(int fd, bool translated)
{
    stopTranslated = translated ? 1 : 0;
    stopFd = fd;
}

bool backFromStop()
{
    // Cleared before the counts are read, so that a signal that comes in
    // between leaves it set; an interrupt keeps it set.
    signalsPending = 0;
    if (interrupts != 0)
        signalsPending = 1;
    const sig_atomic_t back = stopsBack;
    if (back == stopsTaken)
        return false;
    stopsTaken = back;
    return true;
}

void catchInterrupts()
{
    // No SA_RESTART: a console or output write that waits returns, so that
    // an interrupt can end it.
    struct sigaction sa = {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    for (int sig : signals) {
        struct sigaction old = {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;  // started in the background: stay as we were told
        sigaction(sig, &sa, nullptr);
    }
    // A file-size limit makes the write fail (EFBIG) instead of ending the
    // process: the failure is reported and the console restored.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
    struct sigaction old = {};
    if (sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
        catchStop();
}

int interruptsSeen()
{
    return interrupts;
}

void resetTerminal()
{
    heldLead = 0;
    heldPrefix = 0;
    interrupts = 0;
    stopFd = -1;
    stopsTaken = stopsBack;
    signalsPending = 0;
}
