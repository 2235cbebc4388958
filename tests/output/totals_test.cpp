// Counts and totals: the values a total takes, its exact sum and its text,
// the two messages, and the count and total texts edited by every kind.
#include "output/totals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/buf.h"
#include "def/conv_def.h"
#include "input/split_field.h"
#include "output/item_chain.h"
#include "support/capture.h"
#include "support/captured_test.h"

using namespace std::string_literals;

namespace {

class TotalsTest : public CapturedTest {
protected:
    // Item 0 totals field a, item 1 counts; item 2 is added by some tests.
    void SetUp() override
    {
        CapturedTest::SetUp();
        setTally(0, '+', 'a', KIND_COPY, 40, "");
        setTally(1, '#', '#', KIND_COPY, 40, "");
        resetTotals();
    }

    static void setTally(int k, char source, char sq, uint8_t kind, int16_t len,
                         const std::string& form)
    {
        ConvDef.Item.source[k] = source;
        ConvDef.Item.sq[k] = sq;
        ConvDef.Item.kind[k] = kind;
        ConvDef.Item.len[k] = len;
        strcpy(ConvDef.Item.form[k], form.c_str());
        if (ConvDef.itemCount <= k)
            ConvDef.itemCount = static_cast<int16_t>(k + 1);
        ConvDef.tallyCount = ConvDef.itemCount;
    }

    // Takes a line whose field a is text (and whose other fields are empty)
    // into the counts. Returns what addLineToTotals returns.
    static int addLine(const std::string& text)
    {
        fieldFill = 0;
        memcpy(fieldStore, text.data(), text.size());
        FieldTable[0] = {0, static_cast<int16_t>(text.size())};
        return addLineToTotals();
    }

    static std::string text(int16_t k)
    {
        const char* p;
        const int n = tallyText(k, &p);
        return std::string(p, static_cast<size_t>(n));
    }
};

// The two messages: "\n\a【ＺＥＬＭ】\n" and the text.
std::string notNumber(const std::string& field)
{
    return sjis("\n\a【ＺＥＬＭ】\n\tＵ７の 'a' の項目が数字とちゃいまっせ。'") + field + "'\n";
}
// LF, bell, 【 81 79 Ｚ 82 79 Ｅ 82 64 Ｌ 82 6B Ｍ 82 6C 】 81 7A, LF; tab, 'a',
// a blank, の 82 CC 合 8D 87 計 8C 76 が 82 AA 大 91 E5 き 82 AB す 82 B7
// ぎ 82 AC ま 82 DC っ 82 C1 せ 82 B9 。 81 42, LF
const std::string TOO_LARGE =
    "\x0a\x07\x81\x79\x82\x79\x82\x64\x82\x6b\x82\x6c\x81\x7a\x0a"
    "\x09'a' \x82\xcc\x8d\x87\x8c\x76\x82\xaa\x91\xe5\x82\xab\x82\xb7\x82\xac\x82\xdc\x82\xc1"
    "\x82\xb9\x81\x42\x0a";

TEST_F(TotalsTest, AddsValuesExactly)
{
    struct Case {
        std::vector<std::string> values;  // field a of each line
        std::string total;                // the total's text after them
    };
    const std::string up = "\x81\xa3", down = "\x81\xa2";  // ▲ and △
    const Case cases[] = {
        {{"1", "2", "3"}, "6"},
        {{"1,234", "-34"}, "1200"},
        {{"1,000,000", "007"}, "1000007"},       // no leading zeros in the text
        {{" +5 ", "  ", ""}, "5"},               // blanks around; blank and empty are 0
        {{}, "0"},                               // no line yet
        {{up + "100", "50"}, "-50"},             // ▲ is negative
        {{down + "3"}, "-3"},                    // so is △
        {{" " + up + "1,5 "}, "-15"},
        {{"-0"}, "0"},
        {{"0.5"}, "0.5"},                        // at least "0" in front of the point
        {{"1", "0.50"}, "1.50"},                 // 1 rescaled to 100 hundredths
        {{"0.25", "-1"}, "-0.75"},
        {{"-0.5", "0.5"}, "0.0"},                // decimals seen: the point stays
        {{"1.5", "2.25", "0.125"}, "3.875"},     // 1500 + 2250 + 125 thousandths
        {{"2.50", "1"}, "3.50"},
        {{"9223372036854775807"}, "9223372036854775807"},
        {{"-9223372036854775808"}, "-9223372036854775808"},
        {{"0.000000000000000001"}, "0.000000000000000001"},  // 18 decimals
        // 922337203685477580 x 10 + 1 = 9223372036854775801, within 64 bits
        {{"922337203685477580", "0.1"}, "922337203685477580.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        SetUp();
        for (const std::string& v : c.values)
            ASSERT_EQ(addLine(v), 0) << v;
        EXPECT_EQ(text(0), c.total);
        EXPECT_EQ(text(1), std::to_string(c.values.size()));  // the count
        EXPECT_EQ(console->take(), "");
    }
}

TEST_F(TotalsTest, RefusesWhatIsNoNumberOrTooLarge)
{
    struct Case {
        std::vector<std::string> values;  // the last one fails
        std::string msg;
    };
    const Case cases[] = {
        {{"12a"}, notNumber("12a")},
        {{"1,,2"}, notNumber("1,,2")},          // a comma only between two digits
        {{",1"}, notNumber(",1")},
        {{"1,"}, notNumber("1,")},
        {{"1,234.5,6"}, notNumber("1,234.5,6")},  // none among the decimals
        {{"1."}, notNumber("1.")},              // a point needs a decimal behind
        {{".5"}, notNumber(".5")},              // and a digit in front
        {{"+-1"}, notNumber("+-1")},
        {{"- 1"}, notNumber("- 1")},            // blanks only around the value
        {{"1 2"}, notNumber("1 2")},
        {{"\x81\xa3"}, notNumber("\x81\xa3")},  // a sign alone
        {{"\x82\x4f"}, notNumber("\x82\x4f")},  // a full-width ０ is no digit
        {{"5", "1\0"s}, notNumber("1")},        // the message shows up to the zero byte
        {{"0.0000000000000000001"}, notNumber("0.0000000000000000001")},  // 19 decimals
        // 19 decimals and too many digits: not a number comes first
        {{"99999999999999999999.0000000000000000001"},
         notNumber("99999999999999999999.0000000000000000001")},
        {{"9223372036854775807", "1"}, TOO_LARGE},
        {{"-9223372036854775808", "-1"}, TOO_LARGE},
        {{"9223372036854775808"}, TOO_LARGE},   // one value beyond 64 bits
        {{"99999999999999999999"}, TOO_LARGE},
        // 922337203685477581 x 10 = 9223372036854775810, beyond 2^63 - 1
        {{"922337203685477581", "0.1"}, TOO_LARGE},
        // 10 at 18 decimals is 10^19, beyond 2^63 - 1
        {{"0.000000000000000001", "10"}, TOO_LARGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values.back());
        SetUp();
        for (size_t i = 0; i + 1 < c.values.size(); i++)
            ASSERT_EQ(addLine(c.values[i]), 0);
        EXPECT_EQ(addLine(c.values.back()), 1);
        EXPECT_EQ(console->take(), c.msg);
    }
}

TEST_F(TotalsTest, EachFileStartsAgain)
{
    ASSERT_EQ(addLine("1.5"), 0);
    ASSERT_EQ(addLine("2"), 0);
    EXPECT_EQ(text(0), "3.5");
    EXPECT_EQ(text(1), "2");
    resetTotals();
    EXPECT_EQ(text(0), "0");  // no decimals seen in the new file
    EXPECT_EQ(text(1), "0");
    ASSERT_EQ(addLine("4"), 0);
    EXPECT_EQ(text(0), "4");
    EXPECT_EQ(text(1), "1");
}

// The count's and the total's texts go through each kind as a field holding
// them would; · in the comments is a blank.
TEST_F(TotalsTest, EditsTheTextsByEveryKind)
{
    struct Case {
        char source;
        uint8_t kind;
        int16_t len;
        const char* form;
        std::string want;
    };
    const Case cases[] = {
        {'#', KIND_NUMERIC, 0, "nnnnnn", "000012"},         // 12 zero-filled in six
        {'#', KIND_FFORMAT, 3, "%3s", " 12"},
        {'#', KIND_BINARY, 4, "b", "\x0c\x00\x00\x00"s},    // 12, low byte first
        {'#', KIND_COPY, 3, "", "12 "},
        {'+', KIND_FFORMAT, 4, "%12s", "    -1234.50"},     // 12 - 8 = 4 blanks
        // 12 - 8 = 4 pad zeros; "-" dropped, the point written like a digit
        {'+', KIND_NUMERIC, 0, "nnnnnnnnnnnn", "00001234.50"},
        {'+', KIND_EDIT, 0, "$xxxxxxx", "1234.50"},         // "$" steps over the "-"
        {'+', KIND_BINARY, 2, "b", "\x2e\xfb"},             // -1234 = 0xFB2E, the point ends it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        SetUp();
        setTally(2, c.source, c.source == '#' ? '#' : 'a', c.kind, c.len, c.form);
        resetTotals();
        // 12 lines whose values add up to -1234.50: eleven 0s and -1234.5 at
        // two decimals (-1,234.50).
        for (int i = 0; i < 11; i++)
            ASSERT_EQ(addLine("0"), 0);
        ASSERT_EQ(addLine("-1,234.50"), 0);
        ibp = 0;
        ASSERT_EQ(editItem(2), 0);
        EXPECT_EQ(std::string(buf, static_cast<size_t>(ibp)), c.want);
    }
}

}  // namespace
