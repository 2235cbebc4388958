// The output's name: every change goes through putOutName, which refuses a
// text that would not fit and then leaves the name as it was.
#include "common/run_files.h"

#include <gtest/gtest.h>

#include <string>

TEST(PutOutName, WritesFromAPlaceOrLeavesTheNameAlone)
{
    const std::string name28(28, 'n');  // the longest name outName holds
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
        {"", 0, name28, 0, name28},
        {"", 0, name28 + "x", 1, ""},  // 29 bytes: refused
        {name28.substr(0, 25) + ".tx", 26, "001", 1, name28.substr(0, 25) + ".tx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before + " " + c.text);
        resetRunFiles();
        ASSERT_EQ(putOutName(0, c.before.c_str()), 0);
        EXPECT_EQ(putOutName(c.at, c.text.c_str()), c.want);
        EXPECT_EQ(std::string(outName), c.after);
    }
    resetRunFiles();
}
