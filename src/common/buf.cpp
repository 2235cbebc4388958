// The working line buffer, its cursor, and the part-of-text copy.
#include "common/buf.h"

#include <cstring>

char buf[BUF_SIZE];
int16_t ibp;
int16_t lineEnd;

char* subText(char* dst, const char* src, int pos, int len)
{
    dst[0] = '\0';
    if (pos < 0)
        return nullptr;
    if (pos == 0)
        pos = 1;
    size_t srcLen = strlen(src);
    if (static_cast<size_t>(pos) > srcLen)
        return nullptr;
    if (len <= 0)
        return dst;
    size_t n = srcLen - static_cast<size_t>(pos - 1);
    if (n > static_cast<size_t>(len))
        n = static_cast<size_t>(len);
    memcpy(dst, src + pos - 1, n);
    dst[n] = '\0';
    return dst;
}

int16_t bufTextLength()
{
    return static_cast<int16_t>(strnlen(buf, BUF_SIZE - 1));
}

void resetBuf()
{
    memset(buf, 0, sizeof buf);
    ibp = 0;
    lineEnd = 0;
}
