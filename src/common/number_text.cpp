// Decimal numbers written by hand: the per-line rows are built without printf.
#include "common/number_text.h"

int putNumber(char* p, int64_t v, int width)
{
    char digits[20];
    int n = 0;
    bool negative = v < 0;
    uint64_t u = negative ? 0u - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    int used = n + (negative ? 1 : 0);
    int out = 0;
    for (; out < width - used; out++)
        p[out] = ' ';
    if (negative)
        p[out++] = '-';
    while (n > 0)
        p[out++] = digits[--n];
    return out;
}
