// Item editor: writes one item into the record being composed in buf.
#pragma once

#include <cstdint>

#include "output/item_plan.h"  // the fast form: callers of the editor use both

inline constexpr int OUT_LIMIT = 1000;  // highest record position an item may write

// Stores byte b at buf[ibp] and advances ibp. Returns 0, or 1 after the
// overflow message when ibp already lies beyond OUT_LIMIT.
int emitChar(char b);

// Writes item k of ConvDef at ibp: its skp blanks, then its text shaped by its
// kind from its field or its message. Returns 0, or 1 after a message, with
// the item partly written.
int editItem(int16_t k);
