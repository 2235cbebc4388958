// Fuzz harness: the definition reader on arbitrary file bytes. Beyond the
// sanitizers it checks that an accepted definition keeps every promise that
// the item editor and the record writer build on.
#include <cstdio>
#include <cstring>

#include "common/buf.h"
#include "def/conv_def.h"
#include "def/def_reader.h"
#include "platform/console.h"
#include "run/entry.h"
#include "scratch.h"
#include "support/capture.h"

static std::string defPath;
static int devNull = -1;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    defPath = makeScratchDir() + "/d.ctx";
    devNull = open("/dev/null", O_WRONLY);
    return 0;
}

// What an accepted definition guarantees to the code that uses it.
static void checkAccepted()
{
    const ConvDefTable& d = ConvDef;
    FUZZ_CHECK(d.dam == 0 || d.dam == 1);
    if (d.dam == 1) {
        FUZZ_CHECK(d.lrl >= 1 && d.lrl <= 1000);
        FUZZ_CHECK(d.rdCount == 1);
    }
    FUZZ_CHECK(d.fsl >= 0);
    FUZZ_CHECK(d.itemCount >= 1 && d.itemCount <= ITEM_MAX);
    FUZZ_CHECK(d.msgCount >= 0 && d.msgCount <= d.itemCount);
    FUZZ_CHECK(d.rdCount >= 0 && d.rdCount <= RD_MAX);
    FUZZ_CHECK(d.hasRH == 0 || d.hasRH == 1);
    FUZZ_CHECK(d.hasRF == 0 || d.hasRF == 1);
    const int groups = d.rdCount + d.hasRH + d.hasRF;
    // Items in front of the first group line belong to no group.
    FUZZ_CHECK(d.groupStart[0] >= 0);
    for (int g = 0; g < groups; g++)
        FUZZ_CHECK(d.groupStart[g] <= d.groupStart[g + 1]);
    FUZZ_CHECK(d.groupStart[groups] == d.itemCount);

    FUZZ_CHECK(d.dbc == 0 || d.dbc == 1);
    FUZZ_CHECK(d.tallyCount >= 0 && d.msgCount + d.tallyCount <= d.itemCount);
    bool letters[26] = {};
    int messages = 0;
    int tallies = 0;
    for (int k = 0; k < d.itemCount; k++) {
        const char* form = d.Item.form[k];
        FUZZ_CHECK(memchr(form, '\0', FORM_MAX + 1) != nullptr);
        char sq = d.Item.sq[k];
        if (sq == '$') {
            messages++;
            FUZZ_CHECK(d.Item.kind[k] == KIND_MESSAGE);
            FUZZ_CHECK(d.Item.len[k] == static_cast<int16_t>(strlen(form)));
            continue;
        }
        const char source = d.Item.source[k];
        if (source != 0) {
            // A count or a total: no letter taken, a total names its field.
            tallies++;
            FUZZ_CHECK(source == SOURCE_COUNT || source == SOURCE_TOTAL);
            FUZZ_CHECK(source == SOURCE_COUNT ? sq == SOURCE_COUNT : sq >= 'a' && sq <= 'z');
        } else {
            FUZZ_CHECK(sq >= 'a' && sq <= 'z');
            FUZZ_CHECK(!letters[sq - 'a']);  // each order letter once
            letters[sq - 'a'] = true;
        }
        switch (d.Item.kind[k]) {
        case KIND_COPY:
        case KIND_EDIT:
        case KIND_NUMERIC:
        case KIND_BINARY:
            break;
        case KIND_FFORMAT:
            // The formatter trusts this check.
            FUZZ_CHECK(checkFFormat(form) == 0);
            break;
        default:
            FUZZ_CHECK(!"an item kind outside the table");
        }
    }
    FUZZ_CHECK(messages == d.msgCount);
    FUZZ_CHECK(tallies == d.tallyCount);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    resetAll();
    consoleSetFd(devNull);
    putFile(defPath, data, size);
    strcpy(defName, defPath.c_str());
    strcpy(outName, "o.txt");  // so that an "FSL:" line can number it

    int r = readDefinition(winChars);
    FUZZ_CHECK(r == 0 || r == 1);
    FUZZ_CHECK(winChars[WIN_CHARS_SIZE - 1] == '\0');
    FUZZ_CHECK(memchr(outName, '\0', IO_NAME_SIZE) != nullptr);
    FUZZ_CHECK(ibp >= 0 && ibp < BUF_SIZE);
    if (r == 0)
        checkAccepted();
    consoleFlush();
    return 0;
}
