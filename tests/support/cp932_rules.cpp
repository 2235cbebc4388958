// Test support: the CP932 codes by the C library's decoder and the rules.
#include "support/cp932_rules.h"

#include <iconv.h>

#include <cstdlib>

namespace {

// The code point of one code, or -1 when the decoder has none for it.
long decodeOne(iconv_t cd, const unsigned char* raw, size_t n)
{
    char in[2] = {static_cast<char>(raw[0]), n > 1 ? static_cast<char>(raw[1]) : '\0'};
    char out[8];
    char* ip = in;
    char* op = out;
    size_t inLeft = n, outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &inLeft, &op, &outLeft) == static_cast<size_t>(-1) || inLeft != 0 ||
        iconv(cd, nullptr, nullptr, &op, &outLeft) == static_cast<size_t>(-1) || op - out != 4)
        return -1;
    const auto* u = reinterpret_cast<const unsigned char*>(out);
    return static_cast<long>(u[0]) << 24 | static_cast<long>(u[1]) << 16 | u[2] << 8 | u[3];
}

// Which set a code belongs to: the lower, the more it is preferred.
int rank(uint16_t code)
{
    const int lead = code >> 8;
    if (code < 0x100)
        return 0;
    if (lead == 0x87)
        return 2;  // NEC row 13
    if (lead >= 0xFA && lead <= 0xFC)
        return 3;  // IBM extensions
    if (lead >= 0xED && lead <= 0xEE)
        return 4;  // NEC-selected IBM extensions
    if (lead >= 0xF0 && lead <= 0xF9)
        return 5;  // user-defined
    return 1;      // JIS X 0208
}

}  // namespace

std::vector<std::pair<uint16_t, uint32_t>> cp932Decoded()
{
    iconv_t cd = iconv_open("UTF-32BE", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1))
        abort();
    std::vector<std::pair<uint16_t, uint32_t>> all;
    for (int b = 0; b < 0x100; b++) {
        const unsigned char raw[1] = {static_cast<unsigned char>(b)};
        const long cp = decodeOne(cd, raw, 1);
        if (cp >= 0)
            all.emplace_back(static_cast<uint16_t>(b), static_cast<uint32_t>(cp));
    }
    all.emplace_back(0x80, 0x0080);
    all.emplace_back(0xA0, 0xF8F0);
    all.emplace_back(0xFD, 0xF8F1);
    all.emplace_back(0xFE, 0xF8F2);
    all.emplace_back(0xFF, 0xF8F3);
    for (int lead = 0x81; lead <= 0xFC; lead++) {
        if (lead >= 0xA0 && lead <= 0xDF)
            continue;
        for (int trail = 0x40; trail <= 0xFC; trail++) {
            const unsigned char raw[2] = {static_cast<unsigned char>(lead),
                                          static_cast<unsigned char>(trail)};
            const long cp = decodeOne(cd, raw, 2);
            if (cp >= 0)
                all.emplace_back(static_cast<uint16_t>(lead << 8 | trail),
                                 static_cast<uint32_t>(cp));
        }
    }
    iconv_close(cd);
    return all;
}

std::map<uint32_t, uint16_t> cp932Wanted()
{
    std::map<uint32_t, uint16_t> want;
    for (const auto& [code, cp] : cp932Decoded()) {
        if (cp < 0x80)
            continue;
        auto it = want.find(cp);
        if (it == want.end() || rank(code) < rank(it->second))
            want[cp] = code;
    }
    // The second code point of a character, with its code.
    const std::pair<uint32_t, uint16_t> twins[] = {
        {0x301C, 0x8160},  // wave dash, as the full-width tilde
        {0x2016, 0x8161},  // double vertical line, as parallel to
        {0x2212, 0x817C},  // minus sign, as the full-width hyphen-minus
        {0x00A2, 0x8191},  // cent sign, as the full-width one
        {0x00A3, 0x8192},  // pound sign
        {0x00AC, 0x81CA},  // not sign
        {0x2014, 0x815C},  // em dash, as the horizontal bar
        {0x00A5, 0x005C},  // yen sign, as the byte 0x5C
        {0x203E, 0x007E},  // overline, as the byte 0x7E
    };
    for (const auto& [cp, code] : twins)
        want[cp] = code;
    return want;
}
