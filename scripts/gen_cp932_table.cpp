// Writes the table by which UTF-8 input is turned into Shift-JIS (CP932):
// the code of every code point above U+007F that has one, in pages of 256
// code points (input/cp932_table.h). The build runs it and compiles what it
// writes:
//     gen_cp932_table OUT.cpp
// The table is the inverse of the C library's CP932 decoder, with the bytes
// it leaves out (0x80 to U+0080, 0xA0 to U+F8F0, 0xFD to 0xFF to U+F8F1 to
// U+F8F3) added, and these rules:
//   - where several codes decode to one code point, the code is taken from
//     the first set that has one: JIS X 0208, the NEC row 13 (0x87..), the
//     IBM extensions (0xFA40-0xFC4B), the NEC-selected IBM extensions
//     (0xED40-0xEEFC);
//   - where Unicode has a second code point for a character that decodes to
//     one, both have its code (TWINS below);
// and no other substitution. Code points up to U+007F are their own byte and
// stay out of the table. It fails (exit code 1, a line on stderr) when the
// decoder gives what the rules do not foresee.
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t NONE = 0xFFFFFFFF;

// Second code points for a character: the code point, the one the decoder
// gives, and the code of both.
struct Twin {
    uint32_t cp;
    uint32_t twin;
    uint16_t code;
};
constexpr Twin TWINS[] = {
    {0x301C, 0xFF5E, 0x8160},  // wave dash, full-width tilde
    {0x2016, 0x2225, 0x8161},  // double vertical line, parallel to
    {0x2212, 0xFF0D, 0x817C},  // minus sign, full-width hyphen-minus
    {0x00A2, 0xFFE0, 0x8191},  // cent sign
    {0x00A3, 0xFFE1, 0x8192},  // pound sign
    {0x00AC, 0xFFE2, 0x81CA},  // not sign
    {0x2014, 0x2015, 0x815C},  // em dash, horizontal bar
    {0x00A5, 0x005C, 0x5C},    // yen sign, the byte 0x5C
    {0x203E, 0x007E, 0x7E},    // overline, the byte 0x7E
};

// The single bytes the C library's decoder leaves out, and their code points.
constexpr uint32_t ADDED[][2] = {
    {0x80, 0x0080}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3},
};

uint16_t best[0x10000];  // the code of each code point, 0 for none

bool fail(const char* what, unsigned a, unsigned b)
{
    fprintf(stderr, "gen_cp932_table: %s (%04X, %04X)\n", what, a, b);
    return false;
}

// The code point of the n bytes of one code, or NONE.
uint32_t decodeOne(iconv_t cd, const unsigned char* raw, size_t n)
{
    char in[2] = {static_cast<char>(raw[0]), n > 1 ? static_cast<char>(raw[1]) : '\0'};
    char out[8];
    char* ip = in;
    char* op = out;
    size_t inLeft = n;
    size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &inLeft, &op, &outLeft) == static_cast<size_t>(-1) || inLeft != 0 ||
        iconv(cd, nullptr, nullptr, &op, &outLeft) == static_cast<size_t>(-1) || op - out != 4)
        return NONE;
    const auto* u = reinterpret_cast<const unsigned char*>(out);
    return static_cast<uint32_t>(u[0]) << 24 | static_cast<uint32_t>(u[1]) << 16 |
           static_cast<uint32_t>(u[2]) << 8 | u[3];
}

// The preference of a code among those that decode to one code point: the
// lower, the more it is preferred; -1 for a lead byte of no set.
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
    if ((lead >= 0x81 && lead <= 0x84) || (lead >= 0x88 && lead <= 0x9F) ||
        (lead >= 0xE0 && lead <= 0xEA))
        return 1;  // JIS X 0208
    return -1;
}

// Takes code, which decodes to cp, into best.
bool take(uint16_t code, uint32_t cp)
{
    if (cp < 0x80)
        return cp == code ? true : fail("ASCII that is not itself", code, cp);
    if (cp > 0xFFFF)
        return fail("a code point beyond U+FFFF", code, cp);
    if (rank(code) < 0)
        return fail("a code of no set", code, cp);
    const uint16_t other = best[cp];
    if (other != 0 && rank(code) == rank(other))
        return fail("two codes of one set for one code point", code, other);
    if (other == 0 || rank(code) < rank(other))
        best[cp] = code;
    return true;
}

bool decodeAll()
{
    iconv_t cd = iconv_open("UTF-32BE", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return fail("no CP932 decoder in the C library", 0, 0);
    bool ok = true;
    for (unsigned b = 0; b < 0x100 && ok; b++) {
        const unsigned char raw[1] = {static_cast<unsigned char>(b)};
        const uint32_t cp = decodeOne(cd, raw, 1);
        if (cp != NONE)
            ok = take(static_cast<uint16_t>(b), cp);
    }
    for (const auto& [code, cp] : ADDED)
        ok = ok && take(static_cast<uint16_t>(code), cp);
    for (unsigned lead = 0x81; lead <= 0xFC && ok; lead++) {
        if (lead >= 0xA0 && lead <= 0xDF)
            continue;
        for (unsigned trail = 0x40; trail <= 0xFC && ok; trail++) {
            if (trail == 0x7F)
                continue;
            const unsigned char raw[2] = {static_cast<unsigned char>(lead),
                                          static_cast<unsigned char>(trail)};
            const uint32_t cp = decodeOne(cd, raw, 2);
            if (cp != NONE)
                ok = take(static_cast<uint16_t>(lead << 8 | trail), cp);
        }
    }
    iconv_close(cd);
    for (const Twin& t : TWINS) {
        if (!ok)
            break;
        if (best[t.cp] != 0)
            ok = fail("a second code point that has a code of its own", t.cp, best[t.cp]);
        else if ((t.twin >= 0x80 ? best[t.twin] : t.twin) != t.code)
            ok = fail("a twin without the code foreseen", t.twin, t.code);
        else
            best[t.cp] = t.code;
    }
    return ok;
}

// Two levels: the pages of 256 code points that hold a code, each a row of
// CP932_CODES, and for every page its row, 0 (a row of zeros) for a page
// without any.
void writeTable()
{
    int row[256] = {};
    int rows = 0;
    for (int page = 0; page < 256; page++)
        for (int low = 0; low < 256; low++)
            if (best[page << 8 | low] != 0) {
                row[page] = ++rows;
                break;
            }
    printf("// Generated by gen_cp932_table (scripts/gen_cp932_table.cpp) at build\n");
    printf("// time. The Shift-JIS (CP932) code of every code point above U+007F that\n");
    printf("// has one.\n");
    printf("#include \"input/cp932_table.h\"\n\n");
    printf("// clang-format off\n");
    printf("const uint8_t CP932_PAGE[256] = {\n");
    for (int at = 0; at < 256; at += 16) {
        printf("   ");
        for (int page = at; page < at + 16; page++)
            printf(" %d,", row[page]);
        printf("\n");
    }
    printf("};\n\n");
    printf("const uint16_t CP932_CODES[CP932_ROWS][256] = {\n");
    printf("    {0},\n");
    for (int page = 0; page < 256; page++) {
        if (row[page] == 0)
            continue;
        printf("    {  // U+%02X00\n", page);
        for (int at = 0; at < 256; at += 10) {
            printf("       ");
            for (int low = at; low < at + 10 && low < 256; low++) {
                const uint16_t c = best[page << 8 | low];
                if (c != 0)
                    printf(" 0x%04X,", c);
                else
                    printf(" 0,");
            }
            printf("\n");
        }
        printf("    },\n");
    }
    printf("};\n");
    printf("// clang-format on\n\n");
    printf("static_assert(CP932_ROWS == %d, \"the rows the generator wrote\");\n", rows + 1);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: gen_cp932_table OUT.cpp\n");
        return 2;
    }
    if (!decodeAll())
        return 1;
    if (freopen(argv[1], "w", stdout) == nullptr) {
        perror(argv[1]);
        return 1;
    }
    writeTable();
    if (fflush(stdout) != 0 || ferror(stdout) != 0) {
        perror(argv[1]);
        remove(argv[1]);  // no table cut short is left for the build to take
        return 1;
    }
    return 0;
}
