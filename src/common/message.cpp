// Error messages: the area headers and the one path that prints them.
#include "common/message.h"

#include <locale.h>
#include <string.h>

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/run_files.h"
#include "platform/console.h"

static const char* const HEADERS[] = {
    "\n\a【ＺＥＬＭ】",
    "\n\a【ＺＥＬＭ】\n",
    "\n\a【ＺＥＬＭ: 引数】",
    "\n\a【ＺＥＬＭ: 引数】\n",
    "\n\a【ＺＥＬＭ: 定義】",
    "\n\a【ＺＥＬＭ: 定義】\n",
    "\n\a【ＺＥＬＭ: 出力編集】",
    "\n\a【ＺＥＬＭ: 出力】",
};

static const char MSG_LOCATION[] = "\tＵ７'%s' の %lld 行目でっせ。\n";

// Every header begins with a line feed and a bell; a console for scripts
// gets the line feed alone.
static constexpr size_t BELL_AT = 1;

// Bytes of one conversion, "%" to its letter ("%-5d", "%lld").
static constexpr size_t CONV_MAX = 16;

void printHeader(MessageHeader head)
{
    const char* h = HEADERS[head];
    assert(h[0] == '\n' && h[BELL_AT] == '\a');
    if (consoleScripted()) {
        consoleWrite(h, BELL_AT);
        h += BELL_AT + 1;
    }
    consoleText(h);
}

// Prints the text that format gives with the arguments in ap. The format's
// own bytes and numbers go out as they are; a name, a line or a character
// goes out as data (consoleData). The bytes are those vsnprintf gives.
static void printArguments(const char* format, va_list ap)
{
    const char* p = format;
    while (*p != '\0') {
        const char* lit = p;
        while (*p != '\0' && *p != '%')
            p++;
        consoleWrite(lit, static_cast<size_t>(p - lit));
        if (*p == '\0')
            break;

        // One conversion: flags, width and precision as digits, a length, a letter.
        const char* conv = p++;
        while (*p != '\0' && strchr("-+ #0123456789.", *p) != nullptr)
            p++;
        int longs = 0;
        while (*p == 'l') {
            longs++;
            p++;
        }
        const char letter = *p;
        if (letter == '\0')
            break;
        p++;
        const size_t convLen = static_cast<size_t>(p - conv);
        if (letter == '%') {
            consoleWrite("%", 1);
        } else if (letter == 's' && convLen == 2) {
            const char* s = va_arg(ap, const char*);
            if (isGivenText(s))
                consoleAsGiven(s);  // a name from the command line
            else
                consoleDataText(s);  // a text of a file
        } else if (letter == 'c' && convLen == 2) {
            const char c = static_cast<char>(va_arg(ap, int));
            consoleData(&c, 1);
        } else if ((letter == 'd' || letter == 'i' || letter == 'X') && convLen + 2 < CONV_MAX) {
            // Taken at the width it was passed with, printed as a long long
            // (an unsigned one in hex) with the flags and width it was given.
            const bool hex = letter == 'X';
            long long v = 0;
            if (longs == 0 && hex)
                v = va_arg(ap, unsigned);
            if (longs == 0 && !hex)
                v = va_arg(ap, int);
            if (longs == 1 && hex)
                v = static_cast<long long>(va_arg(ap, unsigned long));
            if (longs == 1 && !hex)
                v = va_arg(ap, long);
            if (longs >= 2)
                v = va_arg(ap, long long);
            const size_t head = convLen - 1 - static_cast<size_t>(longs);  // "%", flags, width
            char one[CONV_MAX];
            memcpy(one, conv, head);
            memcpy(one + head, hex ? "llX" : "lld", 4);
            char number[32];
            const int n =
                hex ? snprintf(number, sizeof number, one, static_cast<unsigned long long>(v))
                    : snprintf(number, sizeof number, one, v);
            size_t len = n > 0 ? static_cast<size_t>(n) : 0;
            if (len >= sizeof number)
                len = sizeof number - 1;  // wider than any number we show
            consoleWrite(number, len);
        } else {
            // None of our formats holds any other conversion; the rest goes
            // out unexamined.
            assert(!"conversion not taken by printMessage");
            consoleVprintf(conv, ap);
            return;
        }
    }
}

// printArguments with the arguments behind format.
static void printFormat(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    printArguments(format, ap);
    va_end(ap);
}

void printLocation(int64_t lineNo)
{
    if (consoleScripted())
        printFormat(MSG_LOCATION, inName, static_cast<long long>(lineNo));
}

void printReason(int err, bool lineOpen)
{
    if (!consoleScripted() || err == 0)
        return;
    // The C locale's texts, whatever the environment says.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const char* text =
        cLocale != static_cast<locale_t>(nullptr) ? strerror_l(err, cLocale) : strerror(err);
    consoleText(lineOpen ? "\n\t(" : "\t(");
    consoleAsGiven(text);
    consoleText(")\n");
}

void printText(MessageHeader head, const char* text)
{
    printHeader(head);
    consoleText(text);
}

void printMessage(MessageHeader head, const char* format, ...)
{
    printHeader(head);
    va_list ap;
    va_start(ap, format);
    printArguments(format, ap);
    va_end(ap);
}
