// Item editor: to be written.
#include "output/edit_item.h"

int emitChar(char) { return 1; }
int editItem(int16_t) { return 1; }
