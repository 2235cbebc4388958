// Input record splitter: the fields of one U7 line into FieldTable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text_stream.h"

inline constexpr int FIELD_MAX = 32;        // fields of a line that are kept
inline constexpr int FIELD_TEXT_MAX = 256;  // bytes of one field's text
inline constexpr int FIELD_STORE_SIZE = 1002;
inline constexpr int FIELD_SPARE = 300;     // entries behind the kept ones that the
                                            // whole-line splitter may write before it
                                            // refuses a line with more fields
inline constexpr int16_t NOT_SET = -1;      // start of a field no line had yet

struct FieldEntry {
    int16_t start;   // position in fieldStore, or NOT_SET
    int16_t length;  // bytes of the text; 0 when empty or not set
};

// The fields of two lines are kept, each in a bank of its own: the line
// being split (and then edited) and the line accepted before it, whose fields
// the monitor may still have to show. splitLine takes each line into the
// bank that the last accepted line does not hold.
// A line that is split where it lies in the input stream's buffer keeps
// its texts there: the entries' starts then count from that line, and its
// bank stores nothing (text says where the starts count from).
struct FieldBank {
    FieldEntry table[FIELD_MAX + FIELD_SPARE];
    char store[FIELD_STORE_SIZE];
    char* text;      // store, or the line in the input buffer
    int16_t viewed;  // bytes of that line; 0 when text is store
    bool zeroFree;   // the line was taken in place (viewed), and splitLineAt was asked to note
                     // that no text of it holds a zero byte; false whenever viewed is 0
};

extern FieldBank* fieldBank;  // the current line's bank

// FieldTable and fieldStore: the entries and texts of the current line's
// bank, read through fieldBank wherever they are used, so that they always
// name the bank splitLine chose.
struct CurrentTable {
    operator FieldEntry*() const { return fieldBank->table; }
};
struct CurrentStore {
    operator char*() const { return fieldBank->text; }
};
inline constexpr CurrentTable FieldTable{};  // its entries
inline constexpr CurrentStore fieldStore{};  // its texts
extern int16_t fieldFill;       // bytes stored so far for the current line

// The entries and texts of the last line that splitLine accepted; the same as
// FieldTable and fieldStore from its acceptance until the next line is split.
extern FieldBank* shownBank;  // the last accepted line's bank
struct ShownTable {
    operator const FieldEntry*() const { return shownBank->table; }
};
struct ShownStore {
    operator const char*() const { return shownBank->text; }
};
inline constexpr ShownTable shownTable{};
inline constexpr ShownStore shownStore{};

// Takes field j of the line in buf (lineEnd bytes) at ibp: copies its text to
// fieldStore at fieldFill and notes start and length in FieldTable[j]. A field
// j of 32 or more is taken by the same rules but not stored. Returns 0, or 1
// when the bytes at ibp are not a quoted field. Prints nothing.
int splitField(int16_t j);

// Splits the whole line in buf into its fields, in the bank that the last
// accepted line does not hold, and checks their count against the field items
// of ConvDef. A field the line lacks reads as empty (length 0) when an
// earlier line had it, and stays not set otherwise. Returns 0 when the line
// is accepted (it is then the one shownTable holds), or 1 after printing the
// input-format or field-count message.
int splitLine();

// Bytes that must have been read from a line's start on for splitLineAt: a
// line it takes lies within them, and so do the blocks that it and the
// writers behind it through the line's bank read, as they stay inside a
// store.
inline constexpr size_t LINE_VIEW_ROOM = FIELD_STORE_SIZE + 64;

// The bank that takes the next line, and the field count of a line that
// splitLineAt (plain_line.h) takes: fieldsSeen when that is as many as
// ConvDef needs, else 0, which no line has (a line taken has a field at
// least, a refused one -1).
extern FieldBank* spareBank;
extern int inPlaceFields;

// Makes the line in the spare bank the accepted one: the bank that held the
// line accepted before takes the next one.
inline void acceptSpare()
{
    FieldBank* const taken = spareBank;
    spareBank = shownBank;
    shownBank = taken;
}

// Copies the texts of the last accepted line into its bank's store when
// they still lie in the input buffer, so that they stay readable while the
// buffer is read into again.
void keepShownLine();

// Marks every entry of both banks as not set.
void clearFieldTable();

// Restores the start values: table not set, store empty.
void resetFields();
