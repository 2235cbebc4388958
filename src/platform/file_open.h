// Opening files by name: the open that waits, and the lookup that ignores
// case.
#pragma once

#include <sys/types.h>

// Opens name with flags (and mode for a file it creates). An open that waits
// (a FIFO) and a signal cuts short is tried again, unless the signal was an
// interrupt, which ends it: the run is to end. Returns the descriptor, or -1
// with errno set.
int openWaiting(const char* name, int flags, mode_t mode = 0);

// Opens the one entry of name's folder whose name equals name's file part
// ignoring ASCII case, for reading. Returns the descriptor, or -1 when no
// entry or more than one matches.
int openIgnoringCase(const char* name);
