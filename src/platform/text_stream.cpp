// Files: a fixed table of buffered streams over POSIX descriptors, with the
// text-file rules (CR LF, Ctrl-Z) of the files the converter reads and writes.
#include "platform/text_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cassert>
#include <cerrno>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/stream_table.h"
#include "platform/stop_copy.h"
#include "platform/terminal.h"

static_assert(sizeof(off_t) >= sizeof(int64_t), "record positions need 64 bits");

static constexpr char CTRL_Z = 0x1a;  // ends a text file that is read

TextStream streams[STREAM_MAX];

static int lastError;  // errno of the call that failed last, 0 for none

void noteError(int err)
{
    lastError = err;
}

TextStream* takeStream(int fd, bool writing, bool binary)
{
    // A file that got the number of a closed standard descriptor would
    // receive the console's bytes: it moves up behind them.
    if (fd <= 2) {
        int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        const int err = errno;
        close(fd);
        if (high < 0) {
            noteError(err);
            return nullptr;
        }
        fd = high;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        noteError(errno);
        close(fd);
        return nullptr;
    }
    for (TextStream& s : streams) {
        if (!s.inUse) {
            s.inUse = true;
            s.writing = writing;
            s.binary = binary;
            s.atEnd = false;
            s.failed = false;
            s.seekable = lseek(fd, 0, SEEK_CUR) >= 0;
            s.regular = S_ISREG(st.st_mode);
            s.marked = false;
            s.standard = false;
            s.zLater = false;
            s.fd = fd;
            s.pos = 0;
            s.fill = 0;
            s.looked = 0;
            s.start = 0;
            s.openSize = s.regular ? static_cast<int64_t>(st.st_size) : 0;
            s.taken = 0;
            s.wholeEnd = 0;
            s.base = 0;
            s.endWords = 0;
            s.lineRoom = writing && !binary ? STREAM_BUF : 0;
            return &s;
        }
    }
    close(fd);  // the table is full
    noteError(0);
    return nullptr;
}

// The offset of the highest mark in word w of the record ends, whose marks
// are bits.
static size_t lastMark(size_t w, uint64_t bits)
{
    return w * 64 + 63 - static_cast<size_t>(std::countl_zero(bits));
}

// After a failed write: cuts a regular file that holds records back to the
// end of the last record whose bytes all reached it, reached being the file
// position up to which they did. The records are written front to back, so
// that is the last record end marked at or before reached.
static void cutToWholeRecords(TextStream* s, int64_t reached)
{
    if ((!s->marked && s->endWords == 0) || !s->regular)
        return;
    // Marks stand at offsets below STREAM_BUF: a full buffer is sent at once.
    // Those of this buffer lie in its first endWords words, whose marks all
    // come before any offset behind them.
    size_t last = static_cast<size_t>(reached - s->start);
    if (last > STREAM_BUF - 1)
        last = STREAM_BUF - 1;
    size_t w = last >> 6;
    uint64_t bits = 0;
    if (w < s->endWords) {
        bits = s->ends[w] & (~uint64_t{0} >> (63 - (last & 63)));
    } else if (s->endWords > 0) {
        w = s->endWords - 1;
        bits = s->ends[w];
    }
    while (bits == 0 && w > 0)
        bits = s->ends[--w];
    // Without a mark in data, the last record end is the one before it.
    int64_t end = s->wholeEnd;
    if (bits != 0)
        end = s->start + static_cast<int64_t>(lastMark(w, bits));
    if (ftruncate(s->fd, static_cast<off_t>(s->base + end)) != 0)
        return;  // nothing more can be done: the write failure is reported
}

// Writes out the buffered bytes of s, going on after a short write or an
// interruption by a signal that does not end the run. An interrupt that
// breaks off the write (a FIFO whose reader has stopped reading) gives it up,
// so that the run can end; a write that starts after an interrupt goes on as
// long as the file takes bytes, and the next interrupt ends it when it
// waits. Returns 0, or 1 when the bytes could not all be written: they are
// dropped then, the stream stays failed, and a regular file that holds
// records keeps whole records only.
static int flushStream(TextStream* s)
{
    const bool wasFailed = s->failed;
    size_t done = 0;
    while (done < s->fill && !s->failed) {
        ssize_t n = write(s->fd, s->data + done, s->fill - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            if (done < s->fill && interruptsSeen() != 0) {
                s->failed = true;  // cut short by the interrupt
                noteError(0);
            }
        } else if (n < 0 && errno == EINTR && interruptsSeen() == 0) {
            continue;  // a signal that does not end the run
        } else {
            s->failed = true;
            noteError(n < 0 ? errno : 0);
        }
    }
    if (s->failed && !wasFailed) {
        cutToWholeRecords(s, s->start + static_cast<int64_t>(done));
    } else if (s->endWords > 0) {
        const size_t w = s->endWords - 1;  // its last word has a mark
        s->wholeEnd = s->start + static_cast<int64_t>(lastMark(w, s->ends[w]));
        s->marked = true;
    }
    s->endWords = 0;
    s->start += static_cast<int64_t>(s->fill);
    s->fill = 0;
    return s->failed ? 1 : 0;
}

// Puts n bytes into the buffer of s and writes the buffer out each time it is
// full, so that the file gets one write per buffer.
__attribute__((noinline)) static void putBytes(TextStream* s, const char* p, size_t n)
{
    while (n > 0) {
        size_t k = STREAM_BUF - s->fill;
        if (k > n)
            k = n;
        memcpy(s->data + s->fill, p, k);
        s->fill += k;
        p += k;
        n -= k;
        if (s->fill == STREAM_BUF)
            flushStream(s);
    }
}

// Puts n bytes of a text stream into its buffer, each LF as CR LF.
__attribute__((noinline)) static void putTranslated(TextStream* s, const char* p, size_t n)
{
    const char* end = p + n;
    while (p < end) {
        const char* lf = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
        if (lf == nullptr) {
            putBytes(s, p, static_cast<size_t>(end - p));
            break;
        }
        putBytes(s, p, static_cast<size_t>(lf - p));
        putBytes(s, "\r\n", 2);
        p = lf + 1;
    }
}

int writeBlock(TextStream* s, const char* p, size_t n)
{
    if (s == nullptr || !s->writing)
        return 1;
    if (!s->binary) {
        putTranslated(s, p, n);
    } else if (n < STREAM_BUF - s->fill) {
        // A record that leaves the buffer short of full is only copied; the
        // other cases are calls, so this one saves no registers.
        memcpy(s->data + s->fill, p, n);
        s->fill += n;
    } else {
        putBytes(s, p, n);
    }
    return s->failed ? 1 : 0;
}

// Ends the text line of n bytes that stands at the end of the buffered bytes
// of s with its CR LF, takes it, and writes the buffer out when it is full.
// Returns 0, or 1 when a write failed.
static inline int endLine(TextStream* s, size_t n)
{
    char* d = s->data + s->fill;
    d[n] = '\r';
    d[n + 1] = '\n';
    s->fill += n + 2;
    if (s->fill == STREAM_BUF)
        flushStream(s);
    return s->failed ? 1 : 0;
}

// writeLine for a byte stream, a text with a LF of its own, or a buffer with
// less room than max + 2 bytes: the text and its LF through writeBlock.
__attribute__((noinline)) static int writeLineInParts(TextStream* s, const char* p, size_t max)
{
    const char* z = static_cast<const char*>(memchr(p, '\0', max));
    writeBlock(s, p, z != nullptr ? static_cast<size_t>(z - p) : max);
    return writeBlock(s, "\n", 1);
}

int writeLine(TextStream* s, const char* p, size_t max)
{
    if (s == nullptr || !s->writing)
        return 1;
    // A text line with no LF of its own goes into the buffer in one copy,
    // its CR LF behind it, when the buffer has room for the longest text.
    // The buffer still goes out only when it is full, as with writeBlock.
    if (s->binary || max + 2 > STREAM_BUF - s->fill)
        return writeLineInParts(s, p, max);
    char* d = s->data + s->fill;
    size_t n = copyToStop(d, p, max);
    if (n < max && p[n] != '\0')
        return writeLineInParts(s, p, max);
    return endLine(s, n);
}

char* reserveLine(TextStream* s, size_t most)
{
    if (s == nullptr || s->fill + most > s->lineRoom)
        return nullptr;
    return s->data + s->fill;
}

int commitLine(TextStream* s, size_t n, bool clean)
{
    char* d = s->data + s->fill;
    const size_t stop = clean ? n : findStop(d, n);
    if (stop < n && d[stop] == '\n')
        return 2;
    return endLine(s, stop);
}

// markEnd for a mark that is the first in its word, with two words or more
// in front of it that no mark of the buffer has reached. Returns 0.
__attribute__((noinline)) static int markFarEnd(TextStream* s, size_t at)
{
    const size_t w = at >> 6;
    memset(s->ends + s->endWords, 0, (w - s->endWords) * sizeof s->ends[0]);
    s->ends[w] = uint64_t{1} << (at & 63);
    s->endWords = w + 1;
    return 0;
}

// Marks a record end at offset at of the buffer of s. The first mark in a
// word of the buffer sets it anew and clears the words in front of it that
// no mark of the buffer has reached, so that no buffer needs clearing.
// Returns 0.
// Cleared as marks reach them, not all at each write: 8 fewer instructions a line (callgrind).
static inline int markEnd(TextStream* s, size_t at)
{
    const size_t w = at >> 6;
    const uint64_t bit = uint64_t{1} << (at & 63);
    if (w < s->endWords) {
        s->ends[w] |= bit;
        return 0;
    }
    // Mostly one word in front, or none: cleared here, not by a call; with
    // none, the word cleared is w itself.
    const size_t gap = w - s->endWords;
    if (gap > 1) [[unlikely]]
        return markFarEnd(s, at);
    s->ends[w - gap] = 0;
    s->ends[w] = bit;
    s->endWords = w + 1;
    return 0;
}

// commitRecordLine's end for a line that fills the buffer: the buffer goes
// out, and the record's end is marked at the start of the next one.
__attribute__((noinline)) static int commitFullBuffer(TextStream* s)
{
    flushStream(s);
    if (s->failed)
        return 1;
    return markEnd(s, 0);
}

int commitRecordLine(TextStream* s, const char* end, bool clean)
{
    char* d = s->data + s->fill;
    const size_t n = static_cast<size_t>(end - d);
    const size_t stop = clean ? n : findStop(d, n);
    if (stop < n && d[stop] == '\n')
        return 2;
    // The new fill is worked out before the CR LF is stored, which could
    // otherwise be any byte of s, its fill among them, to be read again.
    const size_t fill = s->fill + stop + 2;
    d[stop] = '\r';
    d[stop + 1] = '\n';
    s->fill = fill;
    if (fill == STREAM_BUF) [[unlikely]]
        return commitFullBuffer(s);
    if (s->failed)
        return 1;
    return markEnd(s, fill);
}

void markRecordEnd(TextStream* s)
{
    if (s != nullptr)
        markEnd(s, s->fill);
}

int seekTo(TextStream* s, int64_t pos)
{
    // A pipe has no positions: direct-access records cannot be placed in it.
    // Standard output takes the one move that needs no seek, so that a pipe
    // there works.
    if (s == nullptr || !s->writing || (!s->seekable && !s->standard) || pos < 0) {
        noteError(0);
        return 1;
    }
    // Records are mostly written one behind the other: a move to where the
    // buffered bytes end needs neither a write nor a seek.
    if (pos == s->start + static_cast<int64_t>(s->fill))
        return 0;
    if (s->standard) {
        noteError(0);
        return 1;
    }
    flushStream(s);  // a failed write is reported by the next write and the close
    if (lseek(s->fd, static_cast<off_t>(pos), SEEK_SET) < 0) {
        noteError(errno);
        return 1;
    }
    s->start = pos;
    return 0;
}

int closeStream(TextStream* s)
{
    if (s == nullptr || !s->inUse)
        return 1;
    int r = 0;
    if (s->writing && flushStream(s) != 0)  // also 1 after any earlier loss
        r = 1;
    if (close(s->fd) != 0 && errno != EINTR) {  // after EINTR the file is closed all the same
        noteError(errno);
        r = 1;
    }
    s->inUse = false;
    s->fd = -1;
    return r;
}

void closeAllFiles()
{
    for (TextStream& s : streams)
        if (s.inUse)
            closeStream(&s);
}

// Ends the data of s at its first Ctrl-Z from offset from on, in front of
// offset to, if it holds one there; the bytes in front of to, or of the new
// fill, are then known to hold none.
static void endAtCtrlZ(TextStream* s, size_t from, size_t to)
{
    const char* z = static_cast<const char*>(memchr(s->data + from, CTRL_Z, to - from));
    if (z != nullptr) {
        s->fill = static_cast<size_t>(z - s->data);
        s->atEnd = true;
        to = s->fill;
    }
    s->looked = to;
}

// Reads more of the file into s, keeping the bytes not yet handed out (moved
// to the front). A Ctrl-Z in the new bytes ends the file there, unless s
// looks for it later. Returns 0, or 1 when the read failed.
static int refill(TextStream* s)
{
    size_t keep = s->fill - s->pos;
    memmove(s->data, s->data + s->pos, keep);
    s->looked = s->looked > s->pos ? s->looked - s->pos : 0;
    s->pos = 0;
    s->fill = keep;
    ssize_t n;
    // An interrupt ends a read that waits (a FIFO nobody writes to), so the
    // run can stop; other interrupted reads are tried again.
    do
        n = read(s->fd, s->data + s->fill, STREAM_BUF - s->fill);
    while (n < 0 && errno == EINTR && interruptsSeen() == 0);
    if (n < 0) {
        noteError(errno);
        return 1;
    }
    if (n == 0) {
        // A regular file that ends before the size it had when it was opened
        // has been cut short while it was read: its end is not the data's.
        if (s->regular && s->taken < s->openSize) {
            noteError(0);
            return 1;
        }
        s->atEnd = true;
        return 0;
    }
    s->taken += n;
    const size_t fresh = s->fill;
    s->fill += static_cast<size_t>(n);
    if (!s->zLater)
        endAtCtrlZ(s, fresh, s->fill);
    return 0;
}

// Before readLine reads from the n bytes at the read position of a stream
// that looks for a Ctrl-Z later (fewer where the data ends in front): those
// of them that no one has looked at yet are looked at. The bytes in front of
// the read position were handed out, so the ones looked at always run from
// there on.
static inline void lookBeforeReading(TextStream* s, size_t n)
{
    const size_t to = s->fill - s->pos > n ? s->pos + n : s->fill;
    if (s->looked < to) [[unlikely]]
        endAtCtrlZ(s, s->looked > s->pos ? s->looked : s->pos, to);
}

#if defined(__SSE2__)
// The bytes from the start of a line that readLineBlocks may load: the
// bytes that decide a line (READ_LINE_MAX + 1) in whole 16-byte blocks.
static constexpr size_t BLOCK_WINDOW = (READ_LINE_MAX + 1 + 15) / 16 * 16;

// readLine for a line at whose start the buffer holds BLOCK_WINDOW bytes or
// more: one pass over 16-byte blocks that copies the text while it looks for
// the LF. It writes into dst exactly the bytes that the plain form does and
// none behind them: whole blocks only in front of the block with the LF, and
// the rest as one block that ends where the copy ends.
static int readLineBlocks(TextStream* s, char* dst)
{
    const char* p = s->data + s->pos;
    const __m128i lfs = _mm_set1_epi8('\n');
    size_t at = 0;
    unsigned bits;
    for (;;) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lfs)));
        // The block that reaches byte READ_LINE_MAX - 1 is not stored whole.
        if (bits != 0 || at + 16 >= READ_LINE_MAX)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + at), v);
        at += 16;
    }
    // As in readLine: a LF within the first READ_LINE_MAX + 1 bytes ends the
    // line, a CR LF pair as one LF; else READ_LINE_MAX bytes are the line.
    const size_t e = bits != 0 ? at + static_cast<size_t>(std::countr_zero(bits)) : BLOCK_WINDOW;
    size_t n = READ_LINE_MAX;  // bytes copied, the line's length
    size_t taken = READ_LINE_MAX;
    bool crlf = false;
    if (e <= READ_LINE_MAX) {
        if (e > 0 && p[e - 1] == '\r') {
            crlf = true;  // the CR is copied, then becomes the LF
            n = e;
            taken = e + 1;
        } else if (e < READ_LINE_MAX) {
            n = e + 1;
            taken = n;
        }
    }
    if (n >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 16), v);
    } else {
        memcpy(dst, p, n);
    }
    if (crlf)
        dst[n - 1] = '\n';
    dst[n] = '\0';
    s->pos += taken;
    return static_cast<int>(n);
}
#endif

// Reads the next line of s into dst, at most room bytes of it, by the C
// library's search and copy, reading more of the file as the line needs it.
// room is below STREAM_BUF.
__attribute__((always_inline)) static inline int readLineWithin(TextStream* s, char* dst,
                                                                size_t room)
{
    // A line is decided on at most room + 1 bytes: room bytes of text, or a
    // CR LF pair that ends room bytes once it has become one LF. Until these
    // bytes, or a LF, or the end of the file are in the buffer, read on; a CR
    // at the end of the buffer thus always sees the byte that follows it.
    for (;;) {
        lookBeforeReading(s, room + 1);
        size_t avail = s->fill - s->pos;
        size_t window = avail < room + 1 ? avail : room + 1;
        const char* p = s->data + s->pos;
        const char* lf = static_cast<const char*>(memchr(p, '\n', window));
        if (lf != nullptr) {
            size_t e = static_cast<size_t>(lf - p);  // bytes in front of the LF
            size_t n;
            if (e > 0 && p[e - 1] == '\r') {
                memcpy(dst, p, e - 1);
                dst[e - 1] = '\n';
                n = e;
                s->pos += e + 1;
            } else if (e < room) {
                memcpy(dst, p, e + 1);
                n = e + 1;
                s->pos += n;
            } else {
                // room bytes of text before the LF: the LF is the next call's
                memcpy(dst, p, room);
                n = room;
                s->pos += n;
            }
            dst[n] = '\0';
            return static_cast<int>(n);
        }
        if (window == room + 1 || s->atEnd) {
            size_t n = window < room ? window : room;
            memcpy(dst, p, n);
            s->pos += n;
            dst[n] = '\0';
            return static_cast<int>(n);
        }
        if (refill(s) != 0)
            return -1;
    }
}

// readLineWithin for READ_LINE_MAX bytes. Kept out of readLine, whose block
// form then keeps its values in registers: about 30 instructions a line
// (callgrind, the benchmark's sequential job).
__attribute__((noinline)) static int readLineFromBuffer(TextStream* s, char* dst)
{
    return readLineWithin(s, dst, READ_LINE_MAX);
}

int readLongLine(TextStream* s, char* dst, size_t max)
{
    if (s == nullptr || s->writing || max == 0 || max >= STREAM_BUF)
        return -1;
    return readLineWithin(s, dst, max);
}

void skipLeading(TextStream* s, const char* p, size_t n)
{
    if (s == nullptr || s->writing || s->taken != 0)
        return;
    while (s->fill - s->pos < n && !s->atEnd)
        if (refill(s) != 0)
            return;  // the next read meets the failure again
    if (s->fill - s->pos >= n && memcmp(s->data + s->pos, p, n) == 0)
        s->pos += n;
}

const char* viewAhead(TextStream* s, size_t room)
{
    assert(s != nullptr && !s->writing);
    // A Ctrl-Z first is the end, which readLine finds: no line starts there.
    if (s->fill - s->pos < room || s->data[s->pos] == CTRL_Z)
        return nullptr;
    return s->data + s->pos;
}

void takeBytes(TextStream* s, size_t n)
{
    s->pos += n;
}

// The caller's look at each line for its own stops finds a Ctrl-Z: 11 fewer instructions a line
// (callgrind).
void lookForCtrlZLater(TextStream* s)
{
    assert(s != nullptr && !s->writing);
    s->zLater = true;
}

int readLine(TextStream* s, char* dst)
{
    if (s == nullptr || s->writing)
        return -1;
#if defined(__SSE2__)
    lookBeforeReading(s, BLOCK_WINDOW);
    if (s->fill - s->pos >= BLOCK_WINDOW)
        return readLineBlocks(s, dst);
#endif
    return readLineFromBuffer(s, dst);
}

FileId fileIdOf(TextStream* s)
{
    struct stat st;
    if (s == nullptr || !s->inUse || fstat(s->fd, &st) != 0)
        return FileId{false, 0, 0};
    return FileId{true, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

int holdsFile(TextStream* s, FileId id)
{
    FileId own = fileIdOf(s);
    return (id.known && own.known && own.dev == id.dev && own.ino == id.ino) ? 1 : 0;
}

int holdsRegularFile(TextStream* s)
{
    return s != nullptr && s->inUse && s->regular ? 1 : 0;
}

int holdsFdFile(TextStream* s, int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)))
        return 0;
    return holdsFile(s, FileId{true, static_cast<uint64_t>(st.st_dev),
                               static_cast<uint64_t>(st.st_ino)});
}

int streamError()
{
    return lastError;
}

bool streamFailed(TextStream* s)
{
    return s != nullptr && s->inUse && s->failed;
}

void resetStreams()
{
    lastError = 0;
    for (TextStream& s : streams) {
        if (s.inUse)
            close(s.fd);
        s.inUse = false;
        s.writing = false;
        s.binary = false;
        s.atEnd = false;
        s.failed = false;
        s.regular = false;
        s.marked = false;
        s.standard = false;
        s.zLater = false;
        s.fd = -1;
        s.pos = 0;
        s.fill = 0;
        s.looked = 0;
        s.start = 0;
        s.openSize = 0;
        s.taken = 0;
        s.wholeEnd = 0;
        s.base = 0;
        s.endWords = 0;
        s.lineRoom = 0;
        memset(s.ends, 0, sizeof s.ends);
    }
}
