// Fuzz harness: the item editor on arbitrary items and field texts, counts
// and totals among them, with whole characters on or off, composing one
// record of up to eight items from position 0 as the record writer does.
// Items are built as an accepted definition leaves them (an F-format passes
// the reader's check, a message's len is its text length, a text ends within
// its 22 bytes). Beyond the sanitizers it checks that the record never goes
// beyond position 1000; that an F-format writes what printf writes for the
// same format when its only flag is '-'; and that the items written through
// their plans, in one group or two, leave every byte, result and message as
// written from their rows, and that each group that the chain composes at
// a place of its own, as in the output stream's buffer, is there the record
// its rows write from position 0.
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/buf.h"
#include "def/conv_def.h"
#include "def/def_reader.h"
#include "input/split_field.h"
#include "output/item_chain.h"
#include "output/totals.h"
#include "platform/console.h"
#include "scratch.h"
#include "support/capture.h"

static int scratchConsoleFd = -1;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    scratchConsoleFd = memfd_create("console", 0);
    if (scratchConsoleFd < 0)
        abort();
    return 0;
}

// Reads the fuzz input front to back; past its end every byte is 0.
struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t byte()
    {
        return n > 0 ? (n--, *p++) : 0;
    }
    int16_t word()
    {
        return static_cast<int16_t>(byte() | (byte() << 8));
    }
};

static const uint8_t KINDS[] = {KIND_COPY,    KIND_FFORMAT, KIND_EDIT,
                                KIND_NUMERIC, KIND_BINARY,  KIND_MESSAGE};

// Only '-' among the flags, so that printf's result is defined.
static bool plainFormat(const char* form)
{
    for (const char* p = strchr(form, '%'); p != nullptr; p = strchr(p + 2, '%'))
        if (p[1] == '+' || p[1] == ' ' || p[1] == '#' || p[1] == '0')
            return false;
    return true;
}

// Sets fields and items from the fuzz input. Returns false for an input
// that no accepted definition gives.
static bool setUp(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    resetAll();
    consoleSetFd(scratchConsoleFd);
    if (ftruncate(scratchConsoleFd, 0) != 0 || lseek(scratchConsoleFd, 0, SEEK_SET) != 0)
        abort();

    // Fields: a count, then each text as a length byte and its bytes.
    int fields = in.byte() % (FIELD_MAX + 1);
    for (int f = 0; f < fields; f++) {
        int len = in.byte();
        if (fieldFill + len > FIELD_STORE_SIZE)
            len = FIELD_STORE_SIZE - fieldFill;
        if (in.byte() & 1)
            continue;  // this field stays not set
        FieldTable[f].start = fieldFill;
        FieldTable[f].length = static_cast<int16_t>(len);
        for (int i = 0; i < len; i++)
            fieldStore[fieldFill++] = static_cast<char>(in.byte());
    }

    // Items: kind, order letter, skp, len, and a form of up to 21 bytes.
    int items = 1 + in.byte() % 8;
    for (int k = 0; k < items; k++) {
        uint8_t kind = KINDS[in.byte() % sizeof KINDS];
        ConvDef.Item.kind[k] = kind;
        ConvDef.Item.sq[k] = kind == KIND_MESSAGE ? '$' : static_cast<char>('a' + in.byte() % 26);
        ConvDef.Item.skp[k] = in.word();
        ConvDef.Item.len[k] = in.word();
        char* form = ConvDef.Item.form[k];
        int formLen = in.byte() % (FORM_MAX + 1);
        for (int i = 0; i < formLen; i++)
            form[i] = static_cast<char>(in.byte());
        form[formLen] = '\0';
        if (kind == KIND_MESSAGE)
            ConvDef.Item.len[k] = static_cast<int16_t>(strlen(form));
        if (kind == KIND_FFORMAT) {
            if (checkFFormat(form) != 0)
                return false;
            ConvDef.Item.len[k] = static_cast<int16_t>(strlen(form));
        }
        ConvDef.itemCount = static_cast<int16_t>(k + 1);
    }
    // The items cut into two groups at a byte behind the items (0, past the
    // input's end, for one group): the plans write them one behind the other.
    ConvDef.rdCount = 2;
    ConvDef.groupStart[1] = static_cast<int16_t>(in.byte() % (ConvDef.itemCount + 1));
    ConvDef.groupStart[2] = ConvDef.itemCount;

    // Behind that, so that older inputs read as before: whole characters on
    // or off, then for each item whether it counts (1) or totals its field
    // (2) in place of reading it, then how many lines, each the fields as
    // they stand, the counts and totals have taken.
    ConvDef.dbc = static_cast<int8_t>(in.byte() & 1);
    for (int k = 0; k < items; k++) {
        const int tally = in.byte() % 3;
        if (tally == 0 || ConvDef.Item.kind[k] == KIND_MESSAGE)
            continue;
        ConvDef.Item.source[k] = tally == 1 ? SOURCE_COUNT : SOURCE_TOTAL;
        if (tally == 1)
            ConvDef.Item.sq[k] = SOURCE_COUNT;
        ConvDef.tallyCount++;
    }
    resetTotals();
    for (int lines = in.byte() % 4; lines > 0; lines--)
        if (addLineToTotals() != 0)
            break;  // a field that is no number, or a total too large
    return true;
}

// Everything the editing left: its result, the record's end, all of buf and
// the console's bytes.
static std::string outcome(int r)
{
    consoleFlush();
    std::string all = std::to_string(r) + "/" + std::to_string(ibp) + "/";
    all.append(buf, BUF_SIZE);
    off_t size = lseek(scratchConsoleFd, 0, SEEK_END);
    std::string console(static_cast<size_t>(size), '\0');
    if (size > 0 && pread(scratchConsoleFd, console.data(), console.size(), 0) != size)
        abort();
    return all + console;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!setUp(data, size))
        return -1;  // the reader refuses it: not an input worth keeping

    int result = 0;
    ibp = 0;
    for (int16_t k = 0; k < ConvDef.itemCount; k++) {
        const int16_t before = ibp;
        const int r = editItem(k);
        FUZZ_CHECK(r == 0 || r == 1);
        FUZZ_CHECK(ibp >= 0 && ibp <= OUT_LIMIT + 1);
        result = r;
        if (r != 0)
            break;
        if (ConvDef.Item.kind[k] != KIND_FFORMAT || !plainFormat(ConvDef.Item.form[k]) ||
            ConvDef.Item.source[k] != 0 || ConvDef.dbc != 0)
            continue;  // printf knows neither counts nor whole characters
        // The field text as a format reads it: up to its first zero byte.
        const FieldEntry& e = FieldTable[ConvDef.Item.sq[k] - 'a'];
        std::string text;
        if (e.start != NOT_SET)
            text.assign(fieldStore + e.start,
                        strnlen(fieldStore + e.start, static_cast<size_t>(e.length)));
        if (text.size() > FIELD_TEXT_MAX)
            text.resize(FIELD_TEXT_MAX);
        static char want[8192];
        int n = snprintf(want, sizeof want, ConvDef.Item.form[k], text.c_str());
        if (n < 0)
            continue;  // a width or precision beyond printf's int
        const int skp = ConvDef.Item.skp[k] > 0 ? ConvDef.Item.skp[k] : 0;
        FUZZ_CHECK(ibp - before - skp == n);
        FUZZ_CHECK(memcmp(buf + before + skp, want, static_cast<size_t>(n)) == 0);
    }
    const std::string byRow = outcome(result);

    // The same items through their plans write the same.
    setUp(data, size);
    ibp = 0;
    prepareItemPlans();
    int r = editItems(0, ConvDef.groupStart[1]);
    if (r == 0)
        r = editItems(ConvDef.groupStart[1], ConvDef.itemCount);
    dropItemPlans();
    FUZZ_CHECK(outcome(r) == byRow);

    // Each group alone from position 0: by its rows, then composed at a
    // place of BUF_SIZE bytes and no more, so that the sanitizer sees any
    // block beyond it.
    for (int g = 0; g < 2; g++) {
        setUp(data, size);
        ibp = 0;
        const int rowResult = editItems(ConvDef.groupStart[g], ConvDef.groupStart[g + 1]);
        const std::string record(buf, static_cast<size_t>(ibp));
        setUp(data, size);
        prepareItemPlans();
        if (groupComposes(g)) {
            static char* const place = new char[BUF_SIZE];
            memset(place, 'P', BUF_SIZE);
            const char* end = composeGroupAt(place, g);
            FUZZ_CHECK(rowResult == 0);
            FUZZ_CHECK(std::string(place, static_cast<size_t>(end - place)) == record);
        }
        dropItemPlans();
    }
    return 0;
}
