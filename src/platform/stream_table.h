// The table of streams that the stream files (text_stream.cpp, file_open.cpp)
// share: each entry's state, and how an open takes an entry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text_stream.h"

struct TextStream {
    alignas(4096) char data[STREAM_BUF];  // page-aligned, so whole pages are sent
    bool inUse;    // this table entry holds an open file
    bool writing;  // opened for appending or writing
    bool binary;   // written byte for byte (else each LF goes out as CR LF)
    bool atEnd;    // reading: nothing more comes from the file
    bool failed;   // writing: a write failed, bytes have been lost
    bool seekable; // the file has byte positions (not a pipe or a FIFO)
    bool regular;  // a regular file: it has a size and can be cut back
    bool marked;   // writing: a buffer sent out held a record end (see also endWords)
    bool standard;  // standard input or output: the shell's file, never moved in
    bool zLater;    // reading: only what readLine hands out is looked at for a Ctrl-Z when it
                    // is handed out (lookForCtrlZLater)
    int fd;
    size_t pos;     // reading: next byte of data to hand out
    size_t fill;    // bytes held in data
    size_t looked;  // reading: bytes of data in front of this are known to hold no Ctrl-Z
    int64_t start;  // writing: file position of data[0]
    int64_t openSize;                // reading a regular file: its size when it was opened
    int64_t taken;                   // reading: bytes the file has given so far
    int64_t wholeEnd;                // writing: file position of the last record end marked
                                     // of those that reached the file
    int64_t base;                    // writing: file offset of the stream's byte 0
    size_t lineRoom;                 // writing a text stream: STREAM_BUF, else 0 (reserveLine)
    size_t endWords;                 // writing: the words of ends that hold this buffer's marks
    uint64_t ends[STREAM_BUF / 64];  // writing: record ends in data, a bit per offset; the words
                                     // from endWords on are left from an earlier buffer
};

extern TextStream streams[STREAM_MAX];

// Takes a free entry for the open descriptor fd (moved above the standard
// ones), reading or writing, binary or text. Returns it, or nullptr after
// closing fd and noting the error.
TextStream* takeStream(int fd, bool writing, bool binary);

// Notes the failure of a call here: err is its errno, or 0 when it failed
// without a system error.
void noteError(int err);
