// The item editor: each kind written into the record in buf, and the limit.
#include "output/item_chain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/buf.h"
#include "def/conv_def.h"
#include "input/split_field.h"
#include "support/capture.h"
#include "support/captured_test.h"

using namespace std::string_literals;

namespace {

// "\x1b[24;1H", then "\n\a【ＺＥＬＭ: 出力編集】" and
// "\tありゃりゃ、失敗してしもうた、堪忍やで。\n"; the figures follow.
const std::string FAILED =
    "\x1b[24;1H" + sjis("\n\a【ＺＥＬＭ: 出力編集】\tありゃりゃ、失敗してしもうた、堪忍やで。\n");

class EditTest : public CapturedTest {
protected:
    // Gives field f the text t, stored behind the texts already stored.
    static void setField(int f, const std::string& t)
    {
        memcpy(fieldStore + fieldFill, t.data(), t.size());
        FieldTable[f].start = fieldFill;
        FieldTable[f].length = static_cast<int16_t>(t.size());
        fieldFill = static_cast<int16_t>(fieldFill + t.size());
    }

    // Appends item k: field letter sq, kind, skp, len and form. len < 0 takes
    // the byte length of form (as for formats and messages).
    static void setItem(int k, char sq, uint8_t kind, int16_t skp, int16_t len,
                        const std::string& form = "")
    {
        ConvDef.Item.sq[k] = sq;
        ConvDef.Item.kind[k] = kind;
        ConvDef.Item.skp[k] = skp;
        ConvDef.Item.len[k] = len < 0 ? static_cast<int16_t>(form.size()) : len;
        memcpy(ConvDef.Item.form[k], form.data(), form.size());
        ConvDef.Item.form[k][form.size()] = '\0';
        if (ConvDef.itemCount <= k)
            ConvDef.itemCount = static_cast<int16_t>(k + 1);
    }

    // The record bytes written so far.
    static std::string record() { return std::string(buf, ibp); }
};

// Every example of the item kinds; · in the comments is a blank.
TEST_F(EditTest, EditsTheExamples)
{
    struct Case {
        uint8_t kind;
        int16_t len;
        const char* form;
        const char* field;
        std::string want;
    };
    const Case cases[] = {
        {KIND_COPY, 5, "", "AB", "AB   "},
        {KIND_COPY, 5, "", "ABCDEFG", "ABCDE"},
        {KIND_FFORMAT, -1, "%-6s|", "ab", "ab    |"},
        {KIND_FFORMAT, -1, "%6s", "ab", "    ab"},
        {KIND_FFORMAT, -1, "%.3s", "abcdef", "abc"},
        {KIND_EDIT, 0, "xxxx/xx/xx", "19930401", "1993/04/01"},
        {KIND_EDIT, 0, "zzzz/zz/zz", "19930401", "1993/ 4/ 1"},  // "/" clears the flag
        {KIND_EDIT, 0, "xxxx/xx/xx", "1993", "1993//"},          // literals only, field used up
        {KIND_EDIT, 0, "zzz,zzn", "001234", "  1,234"},
        {KIND_EDIT, 0, "zzz,zzn", "000012", "   , 12"},          // comma written, then "0" blanked
        {KIND_EDIT, 0, "n,$nnn", "1,234", "1,234"},              // "$" steps over the field's comma
        {KIND_EDIT, 0, "n,nnn", "1,234", "1,23"},                // the field's comma is dropped
        {KIND_EDIT, 0, "x$x", "abc", "ac"},
        {KIND_NUMERIC, 0, "nnnnn", "123", "00123"},      // 2 pad zeros, then 123
        {KIND_NUMERIC, 0, "nnnn", "-123", "123"},        // "-" dropped
        {KIND_NUMERIC, 0, "nnn", "  5", "005"},          // blanks under "n" before the flag
        {KIND_NUMERIC, 0, "zzzzn", "12", "   12"},       // 3 pad blanks
        {KIND_NUMERIC, 0, "nnn", "12345", "345"},        // the leftmost 2 bytes skipped
        {KIND_NUMERIC, 0, "nnnnn", "   12", "00012"},
        {KIND_NUMERIC, 0, "nnnnn", "-12", "0012"},       // 2 pad zeros, "-" dropped
        {KIND_NUMERIC, 0, "zzzzn", "0000", "     "},     // 1 pad, 4 zeros blanked, "n" finds none
        {KIND_NUMERIC, 0, "zzzzn", "00", "     "},       // 3 pad, 2 zeros blanked
        {KIND_NUMERIC, 0, "nnAnn", "12345", "1234"},     // "A" writes nothing, takes nothing
        {KIND_BINARY, 1, "b", "300", "\x2c"},            // 300 - 256 = 44
        {KIND_BINARY, 2, "b", "258", "\x02\x01"},        // 258 = 0x0102
        {KIND_BINARY, 2, "b", " +7x", "\x07\x00"s},
        {KIND_BINARY, 2, "b", "-1", "\xff\xff"},
        {KIND_BINARY, 4, "b", "65536", "\x00\x00\x01\x00"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.form) + " " + c.field);
        restart();
        setItem(0, 'a', c.kind, 0, c.len, c.form);
        setField(0, c.field);
        EXPECT_EQ(editItem(0), 0);
        EXPECT_EQ(record(), c.want);
        EXPECT_EQ(console->take(), "");
    }
}

// Further edits: blanks in front, cut characters, the flag, wrapping numbers,
// messages and kinds outside the table.
TEST_F(EditTest, EditsFieldContents)
{
    struct Case {
        uint8_t kind;
        int16_t skp;
        int16_t len;
        std::string form;
        std::string field;
        std::string want;
    };
    const Case cases[] = {
        {KIND_COPY, 2, 3, "", "abc", "  abc"},                       // 2 blanks first
        {KIND_COPY, 0, 3, "", "\x82\xa0\x82\xa2", "\x82\xa0\x82"},  // あい cut after 3 bytes
        {KIND_COPY, 0, 0, "", "abc", ""},
        {KIND_COPY, -2, 2, "", "abc", "ab"},                         // negative skp: no blanks
        {KIND_EDIT, 0, 0, "zz/zz/zz", "010203", " 1/ 2/ 3"},         // each part blanks its zero
        {KIND_EDIT, 0, 0, "zzzz", "0.50", " .50"},                   // "." sets the flag
        {KIND_EDIT, 0, 0, "zzzz", "-012", " 12"},                    // "-" dropped, "0" blanked
        {KIND_NUMERIC, 0, 0, "zzzz", " 1 2", " 12"},                 // later blank dropped
        {KIND_BINARY, 0, 4, "b", "-1", "\xff\xff\xff\xff"},
        {KIND_BINARY, 0, 1, "b", "\t-2", "\xfe"},                    // -2 + 256 = 254
        {KIND_BINARY, 0, 4, "b", "4294967297", "\x01\x00\x00\x00"s},  // 2^32 + 1
        {KIND_BINARY, 0, 4, "b", "18446744073709551617", "\x01\x00\x00\x00"s},  // 2^64 + 1
        {KIND_BINARY, 0, 2, "bu", "abc", "\x00\x00"s},               // no number
        {KIND_BINARY, 0, 2, "b", "1\0002"s, "\x01\x00"s},            // a zero byte ends it
        {KIND_BINARY, 0, 3, "b", "7", ""},                           // no such width
        {KIND_MESSAGE, 1, -1, "**\n", "", " **\n"},
        {KIND_MESSAGE, 2, -1, "", "", "  "},                         // empty text: the blanks
        {0, 2, 3, "x", "abc", "  "},                                 // no kind: the blanks
        {7, 1, 3, "x", "abc", " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form + " " + c.field);
        restart();
        setItem(0, c.kind == KIND_MESSAGE ? '$' : 'a', c.kind, c.skp, c.len, c.form);
        setField(0, c.field);
        EXPECT_EQ(editItem(0), 0);
        EXPECT_EQ(record(), c.want);
        EXPECT_EQ(console->take(), "");
    }
}

// An empty field and a field no line has had give the same bytes.
TEST_F(EditTest, EditsEmptyAndUnsetFields)
{
    struct Case { uint8_t kind; int16_t len; const char* form; std::string want; };
    const Case cases[] = {
        {KIND_COPY, 3, "", "   "},
        {KIND_FFORMAT, -1, "%10s", "          "},
        {KIND_EDIT, 0, "xx/zz-nn", "/-"},  // only the literals
        {KIND_NUMERIC, 0, "nzz", "000"},   // 3 pad bytes, zeros after "n"
        {KIND_NUMERIC, 0, "znn", "   "},   // blanks otherwise
        {KIND_BINARY, 2, "b", "\x00\x00"s},
        {KIND_BINARY, 4, "b", "\x00\x00\x00\x00"s},
    };
    for (const Case& c : cases) {
        for (bool set : {true, false}) {
            SCOPED_TRACE(std::string(c.form) + (set ? " empty" : " not set"));
            restart();
            setItem(0, 'c', c.kind, 0, c.len, c.form);
            setField(0, "junk");
            if (set)
                setField(2, "");
            else
                FieldTable[2].start = NOT_SET;
            EXPECT_EQ(editItem(0), 0);
            EXPECT_EQ(record(), c.want);
        }
    }
}

// With whole characters on ("DBC:+"), a copy and an F-format's precision
// never cut a double-byte character after its first byte: that byte becomes
// a blank. The bytes are walked from the first, a byte 0x81-0x9F or
// 0xE0-0xFC taking the next with it. The plans leave these items to the
// editor, so editItems writes the same. あ 82 A0, い 82 A2, ぁ 82 9F.
TEST_F(EditTest, KeepsWholeCharactersWhenAsked)
{
    const std::string ai = "\x82\xa0\x82\xa2";  // あい
    struct Case { int8_t dbc; uint8_t kind; int16_t len; std::string form; std::string field;
                  std::string want; };
    const Case cases[] = {
        {1, KIND_COPY, 3, "", ai, "\x82\xa0 "},           // cut in い: its first byte blanked
        {0, KIND_COPY, 3, "", ai, "\x82\xa0\x82"},        // off: the byte stays
        {1, KIND_COPY, 2, "", ai, "\x82\xa0"},            // cut behind a second byte
        {1, KIND_COPY, 2, "", "a\x82\xa0", "a "},
        {1, KIND_COPY, 2, "", "ab\x82", "ab"},             // cut behind a single byte
        {1, KIND_COPY, 2, "", "\xb1\xb2\xb3", "\xb1\xb2"},  // half-width katakana
        // 9F is the second byte of ぁ here, so the cut behind it is whole
        {1, KIND_COPY, 2, "", "\x82\x9f\x82\xa0", "\x82\x9f"},
        {1, KIND_COPY, 3, "", "\x82\x9f\x82\xa0", "\x82\x9f "},
        {1, KIND_COPY, 1, "", "\xe0\x40", " "},           // E0-FC begin characters too
        {1, KIND_COPY, 1, "", "\xfc\x40", " "},
        {1, KIND_COPY, 1, "", "\xfd\x40", "\xfd"},        // 80 and FD-FF do not
        {1, KIND_COPY, 1, "", "\x80\x40", "\x80"},
        {1, KIND_COPY, 4, "", "a\x82", "a\x82  "},          // no cut: the text ends there
        {1, KIND_FFORMAT, -1, "%.3s", ai, "\x82\xa0 "},
        {0, KIND_FFORMAT, -1, "%.3s", ai, "\x82\xa0\x82"},
        {1, KIND_FFORMAT, -1, "%-6.3s|", ai, "\x82\xa0    |"},  // the cut text keeps 3 bytes
        {1, KIND_FFORMAT, -1, "[%6.3s]", ai, "[   \x82\xa0 ]"},
        {1, KIND_FFORMAT, -1, "%.2s", ai, "\x82\xa0"},
        {1, KIND_FFORMAT, -1, "%.2s", "a\x82\xa0", "a "},
        {1, KIND_FFORMAT, -1, "%.2s", "abc", "ab"},
        {1, KIND_FFORMAT, -1, "%5s", ai, " " + ai},          // no precision: no cut
        {1, KIND_EDIT, 0, "xxx", ai, "\x82\xa0\x82"},       // patterns are unchanged
        {1, KIND_NUMERIC, 0, "zzz", "12\x82", "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form + " " + c.field + " " + std::to_string(c.len));
        restart();
        ConvDef.dbc = c.dbc;
        setItem(0, 'a', c.kind, 0, c.len, c.form);
        setField(0, c.field);
        EXPECT_EQ(editItem(0), 0);
        EXPECT_EQ(record(), c.want);
        ConvDef.rdCount = 1;
        ConvDef.groupStart[1] = 1;
        prepareItemPlans();
        ibp = 0;
        EXPECT_EQ(editItems(0, 1), 0);
        dropItemPlans();
        EXPECT_EQ(record(), c.want);
    }
}

// The F-format formatter: "%%", the one conversion, widths and precisions.
TEST_F(EditTest, AppliesFFormats)
{
    struct Case { std::string form; std::string field; std::string want; };
    const Case cases[] = {
        {"[%s]", "ab", "[ab]"},
        {"%%%s%%", "ab", "%ab%"},
        {"100%%", "ab", "100%"},            // no conversion: the format's own text
        {"abc", "xyz", "abc"},
        {"%5.1s", "abc", "    a"},           // 4 blanks, then "a"
        {"%-5.2s|", "abc", "ab   |"},        // "ab", 3 blanks
        {"%.0s|%%", "abc", "|%"},
        {"%.s|", "abc", "|"},                // no digits: precision 0
        {"%1s", "abc", "abc"},               // width below the text's length
        {"%.9s", "abc", "abc"},
        {"%+ #05s", "ab", "   ab"},          // the other flags change nothing
        {"%0-4s|", "ab", "ab  |"},
        {"%s|", "a\0b"s, "a|"},              // the text ends at a zero byte
        // A second conversion, one we do not apply and a "%" that starts
        // none are refused by the definition reader (CheckFFormat).
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        restart();
        setItem(0, 'a', KIND_FFORMAT, 0, -1, c.form);
        setField(0, c.field);
        EXPECT_EQ(editItem(0), 0);
        EXPECT_EQ(record(), c.want);
        EXPECT_EQ(buf[ibp], '\0');  // the text is followed by a zero byte
        EXPECT_EQ(console->take(), "");
    }
}

// Records of exactly 1,001 bytes pass; the next byte fails with the message.
TEST_F(EditTest, StopsBehindPosition1000)
{
    // 998 blanks and "xyz": positions 0 to 1000.
    setItem(0, 'a', KIND_COPY, 998, 3);
    setItem(1, 'b', KIND_COPY, 0, 1);
    setField(0, "xyz");
    setField(1, "q");
    EXPECT_EQ(editItem(0), 0);
    EXPECT_EQ(ibp, 1001);
    EXPECT_EQ(buf[1000], 'z');
    EXPECT_EQ(console->take(), "");

    // The 1,002nd byte: buf holds 1,001 bytes of text, ibp stays 1001, the
    // message comes once and nothing is written.
    EXPECT_EQ(editItem(1), 1);
    EXPECT_EQ(ibp, 1001);
    EXPECT_EQ(buf[1001], '\0');
    EXPECT_EQ(console->take(), FAILED + "buf:1001, ibp:1001\n");

    // A copy of 5 at ibp 998 writes 3 bytes (998 to 1000) and stops.
    restart();
    setItem(0, 'a', KIND_COPY, 0, 5);
    setField(0, "abcde");
    memset(buf, 'r', 998);
    ibp = 998;
    EXPECT_EQ(editItem(0), 1);
    EXPECT_EQ(std::string(buf + 998, 4), "abc\0"s);
    EXPECT_EQ(console->take(), FAILED + "buf:1001, ibp:1001\n");
}

// An F-format item whose text may not fit fails before writing its text.
TEST_F(EditTest, RefusesFFormatsThatMayNotFit)
{
    struct Case { int16_t at; std::string form; bool ok; std::string want; };
    const Case cases[] = {
        // 990 + 10 + 2 = 1,002 > 1,001: refused, though "ab12345678" would fit.
        {990, "%s12345678", false, "ip:2 buf:990, ibp:990\n"},
        {989, "%s12345678", true, "ab12345678"},     // 989 + 10 + 2 = 1,001
        {0, "%30s", true, std::string(28, ' ') + "ab"},
        {2, "%999s", true, std::string(997, ' ') + "ab"},  // positions 2 to 1000
        {0, "%1001s", true, std::string(999, ' ') + "ab"},  // 0 to 1000, zero byte at 1001
        {3, "%999s", false, "ip:2 buf:3, ibp:3\n"},  // 999 bytes from 3 reach 1001
        {0, "%1002s", false, "ip:2 buf:0, ibp:0\n"},
        {0, "%99999999999999999s", false, "ip:2 buf:0, ibp:0\n"},  // no overflow
        {0, "%.99999999999999999s", true, "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form + " at " + std::to_string(c.at));
        restart();
        setItem(0, 'c', KIND_FFORMAT, 0, -1, c.form);
        setField(2, "ab");
        memset(buf, 'r', static_cast<size_t>(c.at));
        ibp = c.at;
        if (c.ok) {
            EXPECT_EQ(editItem(0), 0);
            EXPECT_EQ(std::string(buf + c.at, static_cast<size_t>(ibp - c.at)), c.want);
            EXPECT_EQ(buf[ibp], '\0');
            EXPECT_EQ(console->take(), "");
        } else {
            EXPECT_EQ(editItem(0), 1);
            EXPECT_EQ(ibp, c.at);
            EXPECT_EQ(buf[c.at], '\0');  // nothing written
            EXPECT_EQ(console->take(), FAILED + c.want);
        }
    }

    // The blanks in front are written before the refusal.
    restart();
    setItem(0, 'a', KIND_FFORMAT, 2, -1, "%1000s");
    EXPECT_EQ(editItem(0), 1);
    EXPECT_EQ(record(), "  ");
    EXPECT_EQ(console->take(), FAILED + "ip:0 buf:2, ibp:2\n");

    // A count reads no field and names field -1. Its text is "0" here, the
    // format 4 bytes: 996 + 4 + 1 = 1,001 fits, 997 + 4 + 1 does not.
    for (int16_t at : {996, 997}) {
        restart();
        setItem(0, '#', KIND_FFORMAT, 0, -1, "%-5s");
        ConvDef.Item.source[0] = SOURCE_COUNT;
        memset(buf, 'r', static_cast<size_t>(at));
        ibp = at;
        EXPECT_EQ(editItem(0), at == 996 ? 0 : 1);
        EXPECT_EQ(console->take(), at == 996 ? "" : FAILED + "ip:-1 buf:997, ibp:997\n");
    }
}

}  // namespace
