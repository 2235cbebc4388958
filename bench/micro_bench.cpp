// Microbenchmarks of the per-line paths: reading a line, splitting it,
// editing each item kind, composing and writing a record, the progress
// counter and a monitor line. Built with the Shift-JIS execution charset, so
// the Japanese texts below reach the converter as Shift-JIS.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/buf.h"
#include "def/conv_def.h"
#include "def/def_reader.h"
#include "input/split_field.h"
#include "output/item_chain.h"
#include "output/record_writer.h"
#include "platform/console.h"
#include "platform/text_stream.h"
#include "run/entry.h"
#include "run/run.h"
#include "screen/screen.h"
#include "support/capture.h"

namespace {

// The items of the benchmark's sequential job, and after them one item of
// each remaining kind (numbers 10 to 11: a binary number and a message).
const char DEFINITION[] =
    "DAM:-\n"
    "RECDEF\n"
    "RD:\n"
    "a:0,8\n"
    "b:1,10,xxxx/xx/xx\n"
    "c:1,11,\"zzz,zzz,zzn\"\n"
    "d:1,\"%-8s\"\n"
    "e:1,\"%-14.14s\"\n"
    "f:1,12\n"
    "g:1,24\n"
    "h:1,\"[%s]\"\n"
    "i:1,6,zzzzzn\n"
    "$:1,\"*\"\n"
    "RH:\n"
    "j:0,2,b\n"
    "$:0,\"売上明細一覧\"\n"
    "ENDREC\n";

// Lines as the generator writes them, CR LF included.
const char* const LINES[] = {
    "\"00100000\",\"20200124\",\"000723674\",\"HU-305\",\"Takahashi Akiko\",\"山田ｼｮｳﾀ\","
    "\"神戸市 ｵﾌｨｽ用品 封筒 長3\",\"\",\"0062\",\"24\"\r\n",
    "\"00100001\",\"20230610\",\"000796905\",\"BV-0906\",\"Yamada Ken\",\"小林ｹﾝ\","
    "\"東京都千代田区 ﾄﾅｰ\",\"再送\",\"0068\",\"-110\"\r\n",
    "\"00100002\",\"20260905\",\"000057807\",\"GE-230\",\"Kobayashi Taro\",\"加藤ｹﾝ\","
    "\"神戸市 封筒 長3\",\"\",\"0061\",\"91\"\r\n",
};

std::string scratch;  // a scratch folder for the files

// Start values everywhere, the definition read, the console on /dev/null.
void setUp()
{
    resetAll();
    if (scratch.empty()) {
        // Short enough that the definition's path fits defName.
        char dir[] = "/tmp/zm-XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            perror("mkdtemp");
            exit(1);
        }
        scratch = dir;
    }
    std::string def = scratch + "/micro.ctx";
    FILE* f = fopen(def.c_str(), "wb");
    fputs(DEFINITION, f);
    fclose(f);
    strcpy(defName, def.c_str());
    strcpy(outName, "micro.txt");
    if (readDefinition(winChars) != 0) {
        fprintf(stderr, "micro_bench: the definition is refused\n");
        exit(1);
    }
    consoleSetFd(open("/dev/null", O_WRONLY));
    clearFieldTable();
    prepareItemPlans();  // as the run does once the definition is read
    prepareMonitor();
}

// Puts line i into buf as the reader leaves it (CR LF as LF).
void putLine(int i)
{
    const char* s = LINES[i % 3];
    size_t n = strlen(s);
    memcpy(buf, s, n - 2);
    buf[n - 2] = '\n';
    buf[n - 1] = '\0';
    lineEnd = static_cast<int16_t>(n - 1);
}

void splitOrDie()
{
    if (splitLine() != 0) {
        fprintf(stderr, "micro_bench: a sample line is refused\n");
        exit(1);
    }
}

void BM_readLine(benchmark::State& state)
{
    setUp();
    std::string path = scratch + "/lines.u7";
    {
        FILE* f = fopen(path.c_str(), "wb");
        for (int i = 0; i < 30000; i++)
            fputs(LINES[i % 3], f);
        fclose(f);
    }
    TextStream* s = openForRead(path.c_str());
    for (auto _ : state) {
        int n = readLine(s, buf);
        if (n == 0) {
            state.PauseTiming();
            closeStream(s);
            s = openForRead(path.c_str());
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(n);
    }
    closeStream(s);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 113);
}
BENCHMARK(BM_readLine);

void BM_splitLine(benchmark::State& state)
{
    setUp();
    putLine(0);
    for (auto _ : state) {
        splitOrDie();
        benchmark::DoNotOptimize(fieldStore);
    }
}
BENCHMARK(BM_splitLine);

// One item of each kind, from the definition above: through its plan, as
// in a run (the first six), and from its row alone (the rest).
void BM_editItem(benchmark::State& state)
{
    struct Pick { int16_t item; const char* name; };
    static const Pick PICKS[] = {
        {0, "copy a:0,8"},          {3, "format d:1,\"%-8s\""},
        {2, "edit zzz,zzz,zzn"},    {8, "numeric zzzzzn"},
        {10, "binary j:0,2,b"},     {9, "message $:1,\"*\""},
    };
    const bool planned = state.range(0) < 6;
    const Pick& p = PICKS[state.range(0) % 6];
    setUp();
    putLine(1);
    splitOrDie();
    state.SetLabel(std::string(p.name) + (planned ? "" : " (row)"));
    for (auto _ : state) {
        ibp = 0;
        if ((planned ? editItems(p.item, static_cast<int16_t>(p.item + 1)) : editItem(p.item)) != 0)
            exit(1);
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_editItem)->DenseRange(0, 11);

// Composing the ten items of the detail group and writing the record as a
// text line (to /dev/null through the stream's buffer).
void BM_writeRecord(benchmark::State& state)
{
    setUp();
    putLine(2);
    splitOrDie();
    outStream = openForWrite("/dev/null", false);
    int32_t index = 0;
    for (auto _ : state) {
        if (writeGroupRecord(0, index++) != 0)
            exit(1);
    }
    closeStream(outStream);
    outStream = nullptr;
}
BENCHMARK(BM_writeRecord);

// The -n counter for one line: the counts grow by one each time.
void BM_progressCounter(benchmark::State& state)
{
    setUp();
    showScreen = 0;
    int32_t n = 0;
    for (auto _ : state) {
        n++;
        showProgress(n, n, 1);
    }
    consoleFlush();
}
BENCHMARK(BM_progressCounter);

// One monitor line, items 0 to 10 in turn, as with the screen on.
void BM_monitorLine(benchmark::State& state)
{
    setUp();
    putLine(0);
    splitOrDie();
    int16_t k = 0;
    for (auto _ : state) {
        showItemMonitor(k);
        k = k == 10 ? 0 : static_cast<int16_t>(k + 1);
    }
    consoleFlush();
}
BENCHMARK(BM_monitorLine);

}  // namespace

BENCHMARK_MAIN();
