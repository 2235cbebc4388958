// Files: text streams and byte streams from a fixed table, with their buffers.
#pragma once

#include <cstddef>
#include <cstdint>

// One open file. Text streams read a CR LF pair as LF, keep a lone CR, end at
// the first Ctrl-Z (0x1A), and write each LF as CR LF; byte streams write
// every byte unchanged.
struct TextStream;

// Files open at once: the definition, the input and the output, and one spare.
inline constexpr int STREAM_MAX = 4;

// Bytes each stream buffers: reads are taken and writes sent in blocks of this
// size, so a conversion makes one system call per block, not per line. A
// buffer starts on a page of its own, and a full one goes out in one write.
inline constexpr size_t STREAM_BUF = 1 << 20;

// Opens name for reading as a text stream. When no file has that exact name
// and exactly one file in the same folder has it ignoring ASCII case, that
// file is opened. A folder counts as not found. Returns nullptr on failure,
// also when an interrupt ended an open that waited (a FIFO nobody has opened
// for writing). Prints nothing (so do all the calls here: the callers choose
// the message).
TextStream* openForRead(const char* name);

// Opens the process's standard input for reading as a text stream, through a
// descriptor of its own (closing the stream leaves standard input open). A
// folder counts as not found. When it is a regular file, its end is the size
// it has from where it stands now. Returns nullptr on failure.
TextStream* openStandardInput();

// Opens the process's standard output for writing, binary as for
// openForWrite, through a descriptor of its own. The stream never empties or
// moves in the file that the shell opened: emptyStream leaves it as it is,
// seekTo takes only the position where the bytes written so far end, and a
// cut back after a failed write keeps what the file held before the stream's
// first byte. Returns nullptr on failure.
TextStream* openStandardOutput(bool binary);

// Opens name for writing without emptying it: creates a missing file, keeps
// an existing one's bytes until emptyStream. binary as for openForWrite.
// Returns nullptr on failure, also when an interrupt ended an open that
// waited (a FIFO nobody has opened for reading).
TextStream* openForOutput(const char* name, bool binary);

// Empties the file that s has open when it is a regular file (other files,
// such as pipes and devices, have nothing to empty). Returns 0, or 1 when
// that failed.
int emptyStream(TextStream* s);

// Takes an exclusive lock on the regular file that s has open, without
// waiting; it holds until s is closed. Returns 0, also where the file system
// has no locks, or 1 when another process holds a lock on the file.
int lockStream(TextStream* s);

// Opens name for writing: creates it or empties it. binary false gives a text
// stream, true a byte stream. Returns nullptr on failure.
TextStream* openForWrite(const char* name, bool binary);

// Writes out what is buffered and closes s. Returns 0, or 1 when a write, the
// flush or the close failed.
int closeStream(TextStream* s);

// Closes every stream that is still open; their results are not looked at.
void closeAllFiles();

// Bytes one readLine brings at most, its line feed included.
inline constexpr size_t READ_LINE_MAX = 999;

// Reads the next line of s into dst: at most READ_LINE_MAX bytes including its
// line feed (the rest of a longer line is the next call's), then a zero byte;
// nothing behind that is written. A zero byte inside the line is kept.
// Returns the number of bytes read, 0 at the end of the file, -1 when the
// read failed, an interrupt ended a read that waited, or a regular file ended
// before the size it had when it was opened (it was cut short while it was
// read).
int readLine(TextStream* s, char* dst);

// readLine for lines of up to max bytes (below STREAM_BUF), for input that
// a later step makes shorter. Returns as readLine does, and -1 for a max
// of 0 or STREAM_BUF and more.
int readLongLine(TextStream* s, char* dst, size_t max);

// The next line of a text stream where it lies in the stream's buffer.
struct LineView {
    const char* at;  // its first byte
    int length;      // what readLine would return for it: a CR LF pair counts as its LF
    int taken;       // the bytes it takes in the buffer, a CR in front of the LF included
};

// The first byte of what s (a stream open for reading) has read and not yet
// handed out, when room bytes or more of it lie in the buffer, so that a
// line of fewer bytes lies whole among them and blocks read behind it stay
// inside what was read; else nullptr, also where those bytes start with a
// Ctrl-Z. The stream is unchanged. The bytes stay where they are until the
// stream next reads from its file: takeBytes never does, readLine may.
const char* viewAhead(TextStream* s, size_t room);

// Takes the n bytes of a line found by viewAhead, as readLine would.
void takeBytes(TextStream* s, size_t n);

// From now on a Ctrl-Z ends the data of s (a stream open for reading) only
// when readLine comes to it: the bytes that viewAhead shows may reach past
// it, and the caller takes no line by takeBytes that holds one, but leaves
// such a line to readLine. Spares a second look at the bytes of the lines
// taken so.
void lookForCtrlZLater(TextStream* s);

// Drops the n bytes at p from the start of the file that s reads, when it
// begins with them; anything else, and a stream that has read already, is
// left as it is. A failed read is left for the next readLine to meet.
void skipLeading(TextStream* s, const char* p, size_t n);

// Writes n bytes at the stream's position (through its buffer). Returns 0, or
// 1 when a write failed; an interrupt that breaks off a write that waits (a
// FIFO nobody reads) fails it too, so that the run can end.
int writeBlock(TextStream* s, const char* p, size_t n);

// Writes the text at p, which ends at its first zero byte or after max bytes,
// and then a LF: the same bytes as writeBlock with the text and its LF. Any of
// the max bytes at p may be read, none behind them. Returns 0, or 1 when a
// write failed.
int writeLine(TextStream* s, const char* p, size_t max);

// Room for the next text line of s at the end of its buffer, where a
// caller composes the line's text in place of writeLine: most bytes at the
// returned place may be written and read, the line's CR LF included. nullptr
// for a byte stream, or when fewer than most bytes are left in the buffer:
// the line then goes through writeLine, so that the buffer still goes out
// whole. Nothing is taken until commitLine.
char* reserveLine(TextStream* s, size_t most);

// Takes the n bytes of text composed at reserveLine's place as writeLine
// takes a text of max n at that place, when they hold no LF: the text up to
// its first zero byte and a CR LF. Returns 0, or 1 when a write failed, or 2
// when the text holds a LF before any zero byte: nothing is taken then, and
// the line must go through writeLine. With clean the caller knows that the
// text holds neither byte, and it is not looked at.
int commitLine(TextStream* s, size_t n, bool clean);

// commitLine for the text composed at reserveLine's place that ends at end,
// and then, when it is taken, markRecordEnd: the line is a whole record.
// Returns as commitLine does.
int commitRecordLine(TextStream* s, const char* end, bool clean);

// Notes that the bytes written to s so far end a whole record. After a failed
// write, a regular file in which records were noted is cut back to the end
// of the last record whose bytes all reached it, so that it holds whole
// records only; records must then be written front to back.
void markRecordEnd(TextStream* s);

// Moves the write position of s to byte pos from the beginning of the file
// (of the stream's first byte, for standard output). Returns 0, or 1 when
// that is not possible.
int seekTo(TextStream* s, int64_t pos);

// Which file on disk a stream has open, whatever name it was opened by.
struct FileId {
    bool known;  // false: no file (none was open, or fstat failed)
    uint64_t dev;
    uint64_t ino;
};

// The file that s has open.
FileId fileIdOf(TextStream* s);

// Returns 1 when s has the file id open, else 0 (also for an unknown id).
int holdsFile(TextStream* s, FileId id);

// Returns 1 when s has the very file open that descriptor fd has, and that
// file is a regular file or a pipe, else 0. Terminals and devices such as
// /dev/null are shared harmlessly and give 0.
int holdsFdFile(TextStream* s, int fd);

// Returns 1 when s has a regular file open (no pipe, terminal or device),
// else 0.
int holdsRegularFile(TextStream* s);

// The system error (an errno value) of the call here that failed last, or 0
// when it failed without one: a folder opened for reading, a file cut short
// while it was read, a position that cannot be taken, the table full.
int streamError();

// Whether a write to s has failed and bytes have been lost.
bool streamFailed(TextStream* s);

// Closes everything without writing and restores the start values.
void resetStreams();
