// Counts and totals of the current output file: the lines converted into it
// and, for each field that a total item names, the sum of its values.
#pragma once

#include <cstdint>

#include "output/item_plan.h"

// Starts the counts of a new output file: no line, every total 0 with no
// decimals. Reads ConvDef for the fields that total items name; with ConvDef
// at its start values it restores the area's start values.
void resetTotals();

// Counts the line in the field table, which has passed the field-count
// check, and adds the value of each field that a total item names. Returns 0,
// or 1 after the message of a field that is not a number or a total beyond
// the 64-bit range.
int addLineToTotals();

// The text that count or total item k edits in place of a field's: the
// decimal number, "-" in front when negative, and for a total whose field had
// decimals in this file "." and as many decimals as the most seen. Sets
// *text to it (it stays until the next call) and returns its length.
int tallyText(int16_t k, const char** text);

// The text that item k edits: its field's, or a count's or a total's.
FieldText itemText(int16_t k);
