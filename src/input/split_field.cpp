// Splitter: to be written.
#include "input/split_field.h"

FieldEntry FieldTable[FIELD_MAX];
char fieldStore[FIELD_STORE_SIZE];
int16_t fieldFill;

int splitField(int16_t) { return 1; }
int splitLine() { return 1; }
void clearFieldTable() {}
void resetFields() {}
