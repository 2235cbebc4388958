// The conversion run: header, every input line, numbered files, footer.
#pragma once

#include <cstdint>

// Converts the whole input. Expects ConvDef read, inStream open at the start
// of the input and outStream open on an empty file named outName. Returns 0
// when the whole input was converted and the footer written, 1 after a
// failure whose message has been printed.
int runConversion();

// runConversion with the counts started as if lines input lines had already
// been converted into the first output file: the read count at lines, the
// record index at lines behind its start. runConversion is
// runConversionFrom(0); the tests show counts beyond 32 bits with it.
int runConversionFrom(int64_t lines);

// Shows the progress line with the counts before a line's records are
// written: in row 22 with the screen on, else over the saved cursor position.
// The run calls it for every input line; it is declared here for the
// benchmarks and the tests.
void showProgress(int64_t readCount, int64_t recNo, int64_t fileNo);

// 1, the start value: a run whose definition lets every record be written
// without a check splits each plain line where it lies in the input buffer;
// 0: every line is copied into buf and split there, the way that defines the
// bytes and messages of the other, which the tests compare it with.
extern int splitInPlace;

// Forgets the progress line as last built and what the run noted for the
// rows it redraws.
void resetRun();
