// The conversion run: header, every input line, numbered files, footer.
#pragma once

#include <cstdint>

// Converts the whole input. Expects ConvDef read, inStream open at the start
// of the input and outStream open on an empty file named outName. Returns 0
// when the whole input was converted and the footer written, 1 after a
// failure whose message has been printed.
int runConversion();

// Shows the progress line with the counts before a line's records are
// written: in row 22 with the screen on, else over the saved cursor position.
// The run calls it for every input line; it is declared here for the
// benchmarks and the tests.
void showProgress(int32_t readCount, int32_t recNo, int32_t fileNo);
