// Screen: to be written.
#include "screen/screen.h"

void showBanner() {}
void drawConversionScreen(const char*) {}
void showItemMonitor(int16_t) {}
