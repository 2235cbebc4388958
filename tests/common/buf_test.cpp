// subText: the part-of-text copy every area uses.
#include "common/buf.h"

#include <gtest/gtest.h>

TEST(SubText, CopiesByBytePosition)
{
    struct Case { const char* src; int pos; int len; const char* want; bool null; };
    const Case cases[] = {
        {"abcdef", 1, 3, "abc", false},
        {"abcdef", 0, 3, "abc", false},   // 0 counts as 1
        {"abcdef", 5, 10, "ef", false},   // stops at the end of src
        {"abcdef", 6, 1, "f", false},
        {"abcdef", 7, 1, "", true},       // beyond the end
        {"", 1, 5, "", true},             // empty src
        {"abcdef", -1, 3, "", true},      // negative
        {"abcdef", 2, 0, "", false},      // no length
        {"\x82\xa0\x82\xa2", 1, 3, "\x82\xa0\x82", false},  // cuts a double-byte character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.src) + " " + std::to_string(c.pos));
        char dst[32] = "junk";
        char* r = subText(dst, c.src, c.pos, c.len);
        EXPECT_STREQ(dst, c.want);
        EXPECT_EQ(r == nullptr, c.null);
    }
}

#include "support/capture.h"

// The test helper that turns expected texts into Shift-JIS must agree with
// bytes worked out by hand from the code table.
TEST(Sjis, MatchesHandMadeBytes)
{
    // 【 81 79, Ｚ 82 79, Ｅ 82 64, Ｌ 82 6B, Ｍ 82 6C, 】 81 7A, 引 88 F8, 数 90 94
    EXPECT_EQ(sjis("【ＺＥＬＭ: 引数】"),
              "\x81\x79\x82\x79\x82\x64\x82\x6b\x82\x6c: \x88\xf8\x90\x94\x81\x7a");
    // ｿ (half-width katakana) A6+19 = BF; 表 95 5C (trail byte is a backslash)
    EXPECT_EQ(sjis("ｿ表"), "\xbf\x95\x5c");
}
