// Counts and totals of the current output file. A total is kept exact, as a
// 64-bit integer of the field's values scaled to the most decimals seen for
// that field in the file; anything that would leave the 64-bit range, a
// rescaling included, fails the line.
#include "output/totals.h"

#include <cassert>
#include <cstring>

#include "common/message.h"
#include "def/conv_def.h"
#include "input/split_field.h"
#include "output/item_plan.h"

static const char MSG_NOT_NUMBER[] = "\tＵ７の '%c' の項目が数字とちゃいまっせ。'%s'\n";
static const char MSG_TOO_LARGE[] = "\t'%c' の合計が大きすぎまっせ。\n";

static constexpr int LETTERS = 26;       // fields an order letter can name
static constexpr int DECIMALS_MAX = 18;  // decimals a value may have: 10 to
                                         // the 18th still fits in 64 bits

// 10 to the power of 0 to DECIMALS_MAX.
static constexpr int64_t TENS[DECIMALS_MAX + 1] = {
    1,
    10,
    100,
    1000,
    10000,
    100000,
    1000000,
    10000000,
    100000000,
    1000000000,
    10000000000,
    100000000000,
    1000000000000,
    10000000000000,
    100000000000000,
    1000000000000000,
    10000000000000000,
    100000000000000000,
    1000000000000000000,
};

static int64_t lineCount;        // lines converted into the file so far
static uint32_t totalFields;     // bit f: a total item names field f
static int64_t totals[LETTERS];  // each field's total, in units of its scale
static int16_t scales[LETTERS];  // each field's most decimals in the file
static char tally[48];           // the last text tallyText made: a sign,
                                 // 19 digits, a point, 18 decimals

void resetTotals()
{
    lineCount = 0;
    totalFields = 0;
    for (int k = 0; k < ConvDef.itemCount && k < ITEM_MAX; k++)
        if (ConvDef.Item.source[k] == SOURCE_TOTAL)
            totalFields |= uint32_t{1} << fieldOfItem(static_cast<int16_t>(k));
    memset(totals, 0, sizeof totals);
    memset(scales, 0, sizeof scales);
}

// What readValue makes of a field's text.
enum ValueRead : uint8_t {
    VALUE_TAKEN,       // a number, or the empty or blank text (0)
    VALUE_NOT_NUMBER,  // anything else
    VALUE_TOO_LARGE,   // a number whose digits exceed 64 bits
};

// Reads the value of text t: blanks around it; a sign "+", "-", or one of
// the triangles 0x81A3 and 0x81A2 (negative, as accounts write them); digits,
// a comma allowed between two of them; "." and at least one decimal digit,
// at most DECIMALS_MAX. Sets units to the value times 10 to the decimals and
// decimals to their number. Prints nothing.
static ValueRead readValue(const FieldText t, int64_t& units, int& decimals)
{
    units = 0;
    decimals = 0;
    int i = 0;
    int end = t.n;
    while (i < end && t.p[i] == ' ')
        i++;
    while (end > i && t.p[end - 1] == ' ')
        end--;
    if (i == end)
        return VALUE_TAKEN;

    bool negative = false;
    if (t.p[i] == '+' || t.p[i] == '-') {
        negative = t.p[i] == '-';
        i++;
    } else if (i + 1 < end && t.p[i] == '\x81' && (t.p[i + 1] == '\xa3' || t.p[i + 1] == '\xa2')) {
        negative = true;
        i += 2;
    }

    // The digits are summed as a magnitude of up to 2 to the 63rd, so that
    // the lowest 64-bit value is read too; beyond it the value is too large.
    constexpr uint64_t MAGNITUDE_MAX = uint64_t{1} << 63;
    uint64_t magnitude = 0;
    bool large = false;
    auto take = [&](char c) {
        const auto d = static_cast<uint64_t>(c - '0');
        if (magnitude > (MAGNITUDE_MAX - d) / 10)
            large = true;
        else
            magnitude = magnitude * 10 + d;
    };
    int digits = 0;
    while (i < end) {
        if (isDigit(t.p[i])) {
            take(t.p[i++]);
            digits++;
        } else if (t.p[i] == ',' && digits > 0 && i + 1 < end && isDigit(t.p[i + 1])) {
            i++;  // a comma between two digits
        } else {
            break;
        }
    }
    if (digits == 0)
        return VALUE_NOT_NUMBER;
    if (i < end && t.p[i] == '.') {
        i++;
        while (i < end && isDigit(t.p[i])) {
            take(t.p[i++]);
            decimals++;
        }
        if (decimals == 0)
            return VALUE_NOT_NUMBER;
    }
    if (i != end || decimals > DECIMALS_MAX)
        return VALUE_NOT_NUMBER;
    if (large || (!negative && magnitude == MAGNITUDE_MAX))
        return VALUE_TOO_LARGE;
    units = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return VALUE_TAKEN;
}

// Adds units with decimals to field f's total, both brought to the larger
// scale first. Returns false when the sum or a rescaling leaves 64 bits.
static bool addValue(int f, int64_t units, int decimals)
{
    int64_t total = totals[f];
    const int scale = scales[f];
    if (decimals > scale && __builtin_mul_overflow(total, TENS[decimals - scale], &total))
        return false;
    if (decimals < scale && __builtin_mul_overflow(units, TENS[scale - decimals], &units))
        return false;
    if (__builtin_add_overflow(total, units, &total))
        return false;
    totals[f] = total;
    if (decimals > scale)
        scales[f] = static_cast<int16_t>(decimals);
    return true;
}

// Prints the not-a-number message for field f, whose text is t (up to its
// first zero byte). Returns 1.
static int notNumber(int f, const FieldText t)
{
    char text[FIELD_TEXT_MAX + 1];
    const int n = t.n < FIELD_TEXT_MAX ? t.n : FIELD_TEXT_MAX;
    memcpy(text, t.p, static_cast<size_t>(n > 0 ? n : 0));
    text[n > 0 ? n : 0] = '\0';
    printMessage(HEAD_ZELM_NL, MSG_NOT_NUMBER, static_cast<char>('a' + f), text);
    return 1;
}

int addLineToTotals()
{
    lineCount++;
    for (uint32_t fields = totalFields; fields != 0; fields &= fields - 1) {
        const int f = __builtin_ctz(fields);
        const FieldText t = fieldOf(f);
        int64_t units;
        int decimals;
        const ValueRead r = readValue(t, units, decimals);
        if (r == VALUE_NOT_NUMBER)
            return notNumber(f, t);
        if (r == VALUE_TOO_LARGE || !addValue(f, units, decimals)) {
            printMessage(HEAD_ZELM_NL, MSG_TOO_LARGE, static_cast<char>('a' + f));
            return 1;
        }
    }
    return 0;
}

// Writes v in decimal at p, without leading zeros ("0" for 0). Returns the
// bytes written.
static int putDigits(char* p, uint64_t v)
{
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (int i = 0; i < n; i++)
        p[i] = digits[n - 1 - i];
    return n;
}

// Writes total at p with scale decimals behind the point (no point for 0).
// Returns the bytes written.
static int putTotal(char* p, int64_t total, int scale)
{
    int n = 0;
    uint64_t magnitude = static_cast<uint64_t>(total);
    if (total < 0) {
        p[n++] = '-';
        magnitude = 0 - magnitude;
    }
    const auto ten = static_cast<uint64_t>(TENS[scale]);
    n += putDigits(p + n, magnitude / ten);
    if (scale == 0)
        return n;
    p[n++] = '.';
    uint64_t rest = magnitude % ten;
    for (int d = scale - 1; d >= 0; d--) {
        p[n + d] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    return n + scale;
}

int tallyText(int16_t k, const char** text)
{
    assert(ConvDef.Item.source[k] == SOURCE_COUNT || ConvDef.Item.source[k] == SOURCE_TOTAL);
    *text = tally;
    if (ConvDef.Item.source[k] == SOURCE_COUNT)
        return putDigits(tally, static_cast<uint64_t>(lineCount));
    const int f = fieldOfItem(k);
    return putTotal(tally, totals[f], scales[f]);
}

FieldText itemText(int16_t k)
{
    if (ConvDef.Item.source[k] != 0) [[unlikely]] {
        const char* p;
        const int n = tallyText(k, &p);
        return {p, n};
    }
    return fieldOf(fieldOfItem(k));
}
