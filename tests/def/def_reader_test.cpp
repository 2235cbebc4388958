// Definition reader: the value readers on buf, the F-format check, and whole
// definition files read into ConvDef with their messages.
#include "def/def_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "common/buf.h"
#include "def/conv_def.h"
#include "run/entry.h"
#include "support/capture.h"
#include "support/scratch_folder_test.h"

using namespace std::string_literals;

namespace {

// Puts line into buf as a line read from a file; lineEnd is its length.
void setLine(const std::string& line)
{
    memset(buf, 0, sizeof buf);
    memcpy(buf, line.data(), line.size());
    lineEnd = static_cast<int16_t>(line.size());
    ibp = 0;
}

TEST(ReadNumber, TakesTenDigitsModulo65536)
{
    struct Case { std::string line; int16_t want; int16_t ibpAfter; int16_t end; };
    const Case cases[] = {
        {"123,x", 123, 4, -1},           // behind the comma
        {" \t42;x", 42, 4, -1},          // blanks skipped, stops on ';'
        {"12 34,x", 12, 6, -1},          // rest up to the comma skipped
        {"65536", 0, 5, -1},             // 65536 mod 65536
        {"65537,", 1, 6, -1},
        {"66536", 1000, 5, -1},          // 65536 + 1000
        {"32767", 32767, 5, -1},
        {"32768", -32768, 5, -1},        // 32768 - 65536
        {"65535", -1, 5, -1},
        // ten digits 1234567890 = 18838 * 65536 + 722; the 11th digit skipped
        {"12345678901,z", 722, 12, -1},
        // 10^10 = 1024 * 5^10, 5^10 = 9765625 = 152587 * 64 + 57, so
        // 10^10 mod 65536 = 1024 * 57 = 58368; minus 1 is 58367 = -7169
        {"9999999999", -7169, 10, -1},
        {"abc", 0, 3, -1},               // no digits
        {"+5,x", 0, 3, -1},              // no sign: '+' is no digit
        {"-5", 0, 2, -1},
        {"", 0, 0, -1},
        {"7\n,x", 7, 1, -1},             // the line feed ends the line
        {"7\0,9"s, 7, 1, -1},            // so does a zero byte
        {"12,5", 1, 1, 1},               // and so does the end of what was read
        {"1,5", 1, 1, 1},                // no comma behind the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        setLine(c.line);
        if (c.end >= 0)
            lineEnd = c.end;
        EXPECT_EQ(readNumber(), c.want);
        EXPECT_EQ(ibp, c.ibpAfter);
    }
}

TEST(ReadDamValue, JudgesFirstByteAfterBlanks)
{
    struct Case { std::string line; int want; int16_t ibpAfter; };
    const Case cases[] = {
        {"+", 1, 0}, {" \t-x", 0, 2}, {"+junk", 1, 0}, {"x", -1, 0},
        {"", -1, 0}, {"  ", -1, 2}, {"\n", -1, 0}, {"\0+"s, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        setLine(c.line);
        EXPECT_EQ(readDamValue(), c.want);
        EXPECT_EQ(ibp, c.ibpAfter);
    }
}

TEST(ReadText, ReadsQuotedAndBareTexts)
{
    const std::string x20(20, 'x'), x21(21, 'x'), n25(25, 'n');
    struct Case { std::string line; int want; std::string text; int16_t ibpAfter; };
    const Case cases[] = {
        {"\"abc\",x", 6, "abc", 6},
        {"  \t\"q\",", 7, "q", 7},                      // blanks in front
        {"\"a\\nb\\rc\\td\"", -1, "a\nb\rc\td", 12},      // escapes, no comma
        {"\"a\\qb\",", 7, "ab", 7},                      // other escape: both dropped
        {"\"a\\\"b\"", -1, "ab", 6},                     // so a quote cannot be written
        {"\"a,b; c\" ;x,y", -1, "a,b; c", 9},            // stops on ';' behind the text
        {"\"ab\\", 0, "ab", 4},                          // backslash at the end
        {"\"ab\\\n", 0, "ab", 4},
        {"\"abc", 0, "abc", 4},                          // no closing quote
        {"\"abc\n\",", 0, "abc", 4},
        {"\"" + x20 + "\",", 23, x20, 23},               // 20 bytes fit
        {"\"" + x21 + "\",", 0, x21, 22},                // a 21st byte: unterminated
        {"abc,d", 4, "abc", 4},                          // bare up to the comma
        {"abc d,e", 6, "abc", 6},                        // bare up to the blank
        {"ab\tc", -1, "ab", 4},
        {"a;b\"\\c,", 7, "a;b\"\\c", 7},                 // ; " \ are ordinary bytes
        {n25, -1, std::string(21, 'n'), 25},             // cut after 21 bytes
        {n25 + ",x", 26, std::string(21, 'n'), 26},
        {"", -1, "", 0},
        {",x", 1, "", 1},
        {"\"ab\0cd\","s, 0, "ab", 3},                    // a zero byte ends the line
        {"ab\0,cd"s, -1, "ab", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        setLine(c.line);
        char dst[40];
        memset(dst, 0x55, sizeof dst);
        EXPECT_EQ(readText(dst), c.want);
        EXPECT_EQ(std::string(dst), c.text);
        EXPECT_EQ(ibp, c.ibpAfter);
        for (int k = FORM_MAX + 1; k < 40; k++)
            ASSERT_EQ(dst[k], 0x55) << "written at " << k;  // 22 bytes at most
    }
}

TEST(CheckFFormat, AllowsOneTextConversion)
{
    struct Case { const char* form; int want; };
    const Case cases[] = {
        {"%s", 0}, {"", 0}, {"abc", 0}, {"%%", 0}, {"%%x%s%%", 0},
        {"%10s", 0}, {"%-10s", 0}, {"%+ #0-5.3s", 0}, {"%010s", 0},
        {"%.s", 0}, {"%10.s", 0}, {"[%.20s]", 0},
        {"%d", 1}, {"%*s", 1}, {"%ls", 1}, {"%s%s", 1}, {"%s%%%s", 1},
        {"%", 1}, {"abc%", 1}, {"%10", 1}, {"%.5d", 1}, {"%-", 1},
        {"%5.2.1s", 1}, {"%n", 1}, {"%'s", 1}, {"%.*s", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        EXPECT_EQ(checkFFormat(c.form), c.want);
    }
}

// The definition header and the message texts, as Shift-JIS.
std::string headA() { return "\n\a" + sjis("【ＺＥＬＭ: 定義】"); }
std::string headB() { return headA() + "\n"; }
// A header-A message that shows the line behind ">>".
std::string shows(const char* text, const std::string& line)
{
    return headA() + sjis(text) + ">>" + line + "\n";
}

const char T2[] = "\tこんなの知りまへんねん。\n";
const char T5[] = "\tＲＤの定義数が多すぎますがな。\n";
const char T6[] = "\tＲＨとＲＦの定義の後にＲＤは使えまへん。\n";
const char T7[] = "\tＲＦの定義の後にＲＨは使えまへん。\n";
const char T8[] = "\tＲＨの定義は終わってまっせ。\n";
const char T9[] = "\tＲＦの定義は終わってまっせ。\n";
const char T10[] = "\t出力メッセージがありまへん。\n";
const char T11[] = "\tメッセージ出力の書式が間違ごうてます。\n";
const char T12[] = "\tメッセージの終わりがわかりまへん。\n";
const char T15[] = "\t項目の書き込み長さがわかりまへん。\n";
const char T16[] = "\t書き込みＦ書式の終わりがわかりまへん。\n";
const char T17[] = "\t項目の切り取り長さがわかりまへん。\n";
const char T18[] = "\t書き込み長さより書式の長さの方が短こおまっせ。\n";
const char T_ITEMS[] = "\t項目の定義数が多すぎますがな。\n";
const char T_FFORMAT[] = "\tＦ書式の指定が間違ごうてます。\n";

std::string msg19(const std::string& line)
{
    return headB() + sjis("\t書式の指定が間違ごうてます。\n'") + line + "'\n";
}
std::string msg4(const std::string& line)
{
    return headA() + sjis("\t次は 'RECDEF' でんねん、'") + line + sjis("' とちゃいます。\n");
}
std::string msg13(char c)
{
    return headA() + sjis("\t'"s + c + "' は、順序指定に使えまへんねん。\n");
}
std::string msg20() { return headB() + sjis("\tＲＤ定義の明細があれしまへんがな。\n"); }
std::string msg21() { return headB() + sjis("\tＤＡＭの場合は、ＲＤは１つにしておくんなはれ。\n"); }

std::string repeat(const std::string& s, int n)
{
    std::string r;
    for (int k = 0; k < n; k++)
        r += s;
    return r;
}

// Definition files are read from a scratch folder, under a short name.
class DefFile : public ScratchFolderTest {
protected:
    void SetUp() override
    {
        ScratchFolderTest::SetUp();
        strcpy(defName, "d.ctx");
        strcpy(outName, "out.txt");
    }

    // Resets the tables, writes text as the definition file and reads it.
    int read(const std::string& text)
    {
        resetConvDef();
        writeFile("d.ctx", text);
        ConsoleCapture cap;
        int r = readDefinition(winChars);
        out = cap.take();
        return r;
    }

    std::string out;  // console bytes of the last read
};

const std::string R = "RECDEF\n";
const std::string OK = "z:0,1\n";  // an accepted item, so no closing message 20

TEST_F(DefFile, AcceptsTheExampleDefinition)
{
    ASSERT_EQ(read("; settings\nDAM:+\nLRL:80\nFSL:500\nRECDEF\nRD:\na:0,8\nb:2,\"%10s\"\n"
                   "c:1,9,\"nnn,nnn,z\"\nd:1,6,zzzzzn\ne:0,2,b\nf:0,5,xx-xx\nRH:\n"
                   "$:0,\"HEAD\"\nRF:\n$:0,\"END\\r\"\nENDREC\n"),
              0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(ConvDef.dam, 1);
    EXPECT_EQ(ConvDef.lrl, 80);
    EXPECT_EQ(ConvDef.fsl, 500);
    EXPECT_STREQ(outName, "out.001");
    struct Row { char sq; int kind; int skp; int len; const char* form; };
    const Row rows[] = {
        {'a', KIND_COPY, 0, 8, ""},
        {'b', KIND_FFORMAT, 2, 4, "%10s"},
        {'c', KIND_EDIT, 1, 9, "nnn,nnn,z"},
        {'d', KIND_NUMERIC, 1, 6, "zzzzzn"},
        {'e', KIND_BINARY, 0, 2, "b"},
        {'f', KIND_EDIT, 0, 5, "xx-xx"},
        {'$', KIND_MESSAGE, 0, 4, "HEAD"},
        {'$', KIND_MESSAGE, 0, 4, "END\r"},
    };
    for (int k = 0; k < 8; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(ConvDef.Item.sq[k], rows[k].sq);
        EXPECT_EQ(ConvDef.Item.kind[k], rows[k].kind);
        EXPECT_EQ(ConvDef.Item.skp[k], rows[k].skp);
        EXPECT_EQ(ConvDef.Item.len[k], rows[k].len);
        EXPECT_STREQ(ConvDef.Item.form[k], rows[k].form);
    }
    EXPECT_EQ(ConvDef.Item.sq[8], 0);  // entries behind the items stay empty
    EXPECT_EQ(ConvDef.Item.kind[8], 0);
    const int16_t groups[] = {0, 6, 7, 8};
    for (int g = 0; g < 4; g++)
        EXPECT_EQ(ConvDef.groupStart[g], groups[g]) << g;
    EXPECT_EQ(ConvDef.rdCount, 1);
    EXPECT_EQ(ConvDef.hasRH, 1);
    EXPECT_EQ(ConvDef.hasRF, 1);
    EXPECT_EQ(ConvDef.itemCount, 8);
    EXPECT_EQ(ConvDef.msgCount, 2);
}

TEST_F(DefFile, ReadsSettings)
{
    const char* const DEFAULT_WIN = "\x86\xa2\x86\xa4\x86\xae\x86\xb2\x86\xb6\x86\xba";
    struct Case {
        std::string head;  // settings in front of "RECDEF\nRD:\nz:0,1\n"
        const char* nameIn;
        int dam; int lrl; int fsl;
        std::string win;   // the 12 frame bytes afterwards
        const char* nameOut;
    };
    const Case cases[] = {
        {"DAM:+\nLRL:1000\n", "out.txt", 1, 1000, 0, DEFAULT_WIN, "out.txt"},
        {"LRL:66536\n", "out.txt", 0, 1000, 0, DEFAULT_WIN, "out.txt"},  // 65536 + 1000
        {"DAM:+\nLRL:7\nDAM:-\nLRL:9\n", "out.txt", 0, 9, 0, DEFAULT_WIN, "out.txt"},
        {";x\n\n \tLRL: \t12 ; note\n", "out.txt", 0, 12, 0, DEFAULT_WIN, "out.txt"},
        {"LRL:5\0" "0\n"s, "out.txt", 0, 5, 0, DEFAULT_WIN, "out.txt"},   // zero ends it
        {"\0LRL:0\n"s, "out.txt", 0, 0, 0, DEFAULT_WIN, "out.txt"},  // empty text: empty line
        // six double-byte characters as a bare text
        {"WIN:\x84\x9f\x84\xa0\x84\xa1\x84\xa2\x84\xa3\x84\xa4\n", "out.txt", 0, 0, 0,
         "\x84\x9f\x84\xa0\x84\xa1\x84\xa2\x84\xa3\x84\xa4", "out.txt"},
        {"WIN:\"abcdefghijkl\n", "out.txt", 0, 0, 0, "abcdefghijkl", "out.txt"},  // no quote
        {"WIN:\"ab\\tdefghijkl\"\n", "out.txt", 0, 0, 0, "ab\tdefghijkl", "out.txt"},
        {"FSL:1\n", "out.txt", 0, 0, 1, DEFAULT_WIN, "out.001"},
        {"FSL:3\n", "a.b.c", 0, 0, 3, DEFAULT_WIN, "a.001"},  // the first '.'
        {"FSL:2\n", "a.", 0, 0, 2, DEFAULT_WIN, "a.001"},
        // '.' at 24: "001" ends at 27, the zero byte at 28, the last of 29
        {"FSL:2\n", "abcdefghijklmnopqrstuvwx.txt", 0, 0, 2, DEFAULT_WIN,
         "abcdefghijklmnopqrstuvwx.001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        resetEntry();
        strcpy(defName, "d.ctx");
        strcpy(outName, c.nameIn);
        ASSERT_EQ(read(c.head + R + "RD:\n" + OK), 0) << out;
        EXPECT_EQ(out, "");
        EXPECT_EQ(ConvDef.dam, c.dam);
        EXPECT_EQ(ConvDef.lrl, c.lrl);
        EXPECT_EQ(ConvDef.fsl, c.fsl);
        EXPECT_EQ(std::string(winChars), c.win);
        EXPECT_STREQ(outName, c.nameOut);
    }
}

TEST_F(DefFile, FindsRecdefAndEndrec)
{
    struct Case { std::string text; int items; };
    const Case cases[] = {
        {"RECDEFxyz\na:0,1\n", 1},                   // RECDEF and anything behind
        {"RECDEF\na:0,1\nENDREC\nA garbage\n", 1},   // nothing behind ENDREC is read
        {"RECDEF\na:0,1\nENDRECxx\nb:0\n", 1},
        {"RECDEF\na:0,1\n;c\n\nb:0,1", 2},           // no ENDREC, last line without LF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(read(c.text), 0) << out;
        EXPECT_EQ(ConvDef.itemCount, c.items);
    }
}

TEST_F(DefFile, FillsTheGroupTable)
{
    std::string full = R + "a:0,\"%5s\"\n";  // item 0, before any group
    for (char c = 'b'; c <= 'o'; c++)
        full += "RD:\n"s + c + ":0,1\n";     // 14 groups of one item: 1..14
    full += "RD:\nRH:\np:0,1\nRF:\nq:0,1\n"; // 15th empty, head 15, foot 16
    struct Case { std::string text; int rd, rh, rf; std::vector<int16_t> groups; };
    const Case cases[] = {
        {full, 15, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 16, 17}},
        {R + "RH:\na:0,1\nRF:\nb:0,1\n", 0, 1, 1, {0, 1, 2}},
        {R + "RD:\nRD:\na:0,1\n", 2, 0, 0, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(read(c.text), 0) << out;
        EXPECT_EQ(ConvDef.rdCount, c.rd);
        EXPECT_EQ(ConvDef.hasRH, c.rh);
        EXPECT_EQ(ConvDef.hasRF, c.rf);
        for (size_t g = 0; g < c.groups.size(); g++)
            EXPECT_EQ(ConvDef.groupStart[g], c.groups[g]) << g;
        EXPECT_STREQ(ConvDef.Item.form[0], c.rd == 15 ? "%5s" : "");
    }
}

// Each line alone behind an accepted item "z:0,1": either the item it gives
// (item 1) or the message it prints.
TEST_F(DefFile, ReadsItemLines)
{
    struct Case {
        std::string line;
        int kind; int skp; int len; std::string form;  // when accepted
        std::string msg;                               // else the message
    };
    const std::string n25(25, 'n');
    auto as = [](const char* text, const std::string& line) { return shows(text, line + "\n"); };
    const Case cases[] = {
        {"a:0,5", KIND_COPY, 0, 5, "", ""},
        {"a:0,0", 0, 0, 0, "", as(T17, "a:0,0")},
        {"a:0", 0, 0, 0, "", as(T15, "a:0")},
        {"a=3,5", KIND_COPY, 3, 5, "", ""},                  // separator not looked at
        {"a:  7 ,  5", KIND_COPY, 7, 5, "", ""},
        {"a:0,5,nnnnn", KIND_NUMERIC, 0, 5, "nnnnn", ""},
        {"a:0,5 ,nnnnn", KIND_NUMERIC, 0, 5, "nnnnn", ""},
        {"a:0,5,nnn", 0, 0, 0, "", as(T18, "a:0,5,nnn")},
        {"a:0,5,", 0, 0, 0, "", as(T18, "a:0,5,")},
        // Lengths read modulo 65,536 as signed numbers: 65535 is -1, 40000
        // is -25536; a length below 0 is refused as 0 is, for every kind.
        {"a:0,65535,nnn", 0, 0, 0, "", as(T17, "a:0,65535,nnn")},
        {"a:0,40000", 0, 0, 0, "", as(T17, "a:0,40000")},
        {"a:0,65535,b", 0, 0, 0, "", as(T17, "a:0,65535,b")},
        {"a:0,32768,xx-xx", 0, 0, 0, "", as(T17, "a:0,32768,xx-xx")},
        {"a:0,32767", KIND_COPY, 0, 32767, "", ""},
        {"a:0,3,b", 0, 0, 0, "", msg19("a:0,3,b\n")},
        {"a:0,5,bu", 0, 0, 0, "", msg19("a:0,5,bu\n")},
        {"a:0,2,ub", 0, 0, 0, "", msg19("a:0,2,ub\n")},
        {"a:0,2,zb", 0, 0, 0, "", msg19("a:0,2,zb\n")},
        {"a:0,1,u", 0, 0, 0, "", msg19("a:0,1,u\n")},
        {"a:0,3,nuu", 0, 0, 0, "", msg19("a:0,3,nuu\n")},
        {"a:0,2,nq", 0, 0, 0, "", msg19("a:0,2,nq\n")},
        {"a:0,3,\"n n\"", 0, 0, 0, "", msg19("a:0,3,\"n n\"\n")},
        {"a:0,4,b", KIND_BINARY, 0, 4, "b", ""},
        {"a:0,1,b", KIND_BINARY, 0, 1, "b", ""},
        {"a:0,2,bu", KIND_BINARY, 0, 2, "bu", ""},
        {"a:0,2,buuu", KIND_BINARY, 0, 2, "buuu", ""},
        {"a:0,2,nu", KIND_NUMERIC, 0, 2, "nu", ""},
        {"a:0,4,ZZ09", KIND_NUMERIC, 0, 4, "ZZ09", ""},
        {"a:0,5,xx-xx", KIND_EDIT, 0, 5, "xx-xx", ""},
        {"a:1,9,\"nnn,nnn,z\"", KIND_EDIT, 1, 9, "nnn,nnn,z", ""},
        {"a:0,8,$*+-./nz", KIND_EDIT, 0, 8, "$*+-./nz", ""},
        {"a:0,2,nn;c", 0, 0, 0, "", msg19("a:0,2,nn;c\n")},  // a bare text holds the ;
        {"a:0,2,nn ;c", KIND_NUMERIC, 0, 2, "nn", ""},
        {"a:0,2,\"nn\";c", KIND_NUMERIC, 0, 2, "nn", ""},
        {"a:0,2,nn\0q"s, KIND_NUMERIC, 0, 2, "nn", ""},      // the zero byte ends the line
        {"a:0,5," + n25, KIND_NUMERIC, 0, 5, std::string(21, 'n'), ""},  // cut, no message
        {"a:2,\"%10s\"", KIND_FFORMAT, 2, 4, "%10s", ""},
        {"a:0,\"[\\t%-5.2s]\"", KIND_FFORMAT, 0, 9, "[\t%-5.2s]", ""},
        {"a:0, \"%s\"", 0, 0, 0, "", as(T17, "a:0, \"%s\"")},  // len read from the blank
        {"a:0,\"%10s", 0, 0, 0, "", as(T16, "a:0,\"%10s")},
        {"a:0,\"%d\"", 0, 0, 0, "", as(T_FFORMAT, "a:0,\"%d\"")},
        {"a:0,\"%s%s\"", 0, 0, 0, "", as(T_FFORMAT, "a:0,\"%s%s\"")},
        {"a:0,\"50%\"", 0, 0, 0, "", as(T_FFORMAT, "a:0,\"50%\"")},
        {"a", 0, 0, 0, "", as(T15, "a")},                  // ends behind the letter
        {"a:", 0, 0, 0, "", as(T15, "a:")},
        {"$:2,\"A\\qB\\n\"", KIND_MESSAGE, 2, 3, "AB\n", ""},
        {"$:0,\"" + std::string(20, 'm') + "\"", KIND_MESSAGE, 0, 20, std::string(20, 'm'), ""},
        {"$:0,\"" + std::string(21, 'm') + "\"", 0, 0, 0, "",
         as(T12, "$:0,\"" + std::string(21, 'm') + "\"")},
        {"$:0,\"abc", 0, 0, 0, "", as(T12, "$:0,\"abc")},
        {"$:0, \"X\"", 0, 0, 0, "", as(T11, "$:0, \"X\"")},
        {"$:0,X", 0, 0, 0, "", as(T11, "$:0,X")},
        {"$:0", 0, 0, 0, "", as(T10, "$:0")},
        {"$", 0, 0, 0, "", as(T10, "$")},                  // ends behind the '$'
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        int r = read(R + OK + c.line + "\n");
        // A line with a zero byte shows only the bytes before it.
        EXPECT_EQ(out, c.msg);
        if (!c.msg.empty()) {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(ConvDef.itemCount, 1);  // the failing line is not counted
            continue;
        }
        ASSERT_EQ(r, 0);
        EXPECT_EQ(ConvDef.itemCount, 2);
        EXPECT_EQ(ConvDef.Item.sq[1], c.line[0]);
        EXPECT_EQ(ConvDef.Item.kind[1], c.kind);
        EXPECT_EQ(ConvDef.Item.skp[1], c.skp);
        EXPECT_EQ(ConvDef.Item.len[1], c.len);
        EXPECT_EQ(std::string(ConvDef.Item.form[1]), c.form);
        EXPECT_EQ(ConvDef.msgCount, c.kind == KIND_MESSAGE ? 1 : 0);
    }
}

// Count ("#") and total ("+" and a letter) lines behind the accepted item
// "z:0,1": what they give as item 1, or the message they print. They take
// the form of a field item and no order letter: "+z" beside "z:0,1" is
// accepted, and so is a field item of the letter behind a total.
TEST_F(DefFile, ReadsCountAndTotalItems)
{
    struct Case {
        std::string lines;
        char sq; char source; int kind; int len; std::string form;  // item 1, when accepted
        int items; int tallies;                                     // when accepted
        std::string msg;                                            // else the message
    };
    const Case cases[] = {
        {"#:0,6,nnnnnn", '#', '#', KIND_NUMERIC, 6, "nnnnnn", 2, 1, ""},
        {"#:1,\"%3s\"", '#', '#', KIND_FFORMAT, 3, "%3s", 2, 1, ""},
        {"#:0,4,b", '#', '#', KIND_BINARY, 4, "b", 2, 1, ""},
        {"#:0,5", '#', '#', KIND_COPY, 5, "", 2, 1, ""},
        {"+z:0,12,nnnnnnnnnnnn", 'z', '+', KIND_NUMERIC, 12, "nnnnnnnnnnnn", 2, 1, ""},
        {"+a:0,\"%12s\"\na:0,1\n+a:0,3", 'a', '+', KIND_FFORMAT, 4, "%12s", 4, 2, ""},
        {"#:0", 0, 0, 0, 0, "", 0, 0, shows(T15, "#:0\n")},
        {"+1:0,1", 0, 0, 0, 0, "", 0, 0, msg13('+')},
        {"+A:0,1", 0, 0, 0, 0, "", 0, 0, msg13('+')},
        {"+", 0, 0, 0, 0, "", 0, 0, msg13('+')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        int r = read(R + OK + c.lines + "\n");
        EXPECT_EQ(out, c.msg);
        if (!c.msg.empty()) {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(ConvDef.itemCount, 1);
            EXPECT_EQ(ConvDef.tallyCount, 0);
            continue;
        }
        ASSERT_EQ(r, 0);
        EXPECT_EQ(ConvDef.itemCount, c.items);
        EXPECT_EQ(ConvDef.tallyCount, c.tallies);
        EXPECT_EQ(ConvDef.msgCount, 0);
        EXPECT_EQ(ConvDef.Item.source[0], 0);
        EXPECT_EQ(ConvDef.Item.sq[1], c.sq);
        EXPECT_EQ(ConvDef.Item.source[1], c.source);
        EXPECT_EQ(ConvDef.Item.kind[1], c.kind);
        EXPECT_EQ(ConvDef.Item.len[1], c.len);
        EXPECT_EQ(std::string(ConvDef.Item.form[1]), c.form);
    }
}

// "DBC:" takes a sign as "DAM:" does; whole characters are off without it.
TEST_F(DefFile, ReadsTheWholeCharacterSwitch)
{
    struct Case { std::string head; int result; int dbc; int dam; std::string msg; };
    const Case cases[] = {
        {"", 0, 0, 0, ""},
        {"DBC:+\n", 0, 1, 0, ""},
        {" DBC: \t+x\n", 0, 1, 0, ""},
        {"DBC:+\nDBC:-\n", 0, 0, 0, ""},
        {"DBC:+\nDAM:-\n", 0, 1, 0, ""},  // each keyword its own value
        {"DBC:y\n", 1, -1, 0, shows(T2, "DBC:y\n")},
        {"DBC:\n", 1, -1, 0, shows(T2, "DBC:\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        EXPECT_EQ(read(c.head + R + OK), c.result);
        EXPECT_EQ(out, c.msg);
        if (c.result == 0)
            EXPECT_EQ(ConvDef.dbc, c.dbc);
        EXPECT_EQ(ConvDef.dam, c.dam);
    }
}

TEST_F(DefFile, PrintsEveryMessage)
{
    std::string items32 = R + "RD:\n";
    for (char c = 'a'; c <= 'z'; c++)
        items32 += c + ":0,1\n"s;
    items32 += repeat("$:0,\"m\"\n", 6);
    // '.' at 4,092: "001" would end at 4,095 and its zero byte at 4,096, past
    // the 4,096 bytes of the name.
    const std::string noRoom = std::string(4092, 'a') + ".tx";
    struct Case { std::string name; const char* nameIn; std::string text; int result; std::string want; };
    const Case cases[] = {
        {"2 LRL 0", "out.txt", "LRL:0\n" + R + OK, 1, shows(T2, "LRL:0\n")},
        {"2 LRL 1001", "out.txt", "LRL:1001\n" + R + OK, 1, shows(T2, "LRL:1001\n")},
        {"2 DAM sign", "out.txt", "DAM:x\n" + R + OK, 1, shows(T2, "DAM:x\n")},
        {"2 DAM none", "out.txt", "DAM:\n" + R + OK, 1, shows(T2, "DAM:\n")},
        {"2 WIN 11", "out.txt", "WIN:\"abcdefghijk\"\n", 1, shows(T2, "WIN:\"abcdefghijk\"\n")},
        {"2 WIN 13", "out.txt", "WIN:abcdefghijklm\n", 1, shows(T2, "WIN:abcdefghijklm\n")},
        {"2 FSL 0", "out.txt", "FSL:0\n", 1, shows(T2, "FSL:0\n")},
        {"2 FSL no dot", "out", "FSL:5\n", 1, shows(T2, "FSL:5\n")},
        {"2 FSL no room", noRoom.c_str(), "FSL:5\n", 1, shows(T2, "FSL:5\n")},
        {"3", "out.txt", "DAM:+\n" + R + OK, 1,
         headA() + sjis("\tＤＡＭ形式にはレコード長を指定しておくんなはれ。\n")},
        {"3 before 4", "out.txt", "DAM:+\n", 1,
         headA() + sjis("\tＤＡＭ形式にはレコード長を指定しておくんなはれ。\n")},
        {"4 empty file", "out.txt", "", 1, msg4("")},
        {"4 keywords only", "out.txt", "LRL:5\nFSL:2\n", 1, msg4("FSL:2\n")},
        {"4 comment last", "out.txt", "LRL:5\n; end\n", 1, msg4("; end\n")},
        {"4 blank in front", "out.txt", " RECDEF\n" + OK, 1, msg4(" RECDEF\n")},
        {"4 short", "out.txt", "RECDE\n", 1, msg4("RECDE\n")},
        {"4 blanks line", "out.txt", "   \n" + R, 1, msg4("   \n")},
        {"5", "out.txt", R + OK + repeat("RD:\n", 16), 1, shows(T5, "RD:\n")},
        {"5 after RH", "out.txt", R + OK + repeat("RD:\n", 15) + "RH:\nRD:\n", 1,
         shows(T5, "RD:\n")},
        {"6", "out.txt", R + OK + "RH:\nRD:\n", 1, shows(T6, "RD:\n")},
        {"6 after RF", "out.txt", R + OK + "RF:\n \tRD: x\n", 1, shows(T6, " \tRD: x\n")},
        {"7", "out.txt", R + OK + "RF:\nRH:\n", 1, shows(T7, "RH:\n")},
        {"7 second RH", "out.txt", R + OK + "RH:\nRF:\nRH:\n", 1, shows(T7, "RH:\n")},
        {"8", "out.txt", R + OK + "RH:\nRH:\n", 1, shows(T8, "RH:\n")},
        {"9", "out.txt", R + OK + "RF:\nRF:\n", 1, shows(T9, "RF:\n")},
        {"10 last line", "out.txt", R + OK + "$", 1, shows(T10, "$")},
        {"13", "out.txt", R + OK + "A:0,1\n", 1, msg13('A')},
        {"13 blanks", "out.txt", R + OK + "   \n", 1, msg13('\n')},
        {"14", "out.txt", R + "RD:\na:0,1\nRF:\na:0,2\n", 1,
         headA() + sjis("\tあれぇ、順序指定'a' はもう使こてまっせ。\n")},
        {"15 zero byte", "out.txt", R + OK + "a:0\0,5\n"s, 1, shows(T15, "a:0")},
        {"20", "out.txt", R + "RD:\nENDREC\n", 1, msg20()},
        {"20 nothing", "out.txt", R, 1, msg20()},
        {"20 after error", "out.txt", R + "A\n", 1, msg13('A') + msg20()},
        {"13 20 21", "out.txt", "DAM:+\nLRL:80\nRECDEF\nAb:0,1\n", 1,
         msg13('A') + msg20() + msg21()},
        {"21 after error", "out.txt", "DAM:+\nLRL:80\nRECDEF\na:0,1\nRH:\nRD:\n", 1,
         shows(T6, "RD:\n") + msg21()},
        {"32 items", "out.txt", items32, 0, ""},
        // checked before the first byte: 'A' would give message 13
        {"33rd item", "out.txt", items32 + "A\n", 1, shows(T_ITEMS, "A\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        strcpy(outName, c.nameIn);
        EXPECT_EQ(read(c.text), c.result);
        EXPECT_EQ(out, c.want);
    }
    EXPECT_EQ(ConvDef.itemCount, ITEM_MAX);  // the 33rd item line
    EXPECT_EQ(ConvDef.groupStart[1], ITEM_MAX);
}

TEST_F(DefFile, ReportsMissingFile)
{
    // 定 92 E8 (JIS 446A), 義 8B 60 (JIS 3541) in the header
    std::string want = headA() + sjis("\t定義ファイル'd.ctx' が見つかりまへん。\n");
    ConsoleCapture cap;
    EXPECT_EQ(readDefinition(winChars), 1);
    EXPECT_EQ(cap.take(), want);
    ASSERT_TRUE(std::filesystem::create_directory("d.ctx"));  // a folder is no file
    EXPECT_EQ(readDefinition(winChars), 1);
    EXPECT_EQ(cap.take(), want);
}

// A read that fails (the process's own memory at address 0, which is never
// mapped) ends the reading with its own message, not as the end of the file.
TEST_F(DefFile, ReportsReadError)
{
    ASSERT_EQ(symlink("/proc/self/mem", "d.ctx"), 0);
    ConsoleCapture cap;
    EXPECT_EQ(readDefinition(winChars), 1);
    // tab; 定 92 E8 義 8B 60 フ 83 74 ァ 83 40 イ 83 43 ル 83 8B; 'd.ctx' and a
    // blank; が 82 AA 読 93 C7 (JIS 4649) め 82 DF ま 82 DC へ 82 D6 ん 82 F1;
    // 。 81 42; LF
    EXPECT_EQ(cap.take(), headA() +
                              "\x09\x92\xe8\x8b\x60\x83\x74\x83\x40\x83\x43\x83\x8b'd.ctx' "
                              "\x82\xaa\x93\xc7\x82\xdf\x82\xdc\x82\xd6\x82\xf1\x81\x42\x0a");
}

TEST_F(DefFile, PinsTheDamMessageBytes)
{
    ASSERT_EQ(read("DAM:+\nLRL:80\nRECDEF\nRD:\na:0,1\nRD:\nb:0,1\n"), 1);
    // LF, bell; 【 81 79; Ｚ 82 79 Ｅ 82 64 Ｌ 82 6B Ｍ 82 6C; ": "; 定 92 E8
    // 義 8B 60; 】 81 7A; LF (header B)
    const std::string head =
        "\x0a\x07\x81\x79\x82\x79\x82\x64\x82\x6b\x82\x6c\x3a\x20\x92\xe8\x8b\x60\x81\x7a\x0a";
    // tab; Ｄ 82 63 Ａ 82 60 Ｍ 82 6C; の 82 CC; 場 8F EA (JIS 3E6C); 合 8D 87 (JIS 3967);
    // は 82 CD; 、 81 41; Ｒ 82 71 Ｄ 82 63; は 82 CD; １ 82 50; つ 82 C2 に 82 C9
    // し 82 B5 て 82 C4 お 82 A8 く 82 AD ん 82 F1 な 82 C8 は 82 CD れ 82 EA; 。 81 42; LF
    const std::string text =
        "\x09\x82\x63\x82\x60\x82\x6c\x82\xcc\x8f\xea\x8d\x87\x82\xcd\x81\x41\x82\x71\x82\x63"
        "\x82\xcd\x82\x50\x82\xc2\x82\xc9\x82\xb5\x82\xc4\x82\xa8\x82\xad\x82\xf1\x82\xc8"
        "\x82\xcd\x82\xea\x81\x42\x0a";
    EXPECT_EQ(out, head + text);
}

}  // namespace
