// The conversion definition in memory: settings, item table, group table.
#pragma once

#include <cstdint>

inline constexpr int ITEM_MAX = 32;  // item lines one definition may hold
inline constexpr int RD_MAX = 15;    // detail groups one definition may hold
inline constexpr int FORM_MAX = 21;  // bytes of an item's form text
inline constexpr int OUT_LIMIT = 1000;  // highest record position an item may write
inline constexpr int GROUP_MAX = RD_MAX + 3;  // details, header, footer, end entry

// What an item writes; the values are those of the definition's item table.
enum ItemKind : uint8_t {
    KIND_COPY = 1,      // the field copied to a fixed length
    KIND_FFORMAT = 2,   // the field through a printf-style format
    KIND_EDIT = 3,      // an edit pattern with literals
    KIND_NUMERIC = 4,   // a right-aligned numeric pattern
    KIND_BINARY = 5,    // a 1-, 2- or 4-byte binary number
    KIND_MESSAGE = 9,   // a literal message
};

// Where an item's text comes from besides its field or its message: a count
// item ("#") edits the number of lines converted into the current output
// file, a total item ("+" and a letter) the sum of that field over them.
inline constexpr char SOURCE_COUNT = '#';
inline constexpr char SOURCE_TOTAL = '+';

// The item table: parallel arrays indexed by the item number.
struct ItemTable {
    char sq[ITEM_MAX];                  // order letter 'a'..'z', '$' for a message,
                                        // '#' for a count; a total's field letter
    uint8_t kind[ITEM_MAX];             // an ItemKind
    int16_t skp[ITEM_MAX];              // blanks written before the item
    int16_t len[ITEM_MAX];              // write length, byte width or text length
    char form[ITEM_MAX][FORM_MAX + 1];  // format, pattern or message text
    char source[ITEM_MAX];              // 0, SOURCE_COUNT or SOURCE_TOTAL
};

struct ConvDefTable {
    int8_t dam;   // direct-access output: 1 on, 0 off
    int8_t dbc;   // whole characters: 1 when no copy or F-format cut ends on the
                  // first byte of a double-byte character, 0 off
    int16_t lrl;  // direct-access record length, 1..1000; 0 when not given
    int16_t fsl;  // records per numbered output file; 0 for no splitting
    ItemTable Item;
    int16_t groupStart[GROUP_MAX];  // first item of each group, then the end
    int16_t itemCount;              // items defined, messages included
    int16_t msgCount;               // message items among them
    int16_t tallyCount;             // count and total items among them
    int16_t rdCount;                // detail groups
    int16_t hasRH;                  // 1 when a header group is defined
    int16_t hasRF;                  // 1 when a footer group is defined
};

extern ConvDefTable ConvDef;

// Restores the start values: everything zero.
void resetConvDef();
