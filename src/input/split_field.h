// Input record splitter: the fields of one U7 line into FieldTable.
#pragma once

#include <cstdint>

inline constexpr int FIELD_MAX = 32;        // fields of a line that are kept
inline constexpr int FIELD_TEXT_MAX = 256;  // bytes of one field's text
inline constexpr int FIELD_STORE_SIZE = 1002;
inline constexpr int16_t NOT_SET = -1;      // start of a field no line had yet

struct FieldEntry {
    int16_t start;   // position in fieldStore, or NOT_SET
    int16_t length;  // bytes of the text; 0 when empty or not set
};

extern FieldEntry FieldTable[FIELD_MAX];
extern char fieldStore[FIELD_STORE_SIZE];
extern int16_t fieldFill;  // bytes stored so far for the current line

// Takes field j of the line in buf (lineEnd bytes) at ibp: copies its text to
// fieldStore at fieldFill and notes start and length in FieldTable[j]. A field
// j of 32 or more is taken by the same rules but not stored. Returns 0, or 1
// when the bytes at ibp are not a quoted field. Prints nothing.
int splitField(int16_t j);

// Splits the whole line in buf into its fields and checks their count against
// the field items of ConvDef. Entries from the line's field count on that are
// set keep their start and get length 0: a field the line lacks reads as
// empty. Returns 0, or 1 after printing the input-format or field-count
// message.
int splitLine();

// Marks every entry of FieldTable as not set.
void clearFieldTable();

// Restores the start values: table not set, store empty.
void resetFields();
