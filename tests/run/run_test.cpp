// The run: the progress line as the counts grow from line to line.
#include "run/run.h"

#include <gtest/gtest.h>

#include "run/entry.h"
#include "support/capture.h"

namespace {

class Progress : public ::testing::Test {
protected:
    void SetUp() override { resetAll(); }
    void TearDown() override { resetAll(); }
};

// Each call writes its line out whole: the counts right-aligned in 5, 5, 5
// and 3 columns, the error count 0. From one call to the next the counts
// grow by one, stay or jump, and the screen goes on and off.
TEST_F(Progress, ShowsTheCountsOfEachLine)
{
    struct Step { int32_t read, rec, file; int16_t screen; const char* want; };
    const Step steps[] = {
        {1, 1, 1, 0, "\x1b[uZELM [ Read:    1 ][ Write:    1 ][ Error:    0 ][ File:  1 ]"},
        {2, 2, 1, 0, "\x1b[uZELM [ Read:    2 ][ Write:    2 ][ Error:    0 ][ File:  1 ]"},
        {9, 9, 1, 0, "\x1b[uZELM [ Read:    9 ][ Write:    9 ][ Error:    0 ][ File:  1 ]"},
        // 9 to 10 in both counts; then the record number stays
        {10, 10, 1, 0, "\x1b[uZELM [ Read:   10 ][ Write:   10 ][ Error:    0 ][ File:  1 ]"},
        {11, 10, 1, 0, "\x1b[uZELM [ Read:   11 ][ Write:   10 ][ Error:    0 ][ File:  1 ]"},
        {99, 99, 1, 0, "\x1b[uZELM [ Read:   99 ][ Write:   99 ][ Error:    0 ][ File:  1 ]"},
        {100, 99, 1, 0, "\x1b[uZELM [ Read:  100 ][ Write:   99 ][ Error:    0 ][ File:  1 ]"},
        // 100000 takes one more column than the count has
        {99999, 500, 1, 0, "\x1b[uZELM [ Read:99999 ][ Write:  500 ][ Error:    0 ][ File:  1 ]"},
        {100000, 501, 1, 0, "\x1b[uZELM [ Read:100000 ][ Write:  501 ][ Error:    0 ][ File:  1 ]"},
        {100001, 502, 1, 0, "\x1b[uZELM [ Read:100001 ][ Write:  502 ][ Error:    0 ][ File:  1 ]"},
        // the next numbered file: the record number starts again
        {100002, 1, 2, 0, "\x1b[uZELM [ Read:100002 ][ Write:    1 ][ Error:    0 ][ File:  2 ]"},
        // with the screen: row 22 in cyan, then back to white
        {100003, 2, 2, 1,
         "\x1b[22;1H\x1b[36m   [ Read:100003 ][ Write:    2 ][ Error:    0 ][ File:  2 ]\x1b[37m"},
        {100004, 3, 2, 1,
         "\x1b[22;1H\x1b[36m   [ Read:100004 ][ Write:    3 ][ Error:    0 ][ File:  2 ]\x1b[37m"},
        {100005, 4, 2, 0, "\x1b[uZELM [ Read:100005 ][ Write:    4 ][ Error:    0 ][ File:  2 ]"},
        {5, 5, 9, 0, "\x1b[uZELM [ Read:    5 ][ Write:    5 ][ Error:    0 ][ File:  9 ]"},
        {6, 6, 10, 0, "\x1b[uZELM [ Read:    6 ][ Write:    6 ][ Error:    0 ][ File: 10 ]"},
    };
    ConsoleCapture cap;
    for (const Step& st : steps) {
        SCOPED_TRACE(st.want);
        showScreen = st.screen;
        showProgress(st.read, st.rec, st.file);
        EXPECT_EQ(cap.take(), st.want);
    }
}

}  // namespace
