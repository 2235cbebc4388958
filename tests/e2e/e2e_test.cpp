// Whole-program cases for the command line and the conversion run.
#include <gtest/gtest.h>

#include "support/e2e_case.h"

TEST(EndToEnd, Cases)
{
    const E2eCase cases[] = {
        {"usage_empty", {}, 1},
        {"args_unknown_option", {"-x"}, 1},
        {"args_d_without_equals", {"-Dx"}, 1},
        {"args_third_name", {"a", "b", "c"}, 1},
        {"args_name_too_long", {"abcdefghijklmnopqrstuv"}, 1},  // 22 bytes, no '.'
        {"args_derived_too_long", {"abcdefghijklmnopqrstuvwxyz.c"}, 1},
        {"input_missing", {"-n"}, 1},
        {"output_is_input", {"data.txt"}, 1},
        {"missing_input_keeps_output", {"-n", "nofile", "keep.txt"}, 1},
        {"output_folder_missing", {"/n", "data", "nodir/out.txt"}, 1},
        {"seq_example", {"-n", "sales.u7", "sales.txt"}, 0},
        {"da_header_footer", {"-n", "data"}, 0},
        {"numbered_no_header", {"-n", "data", "out.txt"}, 0},
        {"numbered_header", {"-n", "data"}, 0},
        {"fail_fifth_line", {"-n", "data"}, 1},
        {"write_fails_disk_full", {"-n", "data", "full.txt"}, 1},
        {"numbered_is_input", {"-n", "out.002", "out.txt"}, 1},
        {"screen_run", {"data"}, 0},
    };
    for (const E2eCase& c : cases)
        runCase(c);
}
