// The item chain: a record's items written one behind the other, by their
// plans where they are known to fit, else by the row editors.
#pragma once

#include <cstdint>

#include "output/item_plan.h"

// Writes item k of ConvDef at ibp: its skp blanks, then its text shaped by its
// kind from its field or its message. Returns 0, or 1 after a message, with
// the item partly written.
int editItem(int16_t k);

// Writes items first to end - 1 of ConvDef at ibp, as editItem does one by
// one. Returns 0, or 1 after the message of the item that failed.
int editItems(int first, int end);

// Takes every item of ConvDef apart once for a run, so that editItems writes
// the same bytes with less work per line; ConvDef must not change until
// dropItemPlans. Without plans editItems calls editItem for each item.
void prepareItemPlans();
void dropItemPlans();

// Whether prepareItemPlans found that every group of ConvDef fits whole
// from the record's start: no item of any record can then fail or print a
// message. False without plans.
bool recordsFitWhole();

// Whether composeGroupAt takes group g of ConvDef: the group has an item
// and fits whole from the record's start. False without plans: editItems
// then writes it in buf.
bool groupComposes(int g);

// Writes the items of group g of ConvDef, which groupComposes takes, at d
// through their chain, as editItems writes them from ibp 0; BUF_SIZE bytes
// from d on may be written and read, and the bytes behind the record are
// left as the writers' blocks leave them. Returns the record's end.
char* composeGroupAt(char* d, int g);

// Whether prepareItemPlans found that no item of ConvDef writes a zero byte
// or a LF that its field does not hold: no binary item, no message with a LF.
// False without plans.
bool recordsStopOnlyInFields();

// Restores the start values: no plans.
void resetItemPlans();
