// The output's name: every change goes through putOutName, which refuses a
// text that would not fit and then leaves the name as it was.
#include "common/run_files.h"

#include <gtest/gtest.h>

#include <string>

TEST(PutOutName, WritesFromAPlaceOrLeavesTheNameAlone)
{
    const std::string longest(4095, 'n');  // the longest name outName holds
    struct Case {
        std::string before;
        int at;
        std::string text;
        int want;
        std::string after;
    };
    const Case cases[] = {
        {"", 0, "data.txt", 0, "data.txt"},
        {"old.txt", 0, "", 0, ""},
        {"out.txt", 4, "001", 0, "out.001"},  // a numbered file's first name
        {"out.009", 4, "010", 0, "out.010"},
        {"out.999", 3, "1000", 0, "out1000"},  // digits run into the name
        {"", 0, longest, 0, longest},
        {"", 0, longest + "x", 1, ""},  // 4,096 bytes: refused
        {longest.substr(0, 4092) + ".tx", 4093, "001", 1, longest.substr(0, 4092) + ".tx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before.substr(0, 20) + " " + c.text.substr(0, 20));
        resetRunFiles();
        ASSERT_EQ(putOutName(0, c.before.c_str()), 0);
        EXPECT_EQ(putOutName(c.at, c.text.c_str()), c.want);
        EXPECT_EQ(std::string(outName), c.after);
    }
    resetRunFiles();
}
