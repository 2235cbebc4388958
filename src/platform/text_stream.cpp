// Files: to be written.
#include "platform/text_stream.h"

TextStream* openForRead(const char*) { return nullptr; }
TextStream* openForAppend(const char*) { return nullptr; }
TextStream* openForWrite(const char*, bool) { return nullptr; }
int closeStream(TextStream*) { return 0; }
void closeAllFiles() {}
int readLine(TextStream*, char*) { return 0; }
int writeBlock(TextStream*, const char*, size_t) { return 0; }
int seekTo(TextStream*, int64_t) { return 0; }
int isSameFile(TextStream*, const char*) { return 0; }
void resetStreams() {}
