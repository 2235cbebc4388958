// Record writer: to be written.
#include "output/record_writer.h"

int writeGroupRecord(int16_t, int32_t) { return 1; }
int writeHeaderRecord() { return 1; }
int writeFooterRecord(int32_t) { return 1; }
int startNextFile(int32_t, int32_t) { return 1; }
