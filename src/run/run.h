// The conversion run: header, every input line, numbered files, footer.
#pragma once

// Converts the whole input. Expects ConvDef read, inStream open at the start
// of the input and outStream open on an empty file named outName. Returns 0
// when the whole input was converted and the footer written, 1 after a
// failure whose message has been printed.
int runConversion();
