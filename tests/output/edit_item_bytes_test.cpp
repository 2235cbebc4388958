// The item editor writes its item's bytes and nothing behind them (an
// F-format only its zero byte): the bytes behind the record stay what they
// were, as the failure messages count them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/buf.h"
#include "def/conv_def.h"
#include "input/split_field.h"
#include "output/item_chain.h"
#include "support/capture.h"

namespace {

class EditBytesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetAll();
        console = std::make_unique<ConsoleCapture>();
    }
    void TearDown() override { console.reset(); }

    std::unique_ptr<ConsoleCapture> console;
};

// Each case edits item 0 at position at of a buf full of 'r' bytes; what
// follows the item's bytes must still be 'r' up to the end of buf.
TEST_F(EditBytesTest, WritesNothingBehindTheItem)
{
    struct Case { uint8_t kind; int16_t skp; int16_t len; const char* form; std::string field;
                  int16_t at; std::string want; };
    const Case cases[] = {
        {KIND_COPY, 0, 8, "", "AB", 0, "AB      "},            // 2 bytes, 6 blanks
        {KIND_COPY, 1, 5, "", "ABCDEFG", 10, " ABCDE"},        // a blank, then cut at 5
        {KIND_COPY, 0, 32, "", "abc", 0, "abc" + std::string(29, ' ')},
        {KIND_COPY, 0, 40, "", std::string(40, 'q'), 0, std::string(40, 'q')},
        {KIND_COPY, 0, 5, "", "xyz", 990, "xyz  "},            // positions 990 to 994
        {KIND_COPY, 0, 3, "", "xyz", 998, "xyz"},              // the last three positions
        {KIND_FFORMAT, 0, -1, "%-6s|", "ab", 0, std::string("ab    |") + '\0'},
        {KIND_FFORMAT, 2, -1, "%6s", "ab", 5, std::string("      ab") + '\0'},  // 2 + 4 blanks
        {KIND_FFORMAT, 0, -1, "[%s]", "", 0, std::string("[]") + '\0'},
        {KIND_FFORMAT, 0, -1, "%-14.14s", "Takahashi Akiko", 0,
         std::string("Takahashi Akik") + '\0'},                // cut to 14
        {KIND_FFORMAT, 0, -1, "%40s", "ab", 0, std::string(38, ' ') + "ab" + '\0'},
        {KIND_FFORMAT, 0, -1, "%s", "abc", 996, std::string("abc") + '\0'},  // 996 + 2 + 3 = 1,001
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.form) + "|" + c.field + " at " + std::to_string(c.at));
        resetAll();
        ConvDef.Item.sq[0] = 'a';
        ConvDef.Item.kind[0] = c.kind;
        ConvDef.Item.skp[0] = c.skp;
        ConvDef.Item.len[0] = c.len < 0 ? static_cast<int16_t>(strlen(c.form)) : c.len;
        strcpy(ConvDef.Item.form[0], c.form);
        ConvDef.itemCount = 1;
        memcpy(fieldStore, c.field.data(), c.field.size());
        FieldTable[0].start = 0;
        FieldTable[0].length = static_cast<int16_t>(c.field.size());

        memset(buf, 'r', sizeof buf);
        ibp = c.at;
        ASSERT_EQ(editItem(0), 0);
        size_t wrote = c.want.size() - (c.kind == KIND_FFORMAT ? 1 : 0);  // the zero is not counted
        EXPECT_EQ(ibp, c.at + static_cast<int>(wrote));
        ASSERT_LE(c.at + c.want.size(), sizeof buf);
        EXPECT_EQ(std::string(buf + c.at, c.want.size()), c.want);
        size_t behind = c.at + c.want.size();
        EXPECT_EQ(std::string(buf + behind, sizeof buf - behind), std::string(sizeof buf - behind, 'r'));
    }
    EXPECT_EQ(console->take(), "");
}

}  // namespace
