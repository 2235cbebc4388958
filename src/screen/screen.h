// Console face: banner, conversion screen and item monitor.
#pragma once

#include <cstdint>

// Prints the two banner lines at the cursor; leaves colour 36 set.
void showBanner();

// Draws the full conversion display once with the 12 bytes of frame
// characters at frame (winChars); leaves colour 37 set. A frame other than
// DEFAULT_FRAME came from the definition and goes out as data.
void drawConversionScreen(const char* frame);

// Builds the parts of every item's monitor line that stay the same for a run
// (the cursor move and the item's values in ConvDef); showItemMonitor needs
// them. The run calls it once the definition is read and the console set.
void prepareMonitor();

// Writes the monitor line of item k in row k + 10 with the field of the last
// accepted line (shownTable); nothing for k at or above itemCount.
void showItemMonitor(int16_t k);

// Forgets the parts prepareMonitor built.
void resetScreen();
