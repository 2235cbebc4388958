// F-formats: the grammar of an item's format text.
#include "def/f_format.h"

#include <cassert>
#include <cstring>

// A width or precision is counted no higher than this: any width that large
// already makes the text longer than a whole record.
static constexpr int WIDTH_CAP = OUT_LIMIT + 2;

static bool isFlag(char c)
{
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0';
}

static bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The number of the digits at form + c on, capped, and c behind them.
static int readWidth(const char* form, int& c)
{
    int n = 0;
    while (isDigit(form[c])) {
        if (n < WIDTH_CAP)
            n = n * 10 + (form[c] - '0');
        c++;
    }
    return n;
}

int parseFormat(const char* form, ParsedFormat& p)
{
    assert(strnlen(form, FORM_MAX + 1) <= FORM_MAX);
    p = ParsedFormat{};
    p.prec = -1;
    int len = 0;
    int i = 0;
    while (form[i] != '\0') {
        if (form[i] != '%') {
            p.text[len++] = form[i++];
            continue;
        }
        if (form[i + 1] == '%') {
            p.text[len++] = '%';
            i += 2;
            continue;
        }
        // The text ends at its zero byte, which stops every loop here.
        int c = i + 1;
        bool left = false;
        for (; isFlag(form[c]); c++)
            left = left || form[c] == '-';
        const int width = readWidth(form, c);
        int prec = -1;
        if (form[c] == '.') {
            c++;
            prec = readWidth(form, c);
        }
        if (form[c] != 's' || p.converted) {
            p.textLen = static_cast<int8_t>(len);  // the text up to there
            return 1;  // also a "%" at the end, which stops here on the zero
        }
        p.converted = true;
        p.left = left;
        p.width = width;
        p.prec = prec;
        p.at = static_cast<int8_t>(len);
        i = c + 1;
    }
    p.textLen = static_cast<int8_t>(len);
    return 0;
}
