// The one conversion definition and its start values.
#include "def/conv_def.h"

#include <cstring>

ConvDefTable ConvDef;

void resetConvDef()
{
    memset(&ConvDef, 0, sizeof ConvDef);
}
