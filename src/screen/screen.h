// Console face: banner, conversion screen and item monitor.
#pragma once

#include <cstdint>

// Prints the two banner lines at the cursor; leaves colour 36 set.
void showBanner();

// Draws the full conversion display once with the 12 bytes of frame
// characters at frame (winChars); leaves colour 37 set.
void drawConversionScreen(const char* frame);

// Writes the monitor line of item k in row k + 10; nothing for k at or above
// itemCount.
void showItemMonitor(int16_t k);

// Builds the fixed part of every item's monitor line once for a run, so that
// showItemMonitor need not check it against the item table for each line;
// ConvDef's items must not change until releaseMonitorHeads. Without it
// showItemMonitor checks and rebuilds as needed.
void fixMonitorHeads();
void releaseMonitorHeads();
