// Whole-program cases for UTF-8 input (-u): the characters and their codes,
// the byte order mark, the refusals, the line limit on the transcoded line,
// the forms of the option, and every character of the CP932 table.
//
// All runs use -n, with the console bytes described in run_cases_test.cpp;
// sequential lines end with CR LF on disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/capture.h"
#include "support/cp932_rules.h"

namespace {

const std::string OPENED = "\x1b[>5h\x1b[s";
const std::string CLOSED = "\n\x1b[>5l\x1b[37m";
const std::string BOM = "\xef\xbb\xbf";

std::string counter(long read, long write)
{
    char s[96];
    snprintf(s, sizeof s, "\x1b[uZELM [ Read:%5ld ][ Write:%5ld ][ Error:    0 ][ File:  1 ]", read,
             write);
    return s;
}

// The console of a run whose lines all convert.
std::string counters(long lines)
{
    std::string s = OPENED;
    for (long k = 1; k <= lines; k++)
        s += counter(k, k - 1);
    return s + CLOSED;
}

struct Converted {
    int code;
    std::string out;     // the console
    std::string output;  // data.txt
};

// Converts input (the bytes of data.u7) by def with args and "data".
Converted convert(const std::string& def, const std::string& input,
                  std::vector<std::string> args = {"-n", "-u"})
{
    const std::string dir = makeTempDir();
    writeFile(dir + "/def.ctx", def);
    writeFile(dir + "/data.u7", input);
    args.push_back("data");
    const RunResult r = runZelm(dir, args);
    Converted run{r.code, r.out, readFile(dir + "/data.txt")};
    std::filesystem::remove_all(dir);
    return run;
}

// Field a copied to 2 bytes: a one-byte code gets a blank behind it.
const std::string DEF2 = "RECDEF\nRD:\na:0,2\n";

TEST(Utf8Input, GivesEachCharacterItsCode)
{
    struct Case { const char* what; std::string utf8; std::string sjis; };
    // clang-format off
    const Case cases[] = {
        // Unicode has two code points for these characters: both get the code.
        {"wave dash U+301C", "\xe3\x80\x9c", "\x81\x60"},
        {"full-width tilde U+FF5E", "\xef\xbd\x9e", "\x81\x60"},
        {"double vertical line U+2016", "\xe2\x80\x96", "\x81\x61"},
        {"parallel to U+2225", "\xe2\x88\xa5", "\x81\x61"},
        {"minus sign U+2212", "\xe2\x88\x92", "\x81\x7c"},
        {"full-width hyphen-minus U+FF0D", "\xef\xbc\x8d", "\x81\x7c"},
        {"cent sign U+00A2", "\xc2\xa2", "\x81\x91"},
        {"full-width cent U+FFE0", "\xef\xbf\xa0", "\x81\x91"},
        {"pound sign U+00A3", "\xc2\xa3", "\x81\x92"},
        {"full-width pound U+FFE1", "\xef\xbf\xa1", "\x81\x92"},
        {"not sign U+00AC", "\xc2\xac", "\x81\xca"},
        {"full-width not U+FFE2", "\xef\xbf\xa2", "\x81\xca"},
        {"em dash U+2014", "\xe2\x80\x94", "\x81\x5c"},
        {"horizontal bar U+2015", "\xe2\x80\x95", "\x81\x5c"},
        {"yen sign U+00A5", "\xc2\xa5", "\x5c "},
        {"overline U+203E", "\xe2\x80\xbe", "\x7e "},
        // Half-width katakana: one byte each.
        {"U+FF61", "\xef\xbd\xa1", "\xa1 "},
        {"U+FF71", "\xef\xbd\xb1", "\xb1 "},
        {"U+FF9F", "\xef\xbe\x9f", "\xdf "},
        // NEC row 13; a character JIS X 0208 has too takes the JIS code.
        {"circled 1 U+2460", "\xe2\x91\xa0", "\x87\x40"},
        {"roman I U+2160 (not FA 4A)", "\xe2\x85\xa0", "\x87\x54"},
        {"numero U+2116 (not FA 59)", "\xe2\x84\x96", "\x87\x82"},
        {"U+3231 (not FA 58)", "\xe3\x88\xb1", "\x87\x8a"},
        {"nearly equal U+2252 (not 87 90)", "\xe2\x89\x92", "\x81\xe0"},
        // IBM extensions before the NEC-selected ones.
        {"small roman i U+2170 (not EE EF)", "\xe2\x85\xb0", "\xfa\x40"},
        {"U+7E8A (not ED 40)", "\xe7\xba\x8a", "\xfa\x5c"},
        {"U+9AD9 (not EE E0)", "\xe9\xab\x99", "\xfb\xfc"},
        {"full-width broken bar U+FFE4 (not EE FA)", "\xef\xbf\xa4", "\xfa\x55"},
        // The user-defined codes: 188 a lead byte.
        {"U+E000", "\xee\x80\x80", "\xf0\x40"},
        {"U+E0BC", "\xee\x82\xbc", "\xf1\x40"},
        {"U+E757", "\xee\x9d\x97", "\xf9\xfc"},
        // The single bytes of the table.
        {"U+0080", "\xc2\x80", "\x80 "},
        {"U+F8F0", "\xef\xa3\xb0", "\xa0 "},
        {"U+F8F1", "\xef\xa3\xb1", "\xfd "},
        {"U+F8F2", "\xef\xa3\xb2", "\xfe "},
        {"U+F8F3", "\xef\xa3\xb3", "\xff "},
        // Plain JIS X 0208, from 2- and 3-byte forms, and ASCII.
        {"section sign U+00A7", "\xc2\xa7", "\x81\x98"},
        {"katakana a U+30A2", "\xe3\x82\xa2", "\x83\x41"},
        {"kan U+6F22", "\xe6\xbc\xa2", "\x8a\xbf"},
        {"ASCII", "Az", "Az"},
    };
    // clang-format on
    // One line a case; the file begins with a byte order mark, which is
    // dropped (else the first line would be refused for U+FEFF), its lines
    // end with CR LF, and a Ctrl-Z behind the last one ends it.
    std::string input = BOM, want;
    for (const Case& c : cases) {
        input += "\"" + c.utf8 + "\"\r\n";
        want += c.sjis + "\r\n";
    }
    const Converted r = convert(DEF2, input + "\x1a\"x\"\r\n");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, counters(sizeof cases / sizeof cases[0]));
    ASSERT_EQ(r.output.size(), want.size());
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; k++) {
        SCOPED_TRACE(cases[k].what);
        EXPECT_EQ(r.output.substr(4 * k, 4), cases[k].sjis + "\r\n");
    }
}

TEST(Utf8Input, RefusesWhatHasNoCode)
{
    // "\n\a【ＺＥＬＭ】\n" and the text, behind the counter of the line
    // that holds it; the line before it is converted.
    const std::string noCode = "\n\a" + sjis("【ＺＥＬＭ】\n\tＵ７の文字 U+");
    const std::string noCodeEnd = sjis(" はシフトJISにおまへん。\n");
    const std::string notUtf8 = "\n\a" + sjis("【ＺＥＬＭ】\n\tＵ７がUTF-8とちゃいまっせ。\n");
    struct Case { const char* what; std::string line2; std::string message; };
    const Case cases[] = {
        {"emoji", "\"\xf0\x9f\x98\x80\"\n", noCode + "1F600" + noCodeEnd},
        {"e acute, no look-alike", "\"\xc3\xa9\"\n", noCode + "00E9" + noCodeEnd},
        {"mark behind the start", BOM + "\"b\"\n", noCode + "FEFF" + noCodeEnd},
        {"a sequence cut short", "\"\xe3\x81\"\n", notUtf8},
        {"a Shift-JIS file", "\"\x83\x41\"\n", notUtf8},  // ア in Shift-JIS
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Converted r = convert(DEF2, "\"a\"\n" + c.line2 + "\"c\"\n");
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, OPENED + counter(1, 0) + counter(2, 1) + c.message + CLOSED);
        EXPECT_EQ(r.output, "a \r\n");
    }
}

TEST(Utf8Input, TakesLinesThatTranscodeTo999Bytes)
{
    // Four fields of half-width katakana (3 UTF-8 bytes, 1 Shift-JIS byte
    // each) of 247, 247, 247 and 246 characters: 987 text bytes + 8 quotes
    // + 3 commas + LF = 999 Shift-JIS bytes, from 2,973 UTF-8 bytes; taken.
    // With 247 in the last field the line has 1,000 bytes: its first 999 end
    // with the last closing quote, which no line feed follows -> refused.
    std::string ka;
    for (int k = 0; k < 247; k++)
        ka += "\xef\xbd\xb1";  // ｱ
    const std::string ka246 = ka.substr(3);
    const std::string head = "\"" + ka + "\",\"" + ka + "\",\"" + ka + "\",\"";
    const std::string line999 = head + ka246 + "\"\n";
    const std::string line1000 = head + ka + "\"\n";
    ASSERT_EQ(line999.size(), 2973u);
    const std::string notU7 = "\n\a" + sjis("【ＺＥＬＭ】\n\t入力ファイルがＵ７とちゃいまっせ。\n");

    const Converted r = convert("RECDEF\nRD:\nd:0,3\n", line999 + line1000);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, OPENED + counter(1, 0) + counter(2, 1) + notU7 + CLOSED);
    EXPECT_EQ(r.output, "\xb1\xb1\xb1\r\n");  // d:0,3 of the first line
}

TEST(Utf8Input, OptionForms)
{
    // Either case, after '-' or '/', and characters behind the letter
    // ignored: each run transcodes the line "ア" to 83 41.
    for (const char* u : {"-u", "-U", "/u", "/U", "-utf8"}) {
        SCOPED_TRACE(u);
        const Converted r = convert(DEF2, "\"\xe3\x82\xa2\"\n", {"-n", std::string(u)});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, counters(1));
        EXPECT_EQ(r.output, "\x83\x41\r\n");
    }
    // Without -u the same line is taken byte for byte: copied to 2 bytes.
    const Converted r = convert(DEF2, "\"\xe3\x82\xa2\"\n", std::vector<std::string>{"-n"});
    EXPECT_EQ(r.output, "\xe3\x82\r\n");
}

// Every code of the CP932 table, decoded to its character by the C library
// and converted back with -u, comes back as itself, or, where several codes
// decode to one character, as the preferred one of them (cp932_rules.h).
// One line a code; ASCII is its own byte, its control bytes left out (a line
// feed ends a line, a Ctrl-Z the file).
TEST(Utf8Input, EveryCodeComesBack)
{
    const std::map<uint32_t, uint16_t> wanted = cp932Wanted();
    std::string input, want;
    long lines = 0;
    for (const auto& [code, cp] : cp932Decoded()) {
        if (cp < 0x20 || cp == 0x7F)
            continue;
        std::string utf8;
        if (cp < 0x80) {
            utf8 = std::string(1, static_cast<char>(cp));
        } else if (cp < 0x800) {
            utf8 = {static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3F))};
        } else {
            utf8 = {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
                    static_cast<char>(0x80 | (cp & 0x3F))};
        }
        const uint16_t back = cp < 0x80 ? code : wanted.at(cp);
        input += "\"" + utf8 + "\"\n";
        if (back > 0xFF)
            want += std::string{static_cast<char>(back >> 8), static_cast<char>(back & 0xFF)};
        else
            want += std::string{static_cast<char>(back), ' '};
        want += "\r\n";
        lines++;
    }
    EXPECT_GT(lines, 9000);
    const Converted r = convert(DEF2, input);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, counters(lines));
    ASSERT_EQ(r.output.size(), want.size());
    for (size_t at = 0; at < want.size(); at += 4)
        ASSERT_EQ(r.output.substr(at, 4), want.substr(at, 4)) << "line " << at / 4 + 1;
}

}  // namespace
