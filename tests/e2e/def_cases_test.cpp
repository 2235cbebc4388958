// Whole-program cases for the definition file: every message of the reader,
// and the reader's own rules for lines it cannot take.
//
// Each failing case ends with "\x1b[>5l" and colour 37 only: the definition is
// read before the input is opened, so the cursor was never hidden and no input
// file is needed. Header A is "\n\a【ＺＥＬＭ: 定義】" with the text behind it
// on the same line; header B adds a line feed. A message that shows the line
// shows it as read, its line feed included, behind ">>" and before "\n".
#include <gtest/gtest.h>

#include <string>

#include "support/e2e_case.h"

TEST(DefinitionCases, Cases)
{
    const E2eCase cases[] = {
        // 1, A: -d=rules gets the extension ctx; the name is shown.
        {"def_not_found", {"-d=rules", "data"}, 1},
        // 1, A: def.ctx is a folder here (a link to "."), so it is not found
        // rather than read as an empty file (which would give 4 with '').
        {"def_folder", {"data"}, 1},
        // 2, A: LRL 1001 is above 1000.
        {"def_bad_value", {"data"}, 1},
        // 3, A: DAM:+ and no LRL line.
        {"def_no_lrl", {"data"}, 1},
        // 4, A: the file ends among the settings; the last line read, LRL:80
        // and its line feed, stands between the quotes.
        {"def_no_recdef", {"data"}, 1},
        // 5, A: one RD with an item, then 14 more RD lines; "RD: 16th" fails.
        {"def_rd_many", {"data"}, 1},
        // 6, 7, 8, 9, A: RD after RF, RH after RF, RH twice, RF twice.
        {"def_rd_late", {"data"}, 1},
        {"def_rh_late", {"data"}, 1},
        {"def_rh_again", {"data"}, 1},
        {"def_rf_again", {"data"}, 1},
        // 10, A: "$:0" has no comma behind skp.
        {"def_message_no_comma", {"data"}, 1},
        // 11, A: a blank between the comma and the quote.
        {"def_message_form", {"data"}, 1},
        // 12, A: "abc has no closing quote.
        {"def_message_open", {"data"}, 1},
        // 13, A: shows the byte 'A' alone, not the line.
        {"def_bad_order", {"data"}, 1},
        // 14, A: letter a in the detail group and again in the footer group.
        {"def_order_taken", {"data"}, 1},
        // 15, A: "b:0" has no comma behind skp.
        {"def_no_write_len", {"data"}, 1},
        // 16, A: the F-format "%5s has no closing quote.
        {"def_fformat_open", {"data"}, 1},
        // 17, A: len 0.
        {"def_no_cut_len", {"data"}, 1},
        // 18, A: pattern nnn is shorter than len 5.
        {"def_pattern_short", {"data"}, 1},
        // 19, B: a binary pattern with len 3; the line stands between single
        // quotes, its line feed inside them.
        {"def_bad_pattern", {"data"}, 1},
        // 20, B: RD without items.
        {"def_no_items", {"data"}, 1},
        // 21, B: DAM:+ with two RD groups.
        {"def_dam_one_rd", {"data"}, 1},
        // 13, 20, 21 in this order: DAM:+ and LRL, then "A:0,1" as the first
        // record line: no item was accepted, and there is no RD group.
        {"def_order_13_20_21", {"data"}, 1},
        // A 33rd item line (26 letters and 6 messages before it): the item
        // limit is tested first, so "A:0,1" gives the limit message, not 13.
        {"def_items_many", {"data"}, 1},
        // A last line "$" without line feed, behind the longer line
        // '$:0,"prev"': reading on past its end would find '0,"prev"' and
        // accept it. The line ends after "$": skp 0, no comma -> 10, the
        // line shown without line feed.
        {"def_dollar_alone", {"data"}, 1},
        // Likewise a last line "b" behind "a:0,5" (past the end: "0,5", a
        // copy item) -> 15.
        {"def_letter_alone", {"data"}, 1},
        // "b:0" NUL ",5": the zero byte ends the text, so ",5" is never read
        // -> 15, showing "b:0" only.
        {"def_zero_byte", {"data"}, 1},
        // F-formats that could act on other arguments: "%n" and "%s%s".
        {"def_fformat_n", {"data"}, 1},
        {"def_fformat_two", {"data"}, 1},
        // FSL needs room for "001" and the zero byte in the 4,096-byte output
        // name: 4,092 bytes and ".t" have the '.' at offset 4,092, so the
        // name would be 4,092 + 4 = 4,096 bytes long -> 2. With a short name
        // the name becomes abcdefghijklmnopqrstuvwx.001 and the line "ok" is
        // copied to 2 bytes there.
        {"def_fsl_no_room", {"data", std::string(4092, 'a') + ".t"}, 1},
        {"def_fsl_fits", {"-n", "data", "abcdefghijklmnopqrstuvwx.t"}, 0},
    };
    for (const E2eCase& c : cases)
        runCase(c);
}
