// Writes a U7 file of realistic records for the benchmark: ten quoted fields
// a line (id, date, amount, code, romanised name, name, free text, memo,
// quantity, discount) with CR LF line ends. The same line count and seed
// always give the same bytes. Built with the Shift-JIS execution charset, so
// the Japanese texts below go out as Shift-JIS.
//
//   gen_u7 LINES [SEED] > data.u7
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "splitmix.h"

namespace {

uint64_t state;

uint64_t next()
{
    return splitmix64(state);
}

uint32_t below(uint32_t n)
{
    return static_cast<uint32_t>(next() % n);
}

template <size_t N>
const char* pick(const char* const (&pool)[N])
{
    return pool[below(N)];
}

const char* const FAMILY_ROMAN[] = {"Yamada", "Suzuki", "Sato",   "Takahashi", "Tanaka",
                                    "Ito",    "Watanabe", "Nakamura", "Kobayashi", "Kato"};
const char* const GIVEN_ROMAN[] = {"Taro", "Hanako", "Ken", "Yuki", "Hiroshi",
                                   "Akiko", "Shota", "Mai", "Kenichiro", "Aya"};
const char* const FAMILY[] = {"山田", "鈴木", "佐藤", "高橋", "田中",
                              "伊藤", "渡辺", "中村", "小林", "加藤"};
const char* const GIVEN[] = {"太郎", "花子", "ｹﾝ", "由紀", "博",
                             "明子", "ｼｮｳﾀ", "舞", "健一郎", "ｱﾔ"};
const char* const PLACE[] = {"東京都千代田区", "大阪市北区", "名古屋市中区", "札幌市",
                             "福岡市博多区", "横浜市西区", "京都市下京区", "神戸市"};
const char* const GOODS[] = {"ｵﾌｨｽ用品", "ﾎﾞｰﾙﾍﾟﾝ 10本", "コピー用紙 A4", "ﾄﾅｰ",
                             "文具一式", "ﾌｧｲﾙ,青", "封筒 長3", "ﾉｰﾄ B5,5冊"};
const char* const NOTE[] = {"至急", "urgent", "再送", "ﾊﾞﾗ売り", "返品"};

char out[1 << 16];
size_t fill;

void flush()
{
    fwrite(out, 1, fill, stdout);
    fill = 0;
}

void put(const char* s)
{
    size_t n = strlen(s);
    if (fill + n > sizeof out)
        flush();
    memcpy(out + fill, s, n);
    fill += n;
}

void field(const char* s, bool last = false)
{
    put("\"");
    put(s);
    put(last ? "\"\r\n" : "\",");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: gen_u7 LINES [SEED]\n");
        return 2;
    }
    long lines = strtol(argv[1], nullptr, 10);
    state = argc > 2 ? strtoull(argv[2], nullptr, 10) : 7;
    char t[128];
    for (long i = 0; i < lines; i++) {
        snprintf(t, sizeof t, "%08ld", 100000 + i);
        field(t);
        snprintf(t, sizeof t, "%04u%02u%02u", 2020 + below(7), 1 + below(12), 1 + below(28));
        field(t);
        // Amounts of one to nine digits, with leading zeros to nine.
        uint32_t digits = 1 + below(9);
        uint32_t limit = 1;
        for (uint32_t d = 0; d < digits; d++)
            limit *= 10;
        snprintf(t, sizeof t, "%09u", below(limit));
        field(t);
        snprintf(t, sizeof t, "%c%c-%0*u", 'A' + below(26), 'A' + below(26), 3 + below(2),
                 below(1000));
        field(t);
        snprintf(t, sizeof t, "%s %s", pick(FAMILY_ROMAN), pick(GIVEN_ROMAN));
        field(t);
        snprintf(t, sizeof t, "%s%s", pick(FAMILY), pick(GIVEN));
        field(t);
        if (below(4) == 0)
            snprintf(t, sizeof t, "%s %s %s", pick(PLACE), pick(GOODS), pick(GOODS));
        else
            snprintf(t, sizeof t, "%s %s", pick(PLACE), pick(GOODS));
        field(t);
        field(below(10) < 7 ? "" : pick(NOTE));  // mostly empty
        snprintf(t, sizeof t, "%04u", 1 + below(below(4) == 0 ? 9999 : 99));
        field(t);
        snprintf(t, sizeof t, "%d", static_cast<int>(below(429)) - 128);
        field(t, true);
    }
    flush();
    return 0;
}
