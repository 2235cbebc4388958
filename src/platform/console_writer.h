// The console's writer thread: it writes the full buffers of a console that
// is a regular file, handed over in turn, while the program fills the next.
#pragma once

#include <cstddef>

inline constexpr int CONSOLE_BLOCKS = 4;  // the console's buffers, handed over in turn

// Starts the thread unless it is there; it writes each buffer handed over,
// oldest first, by write(b, n). It takes no signal: they stay with the
// program, which ends on them. Returns false when it cannot be had.
bool startBlockWriter(void (*write)(int b, size_t n));

// Hands buffer b (the one behind the buffer handed over last), n bytes of
// it, to the thread.
void handOverBlock(int b, size_t n);

// Waits until at most most buffers handed over wait to be written.
void waitBlocksWritten(int most);

// The next buffer handed over is buffer 0 again; none may wait.
void restartBlocks();
