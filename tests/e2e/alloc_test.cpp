// The conversion allocates nothing per line: the real binary, under a
// preloaded allocation counter, makes as many heap allocations for 200,000
// input lines as for 1,000, and its peak memory stays flat.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/capture.h"

namespace {

struct Usage {
    unsigned long allocations;
    long peakKb;  // resident anonymous memory at the exit, its peak
};

// Every kind of item, a header and a footer, so that every editing path runs
// once per line.
const std::string DEF =
    "RECDEF\nRD:\na:0,4\nb:1,\"%-8.3s|\"\nc:1,8,xxxx/xx/xx\nd:1,8,zzzzzzzn\ne:1,2,b\n"
    "$:1,\"!\"\nRH:\n$:0,\"HEAD\"\nRF:\n$:0,\"END\"\n";

Usage convert(int lines, const std::vector<std::string>& args)
{
    const std::string dir = makeTempDir();
    writeFile(dir + "/def.ctx", DEF);
    std::string input;
    for (int i = 0; i < lines; i++)
        input += "\"0012\",\"Yamada Taro\",\"20261220\",\"0012345\",\"42\"\n";
    writeFile(dir + "/data.u7", input);

    const std::string log = dir + "/alloc.log";
    setenv("ZELM3_ALLOC_LOG", log.c_str(), 1);
    setenv("LD_PRELOAD", ZELM3_ALLOC_COUNT, 1);
    RunResult r = runZelm(dir, args);
    unsetenv("LD_PRELOAD");
    unsetenv("ZELM3_ALLOC_LOG");
    EXPECT_EQ(r.code, 0);

    Usage u{0, -1};
    EXPECT_EQ(sscanf(readFile(log).c_str(), "%lu %ld", &u.allocations, &u.peakKb), 2);
    return u;
}

TEST(Allocations, DoNotGrowWithInputLines)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator takes the place of the counter";
#endif
    // The input is ASCII, and so UTF-8 as well: -u transcodes every line.
    for (const auto& args :
         {std::vector<std::string>{"-n", "data"}, std::vector<std::string>{"data"},
          std::vector<std::string>{"-n", "-u", "data"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        Usage small = convert(1000, args);
        Usage middle = convert(50000, args);
        Usage large = convert(200000, args);
        EXPECT_EQ(middle.allocations, small.allocations);
        EXPECT_EQ(large.allocations, small.allocations);
        // The fixed stream and console buffers (1 MiB for the input and for the
        // output, the console's four of 256 KB for a file) are touched page by
        // page as the first lines pass, so the peak is compared from 50,000
        // lines on (2.5 MB in, about 2 MB out, 64 console bytes a line with
        // the counter), when they are in full use. Some pages of slack;
        // 150,000 more lines would need megabytes if anything of them stayed.
        EXPECT_GT(middle.peakKb, 0);
        EXPECT_LE(large.peakKb, middle.peakKb + 64);
    }
}

}  // namespace
