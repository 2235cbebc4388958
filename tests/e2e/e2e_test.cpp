// Whole-program cases for the command line and the conversion run.
#include <gtest/gtest.h>

#include <string>

#include "support/e2e_case.h"

TEST(EndToEnd, Cases)
{
    // A name without '.' may hold 4,091 bytes; the output name derived from
    // a first name of 4,092 bytes, '.' and "c" (4,095 bytes) would be 4,092
    // + 1 + 3 = 4,096 bytes, one more than a name may hold.
    const std::string bare4092(4092, 'a');
    const std::string derived4096 = bare4092 + ".c";
    const E2eCase cases[] = {
        {"usage_empty", {}, 1},
        {"args_unknown_option", {"-x"}, 1},
        {"args_d_without_equals", {"-Dx"}, 1},
        {"args_third_name", {"a", "b", "c"}, 1},
        {"args_name_too_long", {bare4092}, 1},
        {"args_derived_too_long", {derived4096}, 1},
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
