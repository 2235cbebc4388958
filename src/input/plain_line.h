// Whole-line splitter: the fields of a plain line at once.
#pragma once

#include "input/split_field.h"
#include "platform/text_stream.h"

// Takes the fields of the line in buf (lineEnd bytes) into the table and
// store of bank, from fill 0, when the line is plain: a quote at its start, a
// line feed at its end, every field closed by a quote that a comma and the
// next field's opening quote follow (the last one by the line feed), no
// control byte (below 0x0E: a tab, a CR, a zero byte...) in front of its line
// feed, no more than 32 fields, each shorter than 256 bytes, and at most 961
// bytes in all (room for the reads in blocks behind it in buf). The fields,
// ibp and fieldFill are then the same as the field-by-field loop of
// splitLine leaves them. Returns the number of
// fields, or -1 for any other line, and for every line in a build without
// SSE2; entries and ibp may then have been set, fieldFill is left as it was,
// and the caller takes the line field by field from its start. Prints
// nothing.
int takePlainLine(FieldBank& bank);

// takePlainLine for the line that starts at v.at in the input stream's
// buffer (viewAhead), read as readLine would read it: it ends at its first
// LF, a CR LF pair there counting as its LF, and v.length and v.taken are
// set to what readLine would return and take for it. The entries' starts
// are the texts' places in the line, none is copied, and a CR elsewhere
// refuses the line. ibp and fieldFill are left as they were: they count in
// buf and in the store, which a line taken here leaves alone. All bytes that
// the blocks read lie among those read (viewAhead's room). A line taken
// holds no zero byte: bank.zeroFree is set to zeros. Returns as
// takePlainLine does; buf is not read.
int takePlainLineAt(FieldBank& bank, LineView& v, bool zeros);
