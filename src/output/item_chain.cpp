// Item chain: the fast form of the row editors (the kind files). For the
// length of a run, what each item's row says is taken apart once into a
// plan, with a writer chosen for its kind and shape. A group that is known to
// fit whole goes through its plans' writers one behind the other with no
// check; any other group item by item, by the item's
// blanks and a writer of its own where the item's own span fits and by
// editItem with every check where it may not, so that the bytes and the
// messages are the same either way. The writers are the only
// block forms of the item rules: each writes what its row editor writes, in
// whole 16-byte blocks where it can, and hands what its blocks cannot take
// (a field near the end of the store, a long text, an edit or numeric
// pattern over other bytes than digits) to the shared rule (the kind files).
// No writer leaves a byte behind its item changed: a message names the length
// of the text in buf, bytes behind the record included.
#include "output/item_chain.h"

#include <cassert>
#include <cstdint>
#include <cstring>

#include "common/buf.h"
#include "def/conv_def.h"
#include "input/split_field.h"
#include "output/item_plan.h"

namespace {

ItemPlan plans[ITEM_MAX];
EditRows editRows[ITEM_MAX];     // edit patterns: item k's rows
ParsedFormat formats[ITEM_MAX];  // F-formats: item k's format taken apart
bool plansReady = false;
bool stopsOnlyInFields = false;  // recordsStopOnlyInFields
#if defined(__SSE2__)
BlockPlan blockPlans[ITEM_MAX];
#endif

// A record position that lies this far behind OUT_LIMIT + 1 lies 32 bytes
// before the end of buf.
constexpr int32_t SLACK = OUT_LIMIT + 1 - (BUF_SIZE - 32);

// The span of items first to end - 1 written from position 0 is the highest
// position that any of them may reach with all it writes or measures against
// the record's end (an F-format's estimate with the longest text), and SLACK
// more than the most bytes they write together. A group whose span from ibp
// is at most OUT_LIMIT + 1 fits whole: no item can fail, and 32 bytes behind
// all it writes lie in buf. fitsBelow[first][end] is OUT_LIMIT + 2 less the
// span: the items fit whole from any ibp below it. It is 0 without plans, so
// that editItems decides both with one test.
int32_t fitsBelow[ITEM_MAX + 1][ITEM_MAX + 1];

// itemFitsBelow[k]: the same for item k alone, behind its blanks written
// apart (writeItems).
int32_t itemFitsBelow[ITEM_MAX];

// The items that begin a group of the definition: each group's chain ends
// in front of one.
bool groupFirst[ITEM_MAX + 1];

// groupChain[g]: the plan of group g's first item when the group fits whole
// from the record's start and has an item, else null (composeGroupAt).
const ItemPlan* groupChain[GROUP_MAX];

// Whether a group ends in front of item k: k begins one, or is the first
// item, or lies behind the last.
bool groupEnds(int k)
{
    return k <= 0 || k >= ConvDef.itemCount || groupFirst[k];
}

// The writer of plan p, its blanks skp (0, 1, or any number: 2), tail its
// Tail, behind its Behind: its kind file's choice.
Writer writerOf(const ItemPlan& p, int skp, int tail, int behind)
{
    switch (p.kind) {
    case KIND_COPY:
        return copyWriter(p, skp, tail, behind);
    case KIND_FFORMAT:
        return formatWriter(p, skp, tail, behind);
    case KIND_EDIT:
        return editWriter(p, skp, tail, behind);
    case KIND_NUMERIC:
        return numericWriter(p, skp, tail, behind);
    case KIND_BINARY:
        return binaryWriter(p, skp, tail, behind);
    case KIND_MESSAGE:
        return messageWriter(p, skp, tail, behind);
    }
    assert(!"a plan of a kind or shape planItem does not make");
    return nullptr;
}

// The kind's part of item k's plan p, its form text at form. Returns false
// for a row that no accepted definition leaves: the item then has no plan.
bool planKind(ItemPlan& p, int16_t k, const char* form)
{
    switch (p.kind) {
    case KIND_COPY:
        p.most = static_cast<int16_t>(p.len > 0 ? p.len : 0);
        return true;
    case KIND_FFORMAT:
        return planFormat(p, formats[k], form);
    case KIND_EDIT:
        planEdit(p, editRows[k], form);
#if defined(__SSE2__)
        planBlocks(blockPlans[k], p, form);
        p.blocks = &blockPlans[k];
#endif
        return true;
    case KIND_NUMERIC:
        planNumeric(p, form);
        return true;
    case KIND_BINARY:
        p.most = static_cast<int16_t>(binaryWidth(p.len) ? p.len : 0);
        return true;
    case KIND_MESSAGE:
        if (p.len < 0 || p.len > FORM_MAX)
            return false;
        p.most = p.len;
        return true;
    }
    assert(!"an item kind the definition reader does not give");
    return false;
}

// Takes item k's row apart into its plan, after item k - 1's. Returns the
// most that the item may reach from its start, blanks included, with what it
// writes or measures against the record's end; more than a record holds when
// it has no plan.
int32_t planItem(int16_t k)
{
    ItemPlan& p = plans[k];
    p = ItemPlan{};
    p.widest = INT16_MAX;
    const char* form = ConvDef.Item.form[k];
    if (form[FORM_MAX] != '\0')
        return INT16_MAX;  // not a row an accepted definition leaves
    p.kind = static_cast<ItemKind>(ConvDef.Item.kind[k]);
    // Counts and totals, and copies and F-formats that keep whole
    // characters, are left to editItem: no plan writes them.
    if (ConvDef.Item.source[k] != 0 ||
        (ConvDef.dbc != 0 && (p.kind == KIND_COPY || p.kind == KIND_FFORMAT)))
        return INT16_MAX;
    p.skp = static_cast<int16_t>(ConvDef.Item.skp[k] > 0 ? ConvDef.Item.skp[k] : 0);
    p.len = ConvDef.Item.len[k];
    p.count = static_cast<int16_t>(formLength(form));
    p.form = form;
    if (p.kind != KIND_MESSAGE) {
        const int f = fieldOfItem(k);
        if (f < 0 || f >= FIELD_MAX)
            return INT16_MAX;
        p.field = static_cast<uint8_t>(f);
    }
    if (!planKind(p, k, form))
        return INT16_MAX;
    const int room = p.skp + p.most;  // both up to 32,767
    int widest = room;
    int reaches = room;
    if (p.kind == KIND_FFORMAT) {
        // Its own bytes and the larger of the width and the longest text.
        const ParsedFormat& f = formats[k];
        widest = p.skp + f.textLen + (f.width > p.cut ? f.width : p.cut);
        // The estimate is measured with the longest text.
        const int estimate = p.skp + p.len + FIELD_TEXT_MAX;
        reaches = widest > estimate ? widest : estimate;
    }
    p.widest = static_cast<int16_t>(widest < INT16_MAX ? widest : INT16_MAX);
    p.tail = groupEnds(k + 1) ? TAIL_END : TAIL_NEXT;
    p.write[BEHIND_KEPT] = writerOf(p, p.skp, p.tail, BEHIND_KEPT);
    p.write[BEHIND_FREE] = writerOf(p, p.skp, p.tail, BEHIND_FREE);
    p.alone = writerOf(p, 0, TAIL_END, BEHIND_KEPT);
    return reaches < INT16_MAX ? reaches : INT16_MAX;
}

// The current line's bank, passed on to the writers as one argument.
// One argument, not the table and the store: 16 fewer instructions a line (callgrind).
inline const FieldBank& currentBank()
{
    return *fieldBank;
}

// Writes items first to end - 1 at ibp for a group that may not fit whole,
// or without plans: an item whose own span from its start fits goes by its
// blanks and its writer alone, and any other by editItem with every check.
// The end is kept in o and set into ibp where an item is left to editItem,
// and at the end.
// Kept out of editItems, which then needs no stack frame: 6 fewer instructions a line (callgrind).
__attribute__((noinline)) int writeItems(int first, int end)
{
    if (!plansReady) {
        for (int k = first; k < end; k++)
            if (editItem(static_cast<int16_t>(k)) != 0)
                return 1;
        return 0;
    }
    char* o = buf + ibp;
    for (int k = first; k < end; k++) {
        if (static_cast<int>(o - buf) >= itemFitsBelow[k]) {
            ibp = static_cast<int16_t>(o - buf);
            if (editItem(static_cast<int16_t>(k)) != 0)
                return 1;
            o = buf + ibp;
            continue;
        }
        const ItemPlan& p = plans[k];
        putBlanksAt(o, p.skp);
        o = p.alone(o + p.skp, p, currentBank());
    }
    ibp = static_cast<int16_t>(o - buf);
    return 0;
}

// Marks every range as fitting from no ibp: editItems then leaves them all to
// writeItems.
void fitNowhere()
{
    for (auto& row : fitsBelow)
        for (int32_t& f : row)
            f = 0;
    for (int32_t& f : itemFitsBelow)
        f = 0;
    for (const ItemPlan*& c : groupChain)
        c = nullptr;
}

// Writes n blanks (none for n of 0 or less).
int putBlanks(int n)
{
    if (n <= room()) {
        putBlanksAt(buf + ibp, n);
        if (n > 0)
            ibp = static_cast<int16_t>(ibp + n);
        return 0;
    }
    for (int i = 0; i < n; i++)
        if (emitChar(' ') != 0)
            return 1;
    return 0;
}

}  // namespace

void prepareItemPlans()
{
    for (bool& g : groupFirst)
        g = false;
    const int groups = ConvDef.rdCount + ConvDef.hasRH + ConvDef.hasRF;
    for (int g = 0; g <= groups && g < GROUP_MAX; g++)
        if (ConvDef.groupStart[g] >= 0 && ConvDef.groupStart[g] <= ITEM_MAX)
            groupFirst[ConvDef.groupStart[g]] = true;
    int32_t reaches[ITEM_MAX];
    for (int16_t k = 0; k < ITEM_MAX; k++)
        reaches[k] = k < ConvDef.itemCount ? planItem(k) : INT16_MAX;
    for (int first = 0; first <= ITEM_MAX; first++) {
        int32_t at = 0;    // where item end starts at most
        int32_t most = 0;  // the span of items first to end - 1
        for (int end = first; end <= ITEM_MAX; end++) {
            fitsBelow[first][end] = OUT_LIMIT + 2 - (most > at + SLACK ? most : at + SLACK);
            if (end == ITEM_MAX)
                break;
            if (at + reaches[end] > most)
                most = at + reaches[end];
            at += end < ConvDef.itemCount ? plans[end].widest : INT16_MAX;
        }
    }
    // A chain runs from a group's first item to its last, which ends it; any
    // other part goes item by item.
    for (int k = 0; k < ITEM_MAX; k++)
        itemFitsBelow[k] = fitsBelow[k][k + 1];
    for (int first = 0; first <= ITEM_MAX; first++) {
        int end = first + 1;
        while (end <= ConvDef.itemCount && !groupEnds(end))
            end++;
        const bool whole = first < ConvDef.itemCount && groupEnds(first);
        for (int e = first; e <= ITEM_MAX; e++)
            if (!whole || e != end)
                fitsBelow[first][e] = 0;
    }
    for (int g = 0; g < GROUP_MAX; g++) {
        groupChain[g] = nullptr;
        if (g >= groups || g + 1 >= GROUP_MAX)
            continue;
        const int first = ConvDef.groupStart[g];
        const int end = ConvDef.groupStart[g + 1];
        if (first >= 0 && first < end && end <= ITEM_MAX && fitsBelow[first][end] > 0)
            groupChain[g] = plans + first;
    }
    stopsOnlyInFields = true;
    for (int k = 0; k < ConvDef.itemCount && k < ITEM_MAX; k++) {
        const int kind = ConvDef.Item.kind[k];
        const char* form = ConvDef.Item.form[k];
        if (kind == KIND_BINARY ||
            (kind == KIND_MESSAGE && memchr(form, '\n', static_cast<size_t>(formLength(form))) != nullptr))
            stopsOnlyInFields = false;
    }
    plansReady = true;
}

bool recordsStopOnlyInFields()
{
    return plansReady && stopsOnlyInFields;
}

bool recordsFitWhole()
{
    if (!plansReady)
        return false;
    const int groups = ConvDef.rdCount + ConvDef.hasRH + ConvDef.hasRF;
    if (groups < 1 || groups >= GROUP_MAX)
        return false;
    for (int g = 0; g < groups; g++) {
        const int first = ConvDef.groupStart[g];
        const int end = ConvDef.groupStart[g + 1];
        if (first < 0 || end > ITEM_MAX || first > end || fitsBelow[first][end] <= 0)
            return false;
    }
    return true;
}

void dropItemPlans()
{
    fitNowhere();
    plansReady = false;
}

void resetItemPlans()
{
    for (ItemPlan& p : plans)
        p = ItemPlan{};
    for (int k = 0; k < ITEM_MAX; k++) {
        formats[k] = ParsedFormat{};
        editRows[k] = EditRows{};
#if defined(__SSE2__)
        blockPlans[k] = BlockPlan{};
#endif
    }
    fitNowhere();
    plansReady = false;
}

int editItems(int first, int end)
{
    assert(first >= 0 && first <= end && end <= ITEM_MAX);
    const int at = ibp;
    if (at >= fitsBelow[first][end])
        return writeItems(first, end);
    // The group fits whole: its chain of writers, with no check.
    const ItemPlan* const start = plans + first;
    ibp = static_cast<int16_t>(start->write[BEHIND_KEPT](buf + at, *start, currentBank()) - buf);
    return 0;
}

bool groupComposes(int g)
{
    assert(g >= 0 && g < GROUP_MAX);
    return groupChain[g] != nullptr;
}

char* composeGroupAt(char* d, int g)
{
    assert(groupComposes(g));
    const ItemPlan* const start = groupChain[g];
    return start->write[BEHIND_FREE](d, *start, currentBank());
}

int editItem(int16_t k)
{
    assert(k >= 0 && k < ConvDef.itemCount);
    if (putBlanks(ConvDef.Item.skp[k]) != 0)
        return 1;

    const ItemKind kind = static_cast<ItemKind>(ConvDef.Item.kind[k]);
    switch (kind) {
    case KIND_COPY:
        return editCopy(k);
    case KIND_FFORMAT:
        return editFormat(k);
    case KIND_EDIT:
        return editPattern(k);
    case KIND_NUMERIC:
        return editNumeric(k);
    case KIND_BINARY:
        return editBinary(k);
    case KIND_MESSAGE:
        return editMessage(k);
    }
    assert(!"an item kind the definition reader does not give");
    return 0;
}
