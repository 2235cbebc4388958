// The messages of an item that does not fit its record: the guarded byte and
// an F-format's text.
#include "output/item_plan.h"

#include "common/buf.h"
#include "common/message.h"
#include "def/conv_def.h"
#include "platform/console.h"

static const char FAILED_TEXT[] = "\tありゃりゃ、失敗してしもうた、堪忍やで。\n";

int emitChar(char b)
{
    if (ibp > OUT_LIMIT) {
        consoleMoveTo(24, 1);
        printText(HEAD_EDIT, FAILED_TEXT);
        consolePrintf("buf:%d, ibp:%d\n", bufTextLength(), ibp);
        return 1;
    }
    buf[ibp++] = b;
    return 0;
}

int formatFailed(int16_t k)
{
    consoleMoveTo(24, 1);
    printText(HEAD_EDIT, FAILED_TEXT);
    // A count reads no field: it shows as field -1.
    const int field = ConvDef.Item.sq[k] == SOURCE_COUNT ? -1 : fieldOfItem(k);
    consolePrintf("ip:%d buf:%d, ibp:%d\n", field, bufTextLength(), ibp);
    return 1;
}
