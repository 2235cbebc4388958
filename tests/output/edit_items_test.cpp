// A group's items written through their plans, against the same items
// written one by one from their rows.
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

// Everything an editing leaves: the return value, the record end, all of
// buf (bytes behind the record count: a message names the text's length),
// and the console.
struct Outcome {
    int result;
    int16_t end;
    std::string bytes;
    std::string console;
    bool operator==(const Outcome&) const = default;
};

// Sets item k of ConvDef: a message ($) or an item of field a, with its
// blanks in front, its length and its form text.
void setItem(int k, uint8_t kind, int16_t skp, int16_t len, const char* form = "")
{
    ConvDef.Item.sq[k] = kind == KIND_MESSAGE ? '$' : 'a';
    ConvDef.Item.kind[k] = kind;
    ConvDef.Item.skp[k] = skp;
    ConvDef.Item.len[k] = len;
    memcpy(ConvDef.Item.form[k], form, strlen(form) + 1);
}

// Writes items 0 to items - 1 through their plans from position 0, over
// field a holding text, with 'Z' in front of it and behind it in the store
// (so that the writers' blocks, which may start in front of a field, can
// take it) and 'Q' in all of buf before. Returns what editItems returns.
int editThroughPlans(const std::string& text, int items)
{
    memset(fieldStore, 'Z', 100);
    memcpy(fieldStore + 8, text.data(), text.size());
    FieldTable[0] = {8, static_cast<int16_t>(text.size())};
    memset(buf, 'Q', 100);
    ibp = 0;
    prepareItemPlans();
    const int r = editItems(0, items);
    dropItemPlans();
    return r;
}

class PlanTest : public ::testing::Test {
protected:
    uint32_t seed = 2024;
    uint32_t next(uint32_t range)
    {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    }

    // A random text from bytes that the kinds treat differently; one in
    // three holds digits only, mostly zeros, as amounts and dates do.
    std::string text(int most)
    {
        static const char BYTES[] = "0123456789 .,+-x$nz\t\"ab\x82\xa0";
        std::string t;
        const int n = static_cast<int>(next(static_cast<uint32_t>(most + 1)));
        const bool digits = next(3) == 0;
        for (int i = 0; i < n; i++) {
            if (digits)
                t += next(2) == 0 ? '0' : static_cast<char>('0' + next(10));
            else
                t += next(40) == 0 ? '\0' : BYTES[next(sizeof BYTES - 1)];
        }
        if (digits && n > 0 && next(3) == 0)  // one byte that is no digit
            t[next(static_cast<uint32_t>(n))] = BYTES[10 + next(sizeof BYTES - 11)];
        return t;
    }

    // One random group: fields, items, and the record start.
    void makeGroup()
    {
        resetAll();
        const int fields = static_cast<int>(next(FIELD_MAX + 1));
        for (int f = 0; f < fields; f++) {
            if (next(8) == 0)
                continue;  // stays not set
            std::string t = text(next(10) == 0 ? 300 : 30);
            if (t.size() > FIELD_TEXT_MAX)
                t.resize(FIELD_TEXT_MAX);
            if (fieldFill + static_cast<int>(t.size()) >= LINE_LIMIT)
                break;
            memcpy(fieldStore + fieldFill, t.data(), t.size());
            FieldTable[f].start = fieldFill;
            FieldTable[f].length = static_cast<int16_t>(t.size());
            fieldFill = static_cast<int16_t>(fieldFill + t.size());
        }
        static const uint8_t KINDS[] = {KIND_COPY,    KIND_FFORMAT, KIND_EDIT,
                                        KIND_NUMERIC, KIND_BINARY,  KIND_MESSAGE};
        static const char* const FORMATS[] = {"%s", "%-8s", "%12s", "%-14.14s", "[%s]",
                                              "%5.3s", "%%%s%%", "a%s%%b", "%40s", "%-300s",
                                              "%3.8s", "<%-5.3s>", "%.5s", "%20.5s", "[%20s]"};
        static const char* const PATTERNS[] = {"xxxx/xx/xx", "zzz,zzz,zzn", "n,$nnn", "x$x",
                                               "xxxxxxxxxxxxxxxxxxxxx", "zz.zz", "$$x",
                                               "zz$zzxzz", "nzz", "zzzzzzzzzzzzzzzzzzzzz",
                                               "n,zzz", "nx$zz", "zzz,zzzz.zzzzzz,zz,n",
                                               "zzzzzzzzzn"};
        static const char* const NUMERICS[] = {"zzzzzn", "nnnnn", "nnAnn", "zzzzzzzzzzzzzzzzzzzzn",
                                               "nzzz", "zzzz"};
        const int items = 1 + static_cast<int>(next(ITEM_MAX));
        for (int k = 0; k < items; k++) {
            const uint8_t kind = KINDS[next(sizeof KINDS)];
            std::string form;
            int16_t len = static_cast<int16_t>(static_cast<int>(next(45)) - 5);
            switch (kind) {
            case KIND_FFORMAT:
                form = FORMATS[next(sizeof FORMATS / sizeof FORMATS[0])];
                len = static_cast<int16_t>(form.size());
                break;
            case KIND_EDIT:
                form = PATTERNS[next(sizeof PATTERNS / sizeof PATTERNS[0])];
                break;
            case KIND_NUMERIC:
                form = NUMERICS[next(sizeof NUMERICS / sizeof NUMERICS[0])];
                break;
            case KIND_BINARY:
                form = "b";
                len = static_cast<int16_t>(1 + next(4));  // 3 writes nothing
                break;
            case KIND_MESSAGE:
                form = text(FORM_MAX);
                form = form.substr(0, strnlen(form.c_str(), form.size()));
                len = static_cast<int16_t>(form.size());
                break;
            default:
                if (next(6) == 0)
                    len = static_cast<int16_t>(200 + next(900));  // long copies near the limit
                if (next(20) == 0)
                    len = static_cast<int16_t>(32767 - next(3));  // whose room with skp overflows
                break;
            }
            ConvDef.Item.sq[k] = kind == KIND_MESSAGE ? '$' : static_cast<char>('a' + next(26));
            ConvDef.Item.kind[k] = kind;
            ConvDef.Item.skp[k] = static_cast<int16_t>(next(5) == 0   ? next(60)
                                                       : next(20) == 0 ? 32767 - next(3)
                                                                       : next(3));
            ConvDef.Item.len[k] = len;
            memcpy(ConvDef.Item.form[k], form.data(), form.size());
            ConvDef.Item.form[k][form.size()] = '\0';
        }
        ConvDef.itemCount = static_cast<int16_t>(items);
        // What an input line leaves in buf, and a start anywhere up to the
        // record's last positions.
        for (int i = 0; i < BUF_SIZE - 1; i++)
            buf[i] = next(30) == 0 ? '\0' : static_cast<char>('A' + next(26));
        buf[BUF_SIZE - 1] = '\0';
        ibp = static_cast<int16_t>(next(4) == 0 ? 950 + next(52) : next(200));
        // The items cut into one to four groups, some of them empty, which
        // edit writes one behind the other into the same record.
        ConvDef.rdCount = static_cast<int16_t>(1 + next(4));
        int16_t at = 0;
        for (int g = 0; g < ConvDef.rdCount; g++) {
            ConvDef.groupStart[g] = at;
            at = static_cast<int16_t>(at + next(static_cast<uint32_t>(items - at + 1)));
        }
        ConvDef.groupStart[ConvDef.rdCount] = static_cast<int16_t>(items);
    }

    Outcome edit(bool planned)
    {
        auto console = std::make_unique<ConsoleCapture>();
        if (planned)
            prepareItemPlans();
        int r = 0;
        for (int g = 0; g < ConvDef.rdCount && r == 0; g++)
            r = editItems(ConvDef.groupStart[g], ConvDef.groupStart[g + 1]);
        dropItemPlans();
        return {r, ibp, std::string(buf, BUF_SIZE), console->take()};
    }
};

TEST_F(PlanTest, PlansWriteWhatTheRowsWrite)
{
    int failures = 0;
    for (int round = 0; round < 3000; round++) {
        SCOPED_TRACE(round);
        const uint32_t start = seed;
        makeGroup();
        const Outcome byRow = edit(false);
        seed = start;
        makeGroup();
        const Outcome planned = edit(true);
        failures += byRow.result;
        ASSERT_EQ(planned, byRow);
    }
    // The mix holds groups that overflow the record as well as groups that fit.
    EXPECT_GT(failures, 300);
    EXPECT_LT(failures, 2700);
}

// A group composed through its plans at a place of its own, as in the
// output stream's buffer, writes from position 0 the record that its rows
// write there; only a group that may not fit whole is refused. The place
// holds BUF_SIZE bytes and no more, so that a sanitizer sees any block
// beyond it.
TEST_F(PlanTest, ComposedRecordsAreWhatTheRowsWrite)
{
    int composed = 0;
    int refused = 0;
    for (int round = 0; round < 3000; round++) {
        SCOPED_TRACE(round);
        makeGroup();
        std::string byRow[GROUP_MAX];
        int rowResult[GROUP_MAX];
        for (int g = 0; g < ConvDef.rdCount; g++) {
            auto console = std::make_unique<ConsoleCapture>();
            ibp = 0;
            rowResult[g] = editItems(ConvDef.groupStart[g], ConvDef.groupStart[g + 1]);
            byRow[g] = std::string(buf, static_cast<size_t>(ibp));
        }
        prepareItemPlans();
        for (int g = 0; g < ConvDef.rdCount; g++) {
            const auto place = std::make_unique<char[]>(BUF_SIZE);
            memset(place.get(), 'P', BUF_SIZE);
            if (!groupComposes(g)) {
                refused++;
                continue;
            }
            composed++;
            const auto n = composeGroupAt(place.get(), g) - place.get();
            ASSERT_EQ(rowResult[g], 0);
            ASSERT_EQ(std::string(place.get(), static_cast<size_t>(n)), byRow[g]);
        }
        dropItemPlans();
    }
    // Both kinds of group come up often.
    EXPECT_GT(composed, 1000);
    EXPECT_GT(refused, 1000);
}

}  // namespace

// Plans made for one definition are gone after resetAll: the next test's
// rows are written as they stand, whether or not the run dropped its plans.
TEST(ItemPlans, ResetLeavesNoPlanBehind)
{
    resetAll();
    setItem(0, KIND_COPY, 0, 3);  // a:0,3 over the field "abc"
    ConvDef.itemCount = 1;
    memcpy(fieldStore, "abc", 3);
    FieldTable[0] = {0, 3};
    prepareItemPlans();

    resetAll();  // the plans are not dropped first
    setItem(0, KIND_MESSAGE, 0, 2, "XY");  // $:0,"XY"
    ConvDef.itemCount = 1;
    ibp = 0;
    EXPECT_EQ(editItems(0, 1), 0);
    // The message's two bytes, not the old copy's three blanks of a field
    // that is no longer set.
    EXPECT_EQ(std::string(buf, static_cast<size_t>(ibp)), "XY");
}

// A part of a group through the plans writes its items only, and leaves the
// plans whole for the next group: items a:0,2, $:1,"-" and a:0,3 over the
// field "abc" write "ab", " -" and "abc".
TEST(ItemPlans, PartsOfAGroupWriteTheirItemsOnly)
{
    resetAll();
    const uint8_t KINDS[] = {KIND_COPY, KIND_MESSAGE, KIND_COPY};
    const int16_t SKP[] = {0, 1, 0};
    const int16_t LEN[] = {2, 1, 3};
    for (int k = 0; k < 3; k++)
        setItem(k, KINDS[k], SKP[k], LEN[k], k == 1 ? "-" : "");
    ConvDef.itemCount = 3;
    memcpy(fieldStore, "abc", 3);
    FieldTable[0] = {0, 3};
    prepareItemPlans();
    const auto record = [] { return std::string(buf, static_cast<size_t>(ibp)); };

    ibp = 0;
    ASSERT_EQ(editItems(1, 2), 0);
    EXPECT_EQ(record(), " -");
    ibp = 0;
    ASSERT_EQ(editItems(0, 3), 0);
    EXPECT_EQ(record(), "ab -abc");
    ibp = 0;
    ASSERT_EQ(editItems(0, 1), 0);
    EXPECT_EQ(record(), "ab");
    ASSERT_EQ(editItems(1, 3), 0);
    EXPECT_EQ(record(), "ab -abc");
    ibp = 0;
    ASSERT_EQ(editItems(2, 2), 0);  // no item
    EXPECT_EQ(ibp, 0);
    ASSERT_EQ(editItems(0, 3), 0);
    EXPECT_EQ(record(), "ab -abc");
    dropItemPlans();
}

// One item through its plan in each shape that a plan takes apart once for
// a run, over a field followed in the store by other bytes ("Z"), and buf
// filled with "Q": the record's bytes, worked out from the kinds' rules, and
// behind them the bytes of buf as they were, after the zero byte that an
// F-format puts behind its text. A field with no zero byte gives the same
// bytes again from a line known to hold none, whose texts are not searched.
TEST(ItemPlans, ShapesWriteTheirBytesAndNothingBehind)
{
    struct Case {
        uint8_t kind;
        int16_t skp;
        int16_t len;
        const char* form;
        std::string field;
        std::string record;
    };
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    const Case CASES[] = {
        // "-": the text, then blanks up to the width: "abc" and 5 blanks.
        {KIND_FFORMAT, 0, 4, "%-8s", "abc", "abc     "},
        // The text ends at its first zero byte: "ab" and 6 blanks, behind 1
        // blank of skp.
        {KIND_FFORMAT, 1, 4, "%-8s", std::string("ab\0cd", 5), " ab      "},
        // Without "-" the blanks come first: 3 blanks, "abc".
        {KIND_FFORMAT, 0, 3, "%6s", "abc", "   abc"},
        // The precision cuts the text to 4 bytes, the width pads it to 6.
        {KIND_FFORMAT, 0, 6, "%-6.4s", "abcdefgh", "abcd  "},
        // No width: the text alone.
        {KIND_FFORMAT, 0, 2, "%s", "abc", "abc"},
        // 16 bytes in a width of 16: no blank.
        {KIND_FFORMAT, 0, 5, "%-16s", alphabet.substr(0, 16), alphabet.substr(0, 16)},
        // A text longer than the width is written whole: 20 bytes.
        {KIND_FFORMAT, 0, 4, "%-8s", alphabet.substr(0, 20), alphabet.substr(0, 20)},
        // 17 bytes right-aligned in 20: 3 blanks, then the text.
        {KIND_FFORMAT, 2, 4, "%20s", alphabet.substr(0, 17), "     " + alphabet.substr(0, 17)},
        // 31 and 36 bytes in a width of 32: 1 blank behind the first, none
        // behind the second.
        {KIND_FFORMAT, 0, 5, "%-32s", alphabet.substr(0, 31), alphabet.substr(0, 31) + " "},
        {KIND_FFORMAT, 0, 5, "%-32s", alphabet, alphabet},
        // Bytes of the format around its conversion: "[", "abc", "]".
        {KIND_FFORMAT, 0, 4, "[%s]", "abc", "[abc]"},
        {KIND_FFORMAT, 0, 4, "[%s]", std::string("a\0bc", 4), "[a]"},
        // "<", "ab" with 3 blanks behind it in a width of 5, ">".
        {KIND_FFORMAT, 0, 6, "<%-5s>", "ab", "<ab   >"},
        // "%%" is one "%": "%", "ab" behind 2 blanks in a width of 4, "%".
        {KIND_FFORMAT, 0, 7, "%%%4s%%", "ab", "%  ab%"},
        // A precision above the width cuts to 8 bytes and leaves no blank; one
        // with no width cuts to 5; one inside "<" and ">" cuts to 3, then 2
        // blanks.
        {KIND_FFORMAT, 0, 5, "%3.8s", alphabet.substr(0, 20), "abcdefgh"},
        {KIND_FFORMAT, 0, 4, "%.5s", "abcdefgh", "abcde"},
        {KIND_FFORMAT, 0, 8, "<%-5.3s>", "abcdef", "<abc  >"},
        // A field of 20 bytes under a cut of 4: "abcd", 2 blanks; and under a
        // cut of 5 in a width of 20: 15 blanks, "abcde".
        {KIND_FFORMAT, 0, 6, "%-6.4s", alphabet.substr(0, 20), "abcd  "},
        {KIND_FFORMAT, 0, 6, "%20.5s", alphabet.substr(0, 20), std::string(15, ' ') + "abcde"},
        // A zero byte ends the text before the cut of 3: "a" behind 4 blanks.
        {KIND_FFORMAT, 0, 5, "%5.3s", std::string("a\0bc", 4), "    a"},
        // 20 bytes between "[" and "]".
        {KIND_FFORMAT, 0, 4, "[%s]", alphabet.substr(0, 20), "[" + alphabet.substr(0, 20) + "]"},
        // Copies: the field's first len bytes, blanks behind a shorter one.
        {KIND_COPY, 0, 5, "", "abcdefgh", "abcde"},
        {KIND_COPY, 0, 20, "", "abc", "abc" + std::string(17, ' ')},
        {KIND_COPY, 1, 24, "", alphabet, " " + alphabet.substr(0, 24)},
        // A message: its text behind its blanks; 20 blanks in front of one,
        // and one of 20 bytes.
        {KIND_MESSAGE, 2, 1, "*", "", "  *"},
        {KIND_MESSAGE, 20, 1, "*", "", std::string(20, ' ') + "*"},
        {KIND_MESSAGE, 0, 20, "abcdefghijklmnopqrst", "", "abcdefghijklmnopqrst"},
        // Edit patterns. x copies: "2024", "/", "01", "/", "31".
        {KIND_EDIT, 0, 10, "xxxx/xx/xx", "20240131", "2024/01/31"},
        // Leading zeros under z become blanks, and a literal ends the
        // leading part: "000" gives 3 blanks, then ",", "123", ",", "456".
        {KIND_EDIT, 0, 11, "zzz,zzz,zzn", "000123456", "   ,123,456"},
        // "$" skips the "5" and ends the leading part too: each "0" under a
        // z is leading, 2 blanks.
        {KIND_EDIT, 0, 2, "z$z", "050", "  "},
        // One blank of skp in front of a pattern: " ", then "2024/01/31";
        // " ", then 3 blanks for "000" and ",123,456"; " " and 16 bytes
        // copied; " ", then six zeros blanked up to the "1" and "105", the
        // "0" behind the "1" kept.
        {KIND_EDIT, 1, 10, "xxxx/xx/xx", "20240131", " 2024/01/31"},
        {KIND_EDIT, 1, 11, "zzz,zzz,zzn", "000123456", "    ,123,456"},
        {KIND_EDIT, 1, 16, "xxxxxxxxxxxxxxxx", alphabet, " " + alphabet.substr(0, 16)},
        {KIND_EDIT, 1, 9, "zzzzzzzzn", "000000105", "       105"},
        // Numeric patterns: the field right-aligned under the pattern. Two
        // blanks of pad under a leading z, "00" blanked as leading zeros,
        // then "42".
        {KIND_NUMERIC, 0, 6, "zzzzzn", "0042", "    42"},
        // One "0" of pad under a leading n; "A" writes nothing and takes no
        // field byte: "0", "12", "34".
        {KIND_NUMERIC, 0, 5, "nnAnn", "1234", "01234"},
    };
    for (const Case& c : CASES) {
        for (const bool zeroFree : {false, true}) {
            if (zeroFree && c.field.find('\0') != std::string::npos)
                continue;  // a line known to hold no zero byte holds none
            SCOPED_TRACE(c.form + std::string(" over ") + c.field +
                         (zeroFree ? ", no zero byte in the line" : ""));
            resetAll();
            setItem(0, c.kind, c.skp, c.len, c.form);
            ConvDef.itemCount = 1;
            fieldBank->zeroFree = zeroFree;
            ASSERT_EQ(editThroughPlans(c.field, 1), 0);
            ASSERT_EQ(std::string(buf, static_cast<size_t>(ibp)), c.record);
            const size_t behind = c.kind == KIND_FFORMAT ? 1 : 0;
            if (behind == 1) {
                EXPECT_EQ(buf[ibp], '\0');
            }
            EXPECT_EQ(std::string(buf + ibp + behind, 100 - ibp - behind),
                      std::string(100 - ibp - behind, 'Q'));
        }
    }
}

// Within a group each shape here is followed by $:1,"*", whose blank is its
// own to write: the record is the first item's bytes, then " *", with buf as
// it was behind them (no zero byte of an F-format inside the record).
TEST(ItemPlans, WritersLeaveTheBlankOfTheItemBehind)
{
    struct Case {
        uint8_t kind;
        int16_t len;
        const char* form;
        std::string field;
        std::string first;  // the first item's bytes
    };
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    const Case CASES[] = {
        // Copies in one block and in two: the text, blanks up to len.
        {KIND_COPY, 5, "", "abcdefgh", "abcde"},
        {KIND_COPY, 20, "", "abc", "abc" + std::string(17, ' ')},
        // 16 bytes fill their block.
        {KIND_COPY, 16, "", alphabet, alphabet.substr(0, 16)},
        // F-formats: "abc" and 5 blanks; 3 blanks and "abc"; "abc" alone;
        // "[abc]"; a text of 20 bytes past the width; "abc" and 37 blanks in
        // a width beyond the blocks.
        {KIND_FFORMAT, 4, "%-8s", "abc", "abc     "},
        {KIND_FFORMAT, 3, "%6s", "abc", "   abc"},
        {KIND_FFORMAT, 2, "%s", "abc", "abc"},
        {KIND_FFORMAT, 4, "[%s]", "abc", "[abc]"},
        {KIND_FFORMAT, 4, "%-8s", alphabet.substr(0, 20), alphabet.substr(0, 20)},
        {KIND_FFORMAT, 5, "%-40s", "abc", "abc" + std::string(37, ' ')},
        // Edit patterns: "2024/01/31"; "000" blanked, ",123,456"; the "x"
        // under a z dropped: "   ,123," then "4" and "6"; 16 bytes, a whole
        // block.
        {KIND_EDIT, 10, "xxxx/xx/xx", "20240131", "2024/01/31"},
        {KIND_EDIT, 11, "zzz,zzz,zzn", "000123456", "   ,123,456"},
        {KIND_EDIT, 11, "zzz,zzz,zzn", "0001234x6", "   ,123,46"},
        {KIND_EDIT, 16, "xxxxxxxxxxxxxxxx", alphabet, alphabet.substr(0, 16)},
        // Stretches of z in two blocks, one of zeros up to the end of the
        // first 8 bytes and one of zeros in front of a ",": each blanked up to
        // its first other digit and no further; a stretch of nine z across the
        // first 8 bytes' end: its seven zeros blanked, "105" kept.
        {KIND_EDIT, 20, "zzz,zzzz.zzzzzz,zz,n", "0000000001200005", "   ,    .  1200,  ,5"},
        {KIND_EDIT, 10, "zzzzzzzzzn", "0000000105", "       105"},
        // Numeric patterns: 2 blanks of pad, "00" blanked, "42"; 3 blanks of
        // pad, the "-" dropped, "42".
        {KIND_NUMERIC, 6, "zzzzzn", "0042", "    42"},
        {KIND_NUMERIC, 6, "zzzzzn", "-42", "   42"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.form + std::string(" over ") + c.field);
        resetAll();
        setItem(0, c.kind, 0, c.len, c.form);
        setItem(1, KIND_MESSAGE, 1, 1, "*");
        ConvDef.itemCount = 2;
        ASSERT_EQ(editThroughPlans(c.field, 2), 0);
        ASSERT_EQ(std::string(buf, static_cast<size_t>(ibp)), c.first + " *");
        EXPECT_EQ(std::string(buf + ibp, 100 - ibp), std::string(100 - ibp, 'Q'));
    }
}

// No plan writes a blank across the end of a group: with groups of items
// a:0,2 and a:1,2, and of a:1,3, over the field "abc", the first group
// writes "ab", " ab" and the second, a record of its own, " abc".
TEST(ItemPlans, GroupsKeepTheirOwnBlanks)
{
    resetAll();
    const int16_t SKP[] = {0, 1, 1};
    const int16_t LEN[] = {2, 2, 3};
    for (int k = 0; k < 3; k++)
        setItem(k, KIND_COPY, SKP[k], LEN[k]);
    ConvDef.itemCount = 3;
    ConvDef.rdCount = 1;
    ConvDef.hasRH = 1;
    ConvDef.groupStart[0] = 0;
    ConvDef.groupStart[1] = 2;
    ConvDef.groupStart[2] = 3;
    memcpy(fieldStore, "abc", 3);
    FieldTable[0] = {0, 3};
    memset(buf, 'Q', 20);
    prepareItemPlans();
    ibp = 0;
    ASSERT_EQ(editItems(0, 2), 0);
    EXPECT_EQ(std::string(buf, 8), "ab abQQQ");
    ibp = 0;
    ASSERT_EQ(editItems(2, 3), 0);
    EXPECT_EQ(std::string(buf, 8), " abcbQQQ");
    dropItemPlans();
}
