// UTF-8 input: reads a line of UTF-8 and transcodes it into buf as
// Shift-JIS (CP932) by the generated table.
#include "input/utf8_input.h"

#include <cstdint>

#include "common/buf.h"
#include "common/message.h"
#include "input/cp932_table.h"

static const char NO_CODE_TEXT[] = "\tＵ７の文字 U+%04X はシフトJISにおまへん。\n";
static const char NOT_UTF8_TEXT[] = "\tＵ７がUTF-8とちゃいまっせ。\n";

// The line as read, with room for readLongLine's zero byte behind it.
static char utf8Line[UTF8_LINE_MAX + 1];

// Decodes the UTF-8 character at p[0, n), n > 0, whose first byte is 0x80 or
// more: its code point into cp and its byte count into len. Returns false for
// bytes that are not UTF-8.
static bool decodeChar(const unsigned char* p, size_t n, uint32_t& cp, size_t& len)
{
    const unsigned char b = p[0];
    uint32_t least;  // the smallest code point of that length: below is overlong
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        cp = b & 0x1Fu;
        least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        cp = b & 0x0Fu;
        least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        cp = b & 0x07u;
        least = 0x10000;
    } else {
        return false;  // a continuation byte, or a first byte no character has
    }
    if (n < len)
        return false;
    for (size_t k = 1; k < len; k++) {
        if ((p[k] & 0xC0) != 0x80)
            return false;
        cp = cp << 6 | (p[k] & 0x3Fu);
    }
    return cp >= least && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

Utf8Result transcodeUtf8(const char* src, size_t n, char* dst, size_t cap)
{
    const auto* p = reinterpret_cast<const unsigned char*>(src);
    size_t at = 0;
    size_t out = 0;
    while (at < n && out < cap) {
        if (p[at] < 0x80) {
            dst[out++] = static_cast<char>(p[at++]);
            continue;
        }
        uint32_t cp = 0;
        size_t len = 0;
        if (!decodeChar(p + at, n - at, cp, len))
            return Utf8Result{UTF8_BROKEN, out, 0};
        const uint16_t code = cp <= 0xFFFF ? cp932Code(cp) : 0;
        if (code == 0)
            return Utf8Result{UTF8_NO_CODE, out, cp};
        if (code > 0xFF) {
            dst[out++] = static_cast<char>(code >> 8);
            if (out == cap)
                break;  // the line is longer than dst: its first cap bytes
        }
        dst[out++] = static_cast<char>(code & 0xFF);
        at += len;
    }
    return Utf8Result{UTF8_OK, out, 0};
}

void startUtf8Input(TextStream* s)
{
    skipLeading(s, "\xEF\xBB\xBF", 3);
}

int readUtf8Line(TextStream* s)
{
    return readLongLine(s, utf8Line, UTF8_LINE_MAX);
}

int takeUtf8Line(int n)
{
    const Utf8Result r =
        transcodeUtf8(utf8Line, static_cast<size_t>(n), buf, static_cast<size_t>(LINE_LIMIT));
    if (r.status == UTF8_NO_CODE) {
        printMessage(HEAD_ZELM_NL, NO_CODE_TEXT, static_cast<unsigned>(r.codePoint));
        return 1;
    }
    if (r.status == UTF8_BROKEN) {
        printText(HEAD_ZELM_NL, NOT_UTF8_TEXT);
        return 1;
    }
    lineEnd = static_cast<int16_t>(r.length);
    buf[r.length] = '\0';
    return 0;
}
