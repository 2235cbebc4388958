// Decimal numbers written by hand: the columns "%*d" gives, for every 64-bit
// value.
#include "common/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(PutNumber, RightAlignsInAtLeastWidthColumns)
{
    struct Case { int64_t v; int width; const char* want; };
    const Case cases[] = {
        {0, 5, "    0"},
        {7, 1, "7"},
        {12345, 5, "12345"},
        {123456, 5, "123456"},  // one more column than the width
        {-42, 5, "  -42"},      // the sign takes a column
        {-42, 0, "-42"},
        // 2^31 - 1, 2^31 and 2^32 + 1: no wrap at 32 bits
        {2147483647, 5, "2147483647"},
        {2147483648, 5, "2147483648"},
        {4294967297, 3, "4294967297"},
        // 2^63 - 1 = 9223372036854775807 and -2^63, 19 digits
        {INT64_MAX, 0, "9223372036854775807"},
        {INT64_MIN, 21, " -9223372036854775808"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        char p[32];
        int n = putNumber(p, c.v, c.width);
        EXPECT_EQ(std::string(p, static_cast<size_t>(n)), c.want);
    }
}

}  // namespace
