// Decimal numbers written by hand into a line that is being built.
#pragma once

#include <cstdint>

// Writes v in decimal at p, right-aligned in at least width columns, as "%*d"
// would (a wider value takes the columns it needs). Returns the bytes
// written, at most 20 for a 64-bit value with no width.
int putNumber(char* p, int64_t v, int width);
