// The conversion run: header, every input line, numbered files, footer,
// with the progress line and the closing summary.
#include "run/run.h"

#include <cstdint>
#include <cstring>

#include "common/buf.h"
#include "common/number_text.h"
#include "common/message.h"
#include "def/conv_def.h"
#include "input/plain_line.h"
#include "input/split_field.h"
#include "input/utf8_input.h"
#include "output/item_chain.h"
#include "output/record_writer.h"
#include "output/totals.h"
#include "platform/console.h"
#include "platform/terminal.h"
#include "platform/text_stream.h"
#include "run/entry.h"
#include "screen/screen.h"

static const char MSG_READ_FAILED[] = "\tＵ７'%s' が読めまへん。\n";
static const char SUMMARY_DONE[] = "\a【ＺＥＬＭ】 終わったでぇ。";
static const char SUMMARY_COUNTS[] = "変換したんは %lld 件、でけへんかったんは %d 件や。\n";
static const char SUMMARY_BYE[] = "\t\tまた、使こうておくれやっしゃ。ほな、さいなら。\n";

// Monitor rows shown per line: items 0 to 10.
static constexpr int16_t MONITOR_ITEMS = 11;
static constexpr int PROGRESS_ROW = 22;

static char* putText(char* p, const char* s)
{
    while (*s != '\0')
        *p++ = *s++;
    return p;
}

// The progress line as last built. Its four counts mostly grow by one from
// one line to the next, so the digits that turn over are changed in place;
// the line is built anew only for the first line, after a count has changed
// in any other way, or when a count needs one more column. With four counts
// of 19 digits it is 120 bytes long.
static char progressLine[128];
static int progressLen;              // 0: no line built yet
static int progressRow;              // the console row the line redraws
static int64_t progressValue[4];     // read, write, error and file count
static int progressLast[4];          // offset of each count's last digit
static int progressStart[4];         // offset of each count's first column
static int progressPlain;            // lines to come that turn only two last digits

// Builds the progress line for the counts, the error count 0 among them.
// Seldom needed, it stays out of showProgress, which then needs no stack
// frame.
__attribute__((noinline)) static void buildProgress(int64_t readCount, int64_t recNo,
                                                    int64_t fileNo)
{
    const int64_t v[4] = {readCount, recNo, 0, fileNo};
    static const char* const LABELS[4] = {" ][ Write:", " ][ Error:", " ][ File:", " ]"};
    static const int WIDTHS[4] = {5, 5, 5, 3};
    char* p = progressLine;
    if (showScreen == 1) {
        p = putText(p, "\x1b[22;1H\x1b[36m   [ Read:");
    } else {
        p = putText(p, "\x1b[uZELM [ Read:");
    }
    for (int i = 0; i < 4; i++) {
        progressStart[i] = static_cast<int>(p - progressLine);
        p += putNumber(p, v[i], WIDTHS[i]);
        progressLast[i] = static_cast<int>(p - progressLine) - 1;
        progressValue[i] = v[i];
        p = putText(p, LABELS[i]);
    }
    if (showScreen == 1)
        p = putText(p, "\x1b[37m");
    progressLen = static_cast<int>(p - progressLine);
    progressRow = showScreen == 1 ? PROGRESS_ROW : 0;
}

// Adds one to count i of the line in place: the 9s at its end turn to 0 and
// the digit or blank before them goes up. Returns false when the count would
// need one more column.
static inline bool stepProgress(int i)
{
    char* const first = progressLine + progressStart[i];
    char* p = progressLine + progressLast[i];
    while (*p == '9') {
        *p = '0';
        if (--p < first)
            return false;
    }
    *p = *p == ' ' ? '1' : static_cast<char>(*p + 1);
    progressValue[i]++;
    return true;
}

// Brings count i of the line to v when it already shows v or v - 1. Returns
// false when the line has to be built anew for it.
static bool followProgress(int i, int64_t v)
{
    if (v == progressValue[i])
        return true;
    if (progressValue[i] < 0 || v != progressValue[i] + 1)
        return false;
    return stepProgress(i);
}

// Notes for how many lines to come the read and the write count can each
// grow by one with only their last digit turning: until either of them ends
// in 9, and none while a count is below 0 (its last digit would go down).
static void notePlainSteps()
{
    const char r = progressLine[progressLast[0]];
    const char w = progressLine[progressLast[1]];
    const bool low = progressValue[0] < 0 || progressValue[1] < 0;
    progressPlain = low ? 0 : '9' - (r > w ? r : w);
}

// Brings the line to the counts, digit by digit where it can, else anew.
static void followAll(int64_t readCount, int64_t recNo, int64_t fileNo)
{
    if (progressLen == 0 || !followProgress(0, readCount) || !followProgress(1, recNo) ||
        !followProgress(3, fileNo))
        buildProgress(readCount, recNo, fileNo);
    notePlainSteps();
}

// Adds one to the read and the write count of the line, of which one ends in
// 9 or is below 0 (or no line is built yet).
static void turnProgress()
{
    const int64_t readCount = progressValue[0] + 1;
    const int64_t recNo = progressValue[1] + 1;
    if (progressLen == 0 || progressValue[0] < 0 || progressValue[1] < 0 || !stepProgress(0) ||
        !stepProgress(1))
        buildProgress(readCount, recNo, progressValue[3]);
    notePlainSteps();
}

// The progress line: the counts before the line's records are written. Built
// by hand, as it goes out once for every input line. The error count is
// always 0 and stays as the line was built. Mostly the read and the write
// count are each one more than the line shows and the file count is as
// shown: nine lines in ten, only their last digits turn.
static inline void showCounts(int64_t readCount, int64_t recNo, int64_t fileNo)
{
    if (readCount - 1 == progressValue[0] && recNo - 1 == progressValue[1] &&
        fileNo == progressValue[3]) {
        if (--progressPlain >= 0) {
            progressLine[progressLast[0]]++;
            progressLine[progressLast[1]]++;
            progressValue[0] = readCount;
            progressValue[1] = recNo;
        } else {
            turnProgress();
        }
    } else {
        followAll(readCount, recNo, fileNo);
    }
    consoleDefer(progressRow, progressLine, static_cast<size_t>(progressLen));
}

void showProgress(int64_t readCount, int64_t recNo, int64_t fileNo)
{
    showCounts(readCount, recNo, fileNo);
}

static void showSummary(int64_t converted)
{
    consoleMoveTo(22, 1);
    consoleText("\x1b[0K");
    consoleText(SUMMARY_DONE);
    consolePrintf(SUMMARY_COUNTS, static_cast<long long>(converted), 0);
    consoleText(SUMMARY_BYE);
}

// The rows redrawn for every line: the progress line, and with the screen on
// the monitor rows of the last accepted line. Where the console draws later
// (a terminal), they are built only when drawn, from what the run noted; the
// cost of a line that is never drawn is noting it.
static bool rowsLater;          // the rows are built only when drawn
static bool progressNoted;      // a line was read, so its progress line stands
static bool monitorNoted;       // a line was accepted, so its monitor rows stand
static bool progressNewest;     // the progress line was noted after the monitor rows
static int64_t notedCounts[3];  // the progress line's read, record and file count

static void showMonitorRows()
{
    for (int16_t k = 0; k < MONITOR_ITEMS; k++)
        showItemMonitor(k);
}

// The console's row builder: every row as the run last noted it, in the
// order it was noted, so that the cursor is left where the newest row left it
// (behind the progress line of a line that was refused).
static void buildRows()
{
    if (progressNoted && !progressNewest)
        showProgress(notedCounts[0], notedCounts[1], notedCounts[2]);
    if (monitorNoted)
        showMonitorRows();
    if (progressNoted && progressNewest)
        showProgress(notedCounts[0], notedCounts[1], notedCounts[2]);
}

// The progress line with the counts before a line's records are written,
// for the builder.
static void noteProgress(int64_t readCount, int64_t recNo, int64_t fileNo)
{
    progressNoted = true;
    progressNewest = true;
    notedCounts[0] = readCount;
    notedCounts[1] = recNo;
    notedCounts[2] = fileNo;
    consoleRowsChanged();
}

// The monitor rows of the line just accepted.
template <bool LATER>
static void noteMonitor()
{
    monitorNoted = true;
    if (!LATER) {
        showMonitorRows();
        return;
    }
    progressNewest = false;
    consoleRowsChanged();
}

// Back from a stop (Ctrl-Z), which showed the cursor and may have left the
// terminal to others: hides the cursor again and, with the screen on, draws
// the screen, the monitor rows and the progress line as they stood.
static void showAgain()
{
    if (quietRun == 1)
        return;  // a quiet run never hid the cursor
    consoleText("\x1b[>5h");
    if (showScreen != 1)
        return;
    drawConversionScreen(winChars);
    if (rowsLater) {
        consoleRowsChanged();  // the builder draws every row again
        return;
    }
    if (progressLen != 0)  // the line as built last
        consoleDefer(progressRow, progressLine, static_cast<size_t>(progressLen));
    if (monitorNoted)
        showMonitorRows();
}

void resetRun()
{
    progressLen = 0;
    progressPlain = 0;
    rowsLater = false;
    progressNoted = false;
    monitorNoted = false;
    progressNewest = false;
}

static int convertLines(int64_t lines);

int runConversion()
{
    return runConversionFrom(0);
}

int runConversionFrom(int64_t lines)
{
    prepareItemPlans();
    prepareMonitor();
    resetRun();
    rowsLater = consoleDrawsLater();
    if (rowsLater)
        consoleSetRowBuilder(buildRows);
    const int result = convertLines(lines);
    consoleSetRowBuilder(nullptr);  // what the builder still owes is drawn first
    rowsLater = false;
    dropItemPlans();
    return result;
}

// The counts of a run: lines read, the record index in the current file,
// the file number.
struct RunCounts {
    int64_t readCount;
    int64_t recNo;
    int64_t fileNo;
};

// Writes the records of the line in the field table: one for each of the
// groups detail groups, at recNo; with inPlace, for text records of a run
// whose lines are taken in place, each composed straight in the output
// buffer where it can. Returns 0, or 1 after a failure (printed).
// Inlined, as the loop's own part: 30 fewer instructions a line (callgrind).
__attribute__((always_inline)) static inline int writeLineRecords(bool inPlace, int groups,
                                                                  int64_t recNo)
{
    for (int g = 0; g < groups; g++) {
        const int r = inPlace ? writeTextRecord(static_cast<int16_t>(g), recNo)
                              : writeGroupRecord(static_cast<int16_t>(g), recNo);
        if (r != 0)
            return 1;
    }
    return 0;
}

int splitInPlace = 1;

// How a run takes its lines: copied into buf by readLine; where they lie in
// the input buffer, copied only when the whole-line splitter refuses one or
// it lies across the buffer's end; or read as UTF-8 and transcoded (-u).
enum LineSource { LINES_COPIED, LINES_IN_PLACE, LINES_UTF8 };

// The line reader of a run that takes its lines in place: where the next
// line starts in the input buffer, not yet taken from it.
struct LineReader {
    LineView view;
    bool viewed;  // the current line starts at view.at, with enough bytes read behind it
    bool zeros;   // each line notes whether it holds a zero byte, for its text records
};

// What the loop takes for the length of a line found in place until it is
// split: any line, as at least one byte of it has been read.
static constexpr int VIEWED = 1;

// Whether this run may take its lines in place: the whole-line splitter
// reads in blocks, and no record can fail, so that no message names what
// buf holds; counts and totals, and whole characters, keep the copy.
static bool linesInPlace()
{
#if defined(__SSE2__)
    return splitInPlace == 1 && ConvDef.tallyCount == 0 && ConvDef.dbc == 0 && recordsFitWhole();
#else
    return false;
#endif
}

// Finds the next line in place when enough of the input lies in the buffer.
// Returns whether it found the line; when not, the caller keeps the last
// accepted line's texts before it reads, as the buffer may be read into.
static bool viewNext(LineReader& r)
{
    r.view.at = viewAhead(inStream, LINE_VIEW_ROOM);
    r.viewed = r.view.at != nullptr;
    return r.viewed;
}

// readLine into buf for a run that takes its lines in place, where the
// next one is not found there.
// Kept out of readNext, which then goes inline into the loop: 14 fewer instructions a line (callgrind).
__attribute__((noinline)) static int readAsideFromView()
{
    keepShownLine();
    return readLine(inStream, buf);
}

// Reads the next line as readLine does: found in place when enough of the
// input lies in the buffer (its length is known once it is split: VIEWED
// until then), else into buf, the last accepted line's texts kept first, as
// the buffer may be read into.
template <LineSource SRC>
static int readNext(LineReader& r)
{
    if (SRC == LINES_UTF8)
        return readUtf8Line(inStream);
    if (SRC == LINES_IN_PLACE)
        return viewNext(r) ? VIEWED : readAsideFromView();
    return readLine(inStream, buf);
}

// Splits the line read, as splitLine does. A line found in place is taken
// there when the whole-line splitter takes it; else it is read into buf and
// split there like any other.
// Inline, with the splitter in it (splitLineAt): 15 fewer instructions a line (callgrind).
template <LineSource SRC>
__attribute__((always_inline)) static inline int splitNext(LineReader& r)
{
    if (SRC == LINES_IN_PLACE && r.viewed) {
        if (splitLineAt(r.view, r.zeros) == 0) {
            takeBytes(inStream, static_cast<size_t>(r.view.taken));
            lineEnd = static_cast<int16_t>(r.view.length);
            return 0;
        }
        keepShownLine();
        // The same line: it lies whole in the buffer, or its first
        // READ_LINE_MAX bytes do.
        lineEnd = static_cast<int16_t>(readLine(inStream, buf));
    }
    return splitLine();
}

// After the message of a step of line readCount that failed: under -q, the
// line that says where. A write that failed (no fault of the line) and an
// interrupt get none.
static void sayWhereLineFailed(int64_t readCount)
{
    if (interruptsSeen() == 0 && !outputLost())
        printLocation(readCount);
}

// What readLine returns when the read failed; readIntoNextFile returns
// MOVE_FAILED when the next numbered file could not be made.
static constexpr int READ_FAILED = -1;
static constexpr int MOVE_FAILED = -2;

// The line read while the current numbered file is full: it waits here
// while the footer and the next file's header are composed in buf.
static char waitingLine[BUF_SIZE];

// Reads the next input line when the current file is full (recNo has reached
// the split length behind a line). A file is finished only for a line that
// needs the next one: when a line came, the footer is written at recNo, the
// file closed and the next numbered file (fileNo + 1) opened with its header,
// all with buf and the field table as the line before left them; then the
// line goes into buf. At the end of the input nothing moves, and the last
// file ends full. Returns what readLine returns, or MOVE_FAILED after
// startNextFile's message. A UTF-8 line waits in its own buffer until it is
// transcoded into buf, so it needs no place here.
// A line found in place stays there meanwhile.
template <LineSource SRC>
static int readIntoNextFile(LineReader& r, int64_t recNo, int64_t fileNo)
{
    constexpr bool UTF8 = SRC == LINES_UTF8;
    if (SRC == LINES_IN_PLACE) {
        if (viewNext(r))
            return startNextFile(recNo, fileNo) != 0 ? MOVE_FAILED : VIEWED;
        keepShownLine();
    }
    const int n = UTF8 ? readUtf8Line(inStream) : readLine(inStream, waitingLine);
    if (n <= 0)
        return n;
    if (startNextFile(recNo, fileNo) != 0)
        return MOVE_FAILED;
    if (!UTF8)
        memcpy(buf, waitingLine, static_cast<size_t>(n) + 1);
    return n;
}

// Every input line with its records, from the counts in c, which it leaves
// as they stand after the last line; recStart is where the record index
// starts in each file. Returns 0 at the end of the input, 1 after a failure
// (its message printed) or an interrupt. Built once for each way a run shows
// its lines, which stays the same for the whole run, so that the loop tests
// none of it: COUNTER the progress line, MONITOR the monitor rows, LATER
// where the console builds them only when drawn (rowsLater); SRC how the
// lines are taken.
// Kept out of its caller, whose registers the loop needs: 25 fewer a line with -q (callgrind).
template <bool COUNTER, bool MONITOR, bool LATER, LineSource SRC>
__attribute__((noinline)) static int convertEachLine(RunCounts& c, int64_t recStart)
{
    constexpr bool UTF8 = SRC == LINES_UTF8;
    LineReader r{};
    // Only a text record that no item can give a zero byte or a LF of its
    // own is taken without a look at its bytes when its line has none.
    r.zeros = ConvDef.dam == 0 && recordsStopOnlyInFields();
    int64_t readCount = c.readCount;
    int64_t recNo = c.recNo;
    int64_t fileNo = c.fileNo;
    const int groups = ConvDef.rdCount;
    const bool textInPlace = SRC == LINES_IN_PLACE && ConvDef.dam == 0;
    // Most definitions have one detail group: 6 fewer instructions a line (callgrind).
    const bool oneText = textInPlace && groups == 1;
    // A file is full once the record index has reached the split length
    // behind at least one line: with a header group and FSL:1 it takes one
    // line, at index 1.
    const int64_t splitAt =
        ConvDef.fsl != 0 ? (ConvDef.fsl > recStart ? ConvDef.fsl : recStart + 1) : INT64_MAX;
    // Counts or totals to keep; a run that takes its lines in place has none.
    const bool tallies = SRC != LINES_IN_PLACE && ConvDef.tallyCount != 0;
    int result = 0;
    // A step of the line just read has failed (and printed its message):
    // the line's place is told below, in one place for every such step.
    bool lineFailed = false;

    if (UTF8)
        startUtf8Input(inStream);
    for (;;) {
        if (signalsPending != 0) {
            if (interruptsSeen() != 0) {
                result = 1;  // interrupted: the output so far stays, without footer
                break;
            }
            if (backFromStop())
                showAgain();
        }
        int n;
        if (recNo < splitAt) {
            n = readNext<SRC>(r);
        } else {
            n = readIntoNextFile<SRC>(r, recNo, fileNo);
            if (n > 0) {
                fileNo++;
                recNo = recStart;
            }
        }
        if (n == 0)
            break;
        if (n < 0) {
            if (n == READ_FAILED && interruptsSeen() == 0) {
                const int err = streamError();
                printMessage(HEAD_ZELM, MSG_READ_FAILED, inName);
                printReason(err);
            }
            result = 1;
            break;
        }
        // A UTF-8 line's is set by takeUtf8Line, one found in place by its split.
        if (SRC == LINES_COPIED || (SRC == LINES_IN_PLACE && !r.viewed))
            lineEnd = static_cast<int16_t>(n);
        readCount++;
        if (COUNTER && LATER)
            noteProgress(readCount, recNo, fileNo);
        else if (COUNTER)
            showCounts(readCount, recNo, fileNo);
        if (UTF8 && takeUtf8Line(n) != 0) {
            lineFailed = true;
            break;
        }
        if (splitNext<SRC>(r) != 0) {
            lineFailed = true;
            break;
        }
        if (tallies && addLineToTotals() != 0) {
            lineFailed = true;  // a total has printed the reason
            break;
        }
        if (MONITOR)
            noteMonitor<LATER>();
        if (LATER)
            consoleDrawIfDue();
        if (oneText ? writeTextRecord(0, recNo) != 0
                    : writeLineRecords(textInPlace, groups, recNo) != 0) {
            lineFailed = true;  // the editor or the writer has printed the reason
            break;
        }
        recNo++;
    }
    if (lineFailed) {
        result = 1;
        sayWhereLineFailed(readCount);
    }
    c = RunCounts{readCount, recNo, fileNo};
    return result;
}

// convertEachLine for this run's input.
template <bool COUNTER, bool MONITOR, bool LATER>
static int convertEachLineRead(RunCounts& c, int64_t recStart)
{
    if (utf8Input == 1)
        return convertEachLine<COUNTER, MONITOR, LATER, LINES_UTF8>(c, recStart);
    if (linesInPlace()) {
        // Each line taken in place is refused when it holds a Ctrl-Z.
        lookForCtrlZLater(inStream);
        return convertEachLine<COUNTER, MONITOR, LATER, LINES_IN_PLACE>(c, recStart);
    }
    return convertEachLine<COUNTER, MONITOR, LATER, LINES_COPIED>(c, recStart);
}

// convertEachLine as this run shows its lines.
static int convertEachLineShown(RunCounts& c, int64_t recStart)
{
    const bool counter = quietRun == 0;
    const bool monitor = showScreen == 1;
    if (rowsLater) {
        if (counter)
            return monitor ? convertEachLineRead<true, true, true>(c, recStart)
                           : convertEachLineRead<true, false, true>(c, recStart);
        return monitor ? convertEachLineRead<false, true, true>(c, recStart)
                       : convertEachLineRead<false, false, true>(c, recStart);
    }
    if (counter)
        return monitor ? convertEachLineRead<true, true, false>(c, recStart)
                       : convertEachLineRead<true, false, false>(c, recStart);
    return monitor ? convertEachLineRead<false, true, false>(c, recStart)
                   : convertEachLineRead<false, false, false>(c, recStart);
}

// The header, every line with its records, the footer and the summary; the
// counts start as if lines lines had been converted into the first file.
static int convertLines(int64_t lines)
{
    clearFieldTable();
    resetTotals();
    if (writeHeaderRecord() != 0)
        return 1;

    const int64_t recStart = ConvDef.hasRH == 1 ? 1 : 0;
    RunCounts c{lines, recStart + lines, 1};

    // A quiet run shows no counter, so it neither saves a place for it nor
    // ends its line.
    if (showScreen == 0 && quietRun == 0)
        consoleText("\x1b[s");

    int result = convertEachLineShown(c, recStart);
    const int64_t recNo = c.recNo;
    const int64_t fileNo = c.fileNo;

    if (result == 0)
        result = writeFooterRecord(recNo);
    if (result == 0)
        result = closeOutputFile();
    if (result == 0 && showScreen == 1)
        showSummary((fileNo - 1) * ConvDef.fsl + recNo);
    else if (quietRun == 0)
        consoleText("\n");
    return result;
}
