// The console: standard output through a buffer written out in blocks (by a
// writer thread of its own when it is a regular file), and on a terminal the
// translation, data shown without control bytes and rows drawn at a bounded
// rate, built only when drawn where their owner lets the console build them.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Screen rows whose bytes consoleDefer may hold back: rows 1 to 24, and row 0
// for the counter that stands at the saved cursor position.
inline constexpr int DEFER_ROWS = 25;

// How often a terminal is shown the rows that are redrawn for every line.
inline constexpr int DRAWS_PER_SECOND = 30;

// Appends n bytes to the console buffer; a full buffer goes out first. Errors
// of the console (a closed pipe, a full disk behind a redirection) are
// ignored: console output never stops a conversion.
void consoleWrite(const char* p, size_t n);

// Appends the zero-terminated text s.
void consoleText(const char* s);

// Appends the text that the format gives. The format is always one of our own
// constants; data goes in only as arguments.
void consolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same with the arguments as a va_list.
void consoleVprintf(const char* format, va_list ap) __attribute__((format(printf, 1, 0)));

// Whether byte b is a control byte: below 0x20, or 0x7F.
inline bool isControlByte(unsigned char b)
{
    return b < 0x20 || b == 0x7F;
}

// Appends n bytes of data: a name, a line or a text that came from a file or
// the command line. On a terminal each control byte among them goes out as a
// blank, so that nothing in the data moves the cursor or starts an escape
// sequence of its own, and where the terminal's character set would take
// bytes from 0x80 on for control codes (consoleMarkHighData), each of those
// goes out as '?'; elsewhere every byte goes out as it is.
void consoleData(const char* p, size_t n);

// The same for the zero-terminated data s.
void consoleDataText(const char* s);

// The byte that a terminal shows for the data byte c: a blank for a control
// byte, '?' for a byte from 0x80 on where consoleMarkHighData is set, else c.
char shownDataByte(char c);

// Turns each of the n bytes of data at p, in place, into shownDataByte of it.
void makeDataShowable(char* p, size_t n);

// Whether the console is a terminal (see consoleSetTerminal), where data
// shows its control bytes as blanks.
bool consoleOnTerminal();

// Appends the zero-terminated data s that is in the locale's encoding
// already: a name from the command line, a system's error text. It goes out
// as consoleData sends it, except on a console for scripts that translates:
// there it skips the translation.
void consoleAsGiven(const char* s);

// Whether data bytes from 0x80 on can reach a terminal whose locale's
// character set is codeset (as nl_langinfo(CODESET) names it) as they are:
// only UTF-8 (which the console translates into) and Shift-JIS (which the
// terminal decodes itself) take them as characters. Case does not count.
bool codesetTakesHighBytes(const char* codeset);

// Sets whether data shows each byte from 0x80 on as '?' on a terminal:
// consoleStart sets it for a terminal whose character set takes no such
// bytes (codesetTakesHighBytes), where some of them (0x9B, 0x9D) would act
// as control codes; so does consoleForScripts. The program's own texts are
// never changed. Tests set it too.
void consoleMarkHighData(bool mark);

// Moves the cursor to row and column, both from 1. Nothing on a console for
// scripts.
void consoleMoveTo(int row, int col);

// Sets the colour (32 green, 33 yellow, 34 blue, 36 cyan, 37 white). Nothing
// on a console for scripts.
void consoleColour(int colour);

// Writes the n bytes that redraw screen row row (0 to DEFER_ROWS - 1). The
// bytes must redraw their part of the row whole and by themselves: they begin
// with their own cursor move, hold no control byte that moves the cursor
// elsewhere, and leave the colour as they found it. On a terminal only the
// newest bytes of each row are kept, and they go out, in the order in which
// they came, once 1/DRAWS_PER_SECOND s has passed since the last drawing,
// before any other console output, and at consoleFlush; the screen ends up as
// if every line had been drawn. Elsewhere they go out like consoleWrite.
void consoleDefer(int row, const char* p, size_t n);

// Whether rows given to consoleDefer are held back for the next drawing (a
// terminal): there, rows redrawn for every line are best built only when they
// are drawn (consoleSetRowBuilder).
bool consoleDrawsLater();

// Sets the function that builds the rows redrawn for every line, for a
// console that draws later: instead of building them for every line, their
// owner calls consoleRowsChanged, and build is called to hand them to
// consoleDefer just before a drawing: when one is due, before any other
// console output, and at consoleFlush. Rows still to build for the builder
// before are drawn first. nullptr: no builder.
void consoleSetRowBuilder(void (*build)());

// Notes that the builder's rows have changed: they are built before the next
// drawing or any other output.
void consoleRowsChanged();

// Draws the console when a drawing is due. Costs a reading of the coarse
// clock (no system call) when none is.
void consoleDrawIfDue();

// Sends everything buffered to standard output, held rows first. On a
// translated console a lead byte or an escape sequence cut off at the end
// waits for the bytes that complete it.
void consoleFlush();

// At program start: when standard output is a terminal, rows that consoleDefer
// gets are drawn at most DRAWS_PER_SECOND times a second; when the locale's
// character set is also UTF-8, every byte is translated on its way out
// (Shift-JIS and the PC-9801 frame and cursor codes; see platform/terminal.h),
// and when it is neither UTF-8 nor Shift-JIS, data shows its bytes from 0x80
// on as '?' (consoleMarkHighData). Anywhere else the bytes go out unchanged
// and unthrottled.
void consoleStart();

// Sends console output to descriptor fd from now on and judges it as
// consoleStart judges standard output. Flushes first.
void consoleStartOn(int fd);

// Makes the console one for scripts on descriptor fd (flushed first): no
// escape bytes from consoleMoveTo and consoleColour, no rows held back, no
// stop terminal. When the character set of the locale (LC_ALL from the
// environment) is UTF-8, every byte is translated as on a UTF-8 terminal,
// whether fd is a terminal or not, except those of consoleAsGiven; otherwise
// the bytes go out unchanged. When fd is a terminal, data shows its control
// bytes as blanks, and its bytes from 0x80 on as '?' where consoleStart would
// mark them.
void consoleForScripts(int fd);

// Whether the console is one for scripts (consoleForScripts).
bool consoleScripted();

// Sets the terminal treatment of the current output: translate sends every
// byte through the translation; drawsPerSecond above 0 lets consoleDefer hold
// rows back, 0 writes them at once. Either makes the console a terminal:
// data shows its control bytes as blanks, and a stop on Ctrl-Z first gives
// the terminal its cursor and colour back. consoleStart uses it, and so do
// tests.
void consoleSetTerminal(bool translate, int drawsPerSecond);

// Sends console output to fd from now on (tests use a file). Flushes first.
void consoleSetFd(int fd);

// The descriptor console output goes to.
int consoleFd();

// Restores the start values: empty buffer, output to file descriptor 1,
// untranslated and unthrottled, no data marked, nothing held, not for
// scripts.
void resetConsole();
