// Record writer: composed records into the output file or files.
#pragma once

#include <cstdint>

// Composes group g in buf and writes it at record index (direct access) or as
// the next text line, and notes its end for the stream (after a failed write
// the file keeps whole records only). Returns 0, or 1 after a message (none
// when an interrupt broke off the write).
int writeGroupRecord(int16_t g, int64_t index);

// writeGroupRecord for text-line output (dam 0), with the record composed
// straight in the output stream's buffer where it fits whole there and holds
// no LF, else as writeGroupRecord does; the same bytes and the same record
// end either way. buf is left as it was by a record composed in the stream's
// buffer: only for a run in which no record can fail (recordsFitWhole), so
// that no message reads the record in buf.
int writeTextRecord(int16_t g, int64_t index);

// Writes the header record at index 0 when a header group exists.
int writeHeaderRecord();

// Writes the footer record at index when a footer group exists.
int writeFooterRecord(int64_t index);

// Writes the footer, closes the file, opens the next numbered file (fileNo
// + 1) empty and writes its header. Returns 0, or 1 after a message.
int startNextFile(int64_t recNo, int64_t fileNo);

// Closes the current output file and checks that every byte reached it.
// Returns 0, or 1 after the write-failure message.
int closeOutputFile();

// Opens outName as the output stream on an empty file (a byte stream for
// direct access); the name "-" is standard output, which is written as the
// shell opened it. The file is opened once without emptying it, and refused
// untouched when it is the input, the definition file, the console's own
// file or a file this run has written already, or when another run has it
// locked; only then is it emptied and locked for this run. Returns 0, or 1
// after a message (none when an interrupt ended an open that waited).
int openOutputFile();

// Whether a write to the current output has failed (its message printed).
bool outputLost();

// Forgets the files this run has written.
void resetRecordWriter();
