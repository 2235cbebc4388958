// Item editor: writes one item into the record being composed in buf.
#pragma once

#include <cstdint>

inline constexpr int OUT_LIMIT = 1000;  // highest record position an item may write

// Stores byte b at buf[ibp] and advances ibp. Returns 0, or 1 after the
// overflow message when ibp already lies beyond OUT_LIMIT.
int emitChar(char b);

// Writes item k of ConvDef at ibp: its skp blanks, then its text shaped by its
// kind from its field or its message. Returns 0, or 1 after a message, with
// the item partly written.
int editItem(int16_t k);

// Writes items first to end - 1 of ConvDef at ibp, as editItem does one by
// one. Returns 0, or 1 after the message of the item that failed.
int editItems(int16_t first, int16_t end);

// Takes every item of ConvDef apart once for a run, so that editItems writes
// the same bytes with less work per line; ConvDef must not change until
// dropItemPlans. Without plans editItems calls editItem for each item.
void prepareItemPlans();
void dropItemPlans();
