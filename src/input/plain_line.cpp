// Whole-line splitter, the form for a line in buf.
#include "input/plain_line.h"

#include <cstdint>
#include <cstring>

#include "common/buf.h"
#include "input/split_field.h"

// A plain line: a quote at its start, a quote and the line feed at its end,
// and every stop in front of that last quote a closing quote with a comma
// and the next field's opening quote behind it. Its fields are then the
// stretches between consecutive stops, and the last one ends at the quote in
// front of the line feed. A line feed inside the line makes a stop of the
// byte in front of it, which has no separator behind it.
int takePlainLine(FieldBank& bank)
{
#if defined(__SSE2__)
    const auto end = static_cast<unsigned long>(static_cast<uint16_t>(lineEnd));
    if (end < 3 || end > PLAIN_MAX)
        return -1;
    uint16_t tail;
    memcpy(&tail, buf + end - 2, 2);
    if (buf[0] != '"' || tail != LINE_TAIL)
        return -1;
    // Set here already, so that nothing holds the line's end to the end:
    // for a refused line the field-by-field loop sets it again.
    ibp = static_cast<int16_t>(end - 1);
    const char* last = buf + end - 2;
    return takeLineAt<false>(bank, buf, last);
#else
    (void)bank;
    return -1;
#endif
}
