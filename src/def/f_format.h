// F-formats: the grammar of an item's format text, written once for the
// definition reader's check and the editor.
#pragma once

#include <cstdint>

#include "def/conv_def.h"

// A format taken apart: the bytes it writes around its conversion, and the
// conversion itself. "%%" gives "%"; the conversion, "%" with flags out of
// "-+ #0", a width, a "." and a precision, and "s", gives the text cut to the
// precision and then padded with blanks to the width (on the right with "-",
// else on the left); the other flags change nothing. Widths and precisions
// are counted no higher than OUT_LIMIT + 2, so no sum overflows.
struct ParsedFormat {
    int width;                     // the width, 0 when none
    int prec;                      // the precision, -1 when none
    bool converted;                // the format has a conversion
    bool left;                     // "-": the text first, then the blanks
    int8_t at;                     // bytes of text before the conversion
    int8_t textLen;                // bytes of text in all
    char text[FORM_MAX + 1 + 32];  // the format's own bytes, "%%" as "%"; room
                                   // behind them for reads in whole blocks
};

// Takes the format text form (at most FORM_MAX bytes and its zero byte) apart
// into p. Returns 0 when form is a format: ordinary bytes, "%%", and at most
// one conversion; else 1 (a "%" that starts none, a second conversion), with
// p taken apart up to there. Prints nothing.
int parseFormat(const char* form, ParsedFormat& p);
