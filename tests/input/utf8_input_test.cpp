// UTF-8 input: the generated table against the C library's CP932 decoder
// and the rules, and what the transcoder refuses or cuts.
#include "input/utf8_input.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "input/cp932_table.h"
#include "support/cp932_rules.h"

namespace {

// The table holds exactly the codes the rules give: every code point above
// U+007F that some code decodes to has the preferred code, the second code
// points of the characters Unicode has twice have theirs, and every other
// code point of U+0080 to U+FFFF has none.
TEST(Cp932Table, HoldsExactlyTheCodesOfTheRules)
{
    const std::map<uint32_t, uint16_t> want = cp932Wanted();
    EXPECT_LT(want.rbegin()->first, 0x10000u);  // all of them in the table's range
    int coded = 0;
    for (uint32_t cp = 0x80; cp <= 0xFFFF; cp++) {
        auto it = want.find(cp);
        const uint16_t code = it != want.end() ? it->second : 0;
        EXPECT_EQ(cp932Code(cp), code) << std::hex << "U+" << cp;
        coded += code != 0 ? 1 : 0;
    }
    EXPECT_EQ(coded, static_cast<int>(want.size()));
    for (uint32_t cp = 0; cp < 0x80; cp++)
        EXPECT_EQ(cp932Code(cp), 0) << cp;  // ASCII is its own byte, not looked up
}

struct Case {
    const char* what;
    std::string in;
    size_t cap;
    Utf8Status status;
    std::string out;  // the Shift-JIS bytes written
    uint32_t codePoint;
};

TEST(TranscodeUtf8, StopsAtWhatItCannotTake)
{
    // clang-format off
    const Case cases[] = {
        {"zero byte is data", std::string("a\0b", 3), 999, UTF8_OK, std::string("a\0b", 3), 0},
        {"2-byte form", "\xc2\xa7", 999, UTF8_OK, "\x81\x98", 0},            // § -> 81 98
        {"stray continuation", "a\x80" "b", 999, UTF8_BROKEN, "a", 0},
        {"cut short at the end", "a\xc3", 999, UTF8_BROKEN, "a", 0},
        {"3-byte form cut short", "\xe3\x81", 999, UTF8_BROKEN, "", 0},
        {"continuation missing", "\xe3\x81" "a", 999, UTF8_BROKEN, "", 0},
        {"overlong 2-byte", "\xc0\x80", 999, UTF8_BROKEN, "", 0},
        {"overlong 2-byte C1", "\xc1\xbf", 999, UTF8_BROKEN, "", 0},
        {"overlong 3-byte", "\xe0\x80\xaf", 999, UTF8_BROKEN, "", 0},
        {"overlong 4-byte", "\xf0\x80\x80\x80", 999, UTF8_BROKEN, "", 0},
        {"surrogate", "\xed\xa0\x80", 999, UTF8_BROKEN, "", 0},              // U+D800
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", 999, UTF8_BROKEN, "", 0},
        {"first byte F5", "\xf5\x80\x80\x80", 999, UTF8_BROKEN, "", 0},
        {"byte FF", "\xff", 999, UTF8_BROKEN, "", 0},
        // Characters without a code are refused, never replaced.
        {"e acute", "ab\xc3\xa9", 999, UTF8_NO_CODE, "ab", 0xE9},
        {"euro sign", "\xe2\x82\xac", 999, UTF8_NO_CODE, "", 0x20AC},
        {"byte order mark", "\xef\xbb\xbf", 999, UTF8_NO_CODE, "", 0xFEFF},
        {"behind the user-defined area", "\xee\x9d\x98", 999, UTF8_NO_CODE, "", 0xE758},
        {"U+FFFF", "\xef\xbf\xbf", 999, UTF8_NO_CODE, "", 0xFFFF},
        {"emoji", "\xf0\x9f\x98\x80", 999, UTF8_NO_CODE, "", 0x1F600},
        {"U+10FFFF", "\xf4\x8f\xbf\xbf", 999, UTF8_NO_CODE, "", 0x10FFFF},
        // A full dst ends the transcoding: of ア (83 41) only its first byte
        // fits behind "a"; nothing behind the cut is looked at.
        {"full after a byte", "ab", 1, UTF8_OK, "a", 0},
        {"full inside a code", "a\xe3\x82\xa2", 2, UTF8_OK, "a\x83", 0},
        {"full on a code's end", "\xe3\x82\xa2" "a", 2, UTF8_OK, "\x83\x41", 0},
        {"half-width, full", "\xef\xbd\xb1\xef\xbd\xb1", 1, UTF8_OK, "\xb1", 0},  // ｱｱ
        {"refusal behind the cut", "ab\xff", 2, UTF8_OK, "ab", 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char dst[1000];
        const Utf8Result r = transcodeUtf8(c.in.data(), c.in.size(), dst, c.cap);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(std::string(dst, r.length), c.out);
        if (c.status == UTF8_NO_CODE) {
            EXPECT_EQ(r.codePoint, c.codePoint);
        }
    }
}

}  // namespace
