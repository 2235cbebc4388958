// Definition reader: to be written.
#include "def/def_reader.h"

int readDefinition(char*) { return 1; }
int readDamValue() { return -1; }
int16_t readNumber() { return 0; }
int readText(char* dst) { dst[0] = 0; return 0; }
