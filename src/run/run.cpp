// Run: to be written.
#include "run/run.h"

int runConversion() { return 1; }
