// What a present-day terminal needs: our Shift-JIS console bytes as UTF-8,
// and the interrupt keys turned into a flag the run looks at.
#pragma once

#include <csignal>
#include <cstddef>

// Output bytes one input byte can give at most; translateBlock keeps this
// much room free.
inline constexpr size_t TRANSLATE_MAX = 16;

// Readies the Shift-JIS converter, which opens at the first double-byte
// character, and forgets any half sequence. The column widths of the
// characters come from the locale's character classes (LC_CTYPE): call it
// once they are set, or with takeLocale, which takes the user's along with
// the converter.
void startTranslation(bool takeLocale = false);

// Translates console bytes from *in up to end into out (room bytes): Shift-JIS
// text to UTF-8, every double-byte code still two columns wide (the PC-9801
// frame codes as box-drawing characters), the PC-9801 cursor switch
// "\x1b[>5h" / "\x1b[>5l" as "\x1b[?25l" / "\x1b[?25h", one U+FFFD per byte of
// a sequence that is no Shift-JIS. Other escape sequences and ASCII pass
// unchanged. A lead byte or the start of the cursor switch at the end waits
// for the next call. Stops when less than TRANSLATE_MAX bytes of room are
// left; advances *in and returns the bytes written.
size_t translateBlock(const char** in, const char* end, char* out, size_t room);

// Writes into out (TRANSLATE_MAX bytes of room) what the translation holds
// back, a lead byte as U+FFFD and the start of the cursor switch as it came,
// and forgets it, so that bytes sent on untranslated keep their place.
// Returns the bytes written.
size_t finishTranslation(char* out);

// Installs the handler for SIGINT, SIGTERM, SIGHUP and SIGQUIT (a signal
// ignored at start stays ignored). The handler only counts. SIGXFSZ is
// ignored, so that a write past the file-size limit fails as a write. SIGTSTP
// (Ctrl-Z) gets a handler as well: it gives the terminal set by
// setStopTerminal its cursor and colour back, then stops the process as the
// signal would; once continued, the process notes it for backFromStop.
void catchInterrupts();

// Sets the terminal that a stop on SIGTSTP restores: descriptor fd, which
// gets the cursor shown and colour 37, as the terminal's own cursor sequence
// when translated is true and as the PC-9801 one otherwise. An fd of -1: no
// terminal, nothing written, and no stop noted.
void setStopTerminal(int fd, bool translated);

// Whether the process has come back from a stop on SIGTSTP, with a terminal
// set, since the last call.
bool backFromStop();

// Interrupts seen so far: 0, 1, or 2 for two and more.
int interruptsSeen();

// Nonzero once an interrupt has come, and from a return from a stop (as
// backFromStop tells it) until the next backFromStop: a loop that looks for
// both on every turn reads this, and calls interruptsSeen and backFromStop
// only when it is set. The handlers set it; backFromStop and resetTerminal
// clear it.
extern volatile sig_atomic_t signalsPending;

// Forgets a half sequence, the interrupts and stops seen and the stop
// terminal (for tests).
void resetTerminal();
