// Record writer: composed records into the output file as text lines or
// fixed-length direct-access records, and the move to the next numbered file.
#include "output/record_writer.h"

#include <cassert>
#include <cstring>

#include "common/buf.h"
#include "common/file_name.h"
#include "common/message.h"
#include "common/run_files.h"
#include "def/conv_def.h"
#include "def/def_reader.h"
#include "input/split_field.h"
#include "output/item_chain.h"
#include "output/totals.h"
#include "platform/console.h"
#include "platform/terminal.h"
#include "platform/text_stream.h"

// Numbered output files run .001 to .999.
static constexpr int64_t FILE_NO_MAX = 999;

static const char MSG_SEEK_ERROR[] = "  ありゃ、シークエラーでんがな。";
static const char MSG_TOO_MANY_FILES[] = "\t作成するファイルが多すぎまっせ。\n";
static const char MSG_CANNOT_MAKE[] = "\tテキスト'%s' が作れまへん。\n";
static const char MSG_NO_OUTPUT[] = "\tテキスト'%s' が見つかりまへん。\n";
static const char MSG_OUTPUT_IS_INPUT[] = "\tテキスト'%s' はＵ７と同じファイルでっせ。\n";
static const char MSG_OUTPUT_IS_DEF[] = "\tテキスト'%s' は定義ファイルと同じファイルでっせ。\n";
static const char MSG_OUTPUT_IS_CONSOLE[] = "\tテキスト'%s' は画面と同じファイルでっせ。\n";
static const char MSG_OUTPUT_WRITTEN[] =
    "\tテキスト'%s' はこの変換で書いたファイルと同じでっせ。\n";
static const char MSG_OUTPUT_LOCKED[] = "\tテキスト'%s' は他の変換が使こうてまっせ。\n";
static const char MSG_WRITE_FAILED[] = "\tテキスト'%s' に書き込めまへん。\n";

// The regular files this run has opened as its output, one for each numbered
// file at most: a later numbered file that is one of them (a link) would
// empty records this run has written.
static FileId writtenFiles[FILE_NO_MAX];
static int writtenCount;

// Whether s has open one of the files this run has written.
static bool holdsWrittenFile(TextStream* s)
{
    for (int k = 0; k < writtenCount; k++)
        if (holdsFile(s, writtenFiles[k]) != 0)
            return true;
    return false;
}

static int writeFailed()
{
    // A write that an interrupt broke off ends the run, but it is no fault of
    // the file: the run stops as for any interrupt, without a message.
    if (interruptsSeen() == 0) {
        const int err = streamError();
        printMessage(HEAD_OUTPUT, MSG_WRITE_FAILED, outName);
        printReason(err);
    }
    return 1;
}

static int seekFailed(bool header, int64_t index)
{
    const int err = streamError();
    consoleMoveTo(24, 1);
    printText(HEAD_OUTPUT, MSG_SEEK_ERROR);
    if (header)
        consolePrintf("[len:%d, addr:0", ConvDef.lrl);
    else
        consolePrintf("[len:%d, addr:%lld\n", ConvDef.lrl, static_cast<long long>(index));
    printReason(err, header);  // the header's form leaves its line open
    return 1;
}

// Writes the record of group g composed in buf as record index of the
// direct-access file, filled up with blanks to lrl bytes. Returns 0, or 1
// after a message. Kept out of writeGroupRecord, which then needs fewer
// registers for a text line.
__attribute__((noinline)) static int writeRecordAt(int16_t g, int64_t index)
{
    int16_t lrl = ConvDef.lrl;
    if (ibp < lrl)
        memset(buf + ibp, ' ', static_cast<size_t>(lrl - ibp));
    bool header = ConvDef.hasRH == 1 && g == ConvDef.rdCount;
    if (seekTo(outStream, static_cast<int64_t>(lrl) * index) != 0)
        return seekFailed(header, index);
    if (writeBlock(outStream, buf, static_cast<size_t>(lrl)) != 0)
        return writeFailed();
    markRecordEnd(outStream);
    return 0;
}

// Composes group g in buf and writes it as record index of the direct-access
// file. Returns 0, or 1 after a message.
// Kept out of writeGroupRecord, bare across calls: 8 fewer instructions a line (callgrind).
__attribute__((noinline)) static int writeDirectRecord(int16_t g, int64_t index)
{
    ibp = 0;
    if (editItems(ConvDef.groupStart[g], ConvDef.groupStart[g + 1]) != 0)
        return 1;  // the editor has printed the reason
    return writeRecordAt(g, index);
}

int writeGroupRecord(int16_t g, int64_t index)
{
    if (ConvDef.dam != 0)
        return writeDirectRecord(g, index);
    const int16_t* const group = &ConvDef.groupStart[g];
    ibp = 0;
    if (editItems(group[0], group[1]) != 0)
        return 1;  // the editor has printed the reason

    // A text line ends at the record's first zero byte, which a binary item
    // may have written, or at the record's end. A zero byte is left there all
    // the same: a length of buf taken later stops at it.
    buf[ibp] = '\0';
    if (writeLine(outStream, buf, static_cast<size_t>(ibp)) != 0)
        return writeFailed();
    markRecordEnd(outStream);
    return 0;
}

// Writes the record of n bytes composed at d in the output stream's buffer,
// which holds a LF, as writeGroupRecord writes the same bytes composed in
// buf: copied there, and written as a text line, the LF as CR LF. Returns 0,
// or 1 after a message.
// No group or index kept across the chain: 6 fewer instructions a line (callgrind).
__attribute__((noinline)) static int writeComposedLine(const char* d, int n)
{
    memcpy(buf, d, static_cast<size_t>(n));
    ibp = static_cast<int16_t>(n);
    buf[ibp] = '\0';
    if (writeLine(outStream, buf, static_cast<size_t>(ibp)) != 0)
        return writeFailed();
    markRecordEnd(outStream);
    return 0;
}

int writeTextRecord(int16_t g, int64_t index)
{
    assert(ConvDef.dam == 0);
    char* d = reserveLine(outStream, BUF_SIZE);  // a record, its CR LF and what the writers read behind
    if (d == nullptr || !groupComposes(g))
        return writeGroupRecord(g, index);
    const char* end = composeGroupAt(d, g);
    // A line taken in place with no zero byte in its texts leaves the
    // record none, nor a LF: zeroFree is noted only for a definition whose
    // items write neither of their own (recordsStopOnlyInFields).
    const int r = commitRecordLine(outStream, end, fieldBank->zeroFree);
    if (r == 2) {
        // A LF in the record: the text line's own rule. The record is still
        // where it was composed, at the place reserveLine gives again.
        d = reserveLine(outStream, BUF_SIZE);
        return writeComposedLine(d, static_cast<int>(end - d));
    }
    if (r != 0)
        return writeFailed();
    return 0;
}

int writeHeaderRecord()
{
    if (ConvDef.hasRH != 1)
        return 0;
    return writeGroupRecord(ConvDef.rdCount, 0);
}

int writeFooterRecord(int64_t index)
{
    if (ConvDef.hasRF != 1)
        return 0;
    return writeGroupRecord(static_cast<int16_t>(ConvDef.rdCount + ConvDef.hasRH), index);
}

int closeOutputFile()
{
    TextStream* s = outStream;
    outStream = nullptr;
    if (s != nullptr && closeStream(s) != 0)
        return writeFailed();
    return 0;
}

// The message of a guard that refuses the output file s, which is closed
// untouched, with the reason err (0: none). Returns 1.
static int refuseOutput(TextStream* s, const char* text, int err = 0)
{
    closeStream(s);
    printMessage(HEAD_ZELM, text, outName);
    printReason(err);
    return 1;
}

int openOutputFile()
{
    // The file is opened once and judged by what was opened, so that no name
    // swapped in between can make the run empty another file. Nothing is
    // emptied before every guard has passed.
    const bool binary = ConvDef.dam != 0;
    TextStream* s =
        isStandardName(outName) ? openStandardOutput(binary) : openForOutput(outName, binary);
    if (s == nullptr) {
        // An open that waited (a FIFO nobody reads) and that an interrupt
        // ended is no fault of the file.
        if (interruptsSeen() == 0) {
            const int err = streamError();
            printMessage(HEAD_ZELM, MSG_CANNOT_MAKE, outName);
            printReason(err);
        }
        return 1;
    }
    // Emptying the output would destroy the input before it is read, or the
    // definition the user wrote; the console's own file would get the records
    // and the counter mixed.
    if (holdsFile(s, fileIdOf(inStream)) != 0)
        return refuseOutput(s, MSG_OUTPUT_IS_INPUT);
    if (holdsFile(s, defFile) != 0)
        return refuseOutput(s, MSG_OUTPUT_IS_DEF);
    if (holdsFdFile(s, consoleFd()) != 0)
        return refuseOutput(s, MSG_OUTPUT_IS_CONSOLE);
    if (holdsWrittenFile(s))
        return refuseOutput(s, MSG_OUTPUT_WRITTEN);
    // A second run into the same file would mix its records with ours.
    if (lockStream(s) != 0)
        return refuseOutput(s, MSG_OUTPUT_LOCKED);
    if (emptyStream(s) != 0)
        return refuseOutput(s, MSG_NO_OUTPUT, streamError());
    if (holdsRegularFile(s) != 0 && writtenCount < FILE_NO_MAX)
        writtenFiles[writtenCount++] = fileIdOf(s);
    outStream = s;
    return 0;
}

// Writes the digits of number over the last characters of outName, as many
// as the name has; the name keeps its length.
static void numberOutName(int64_t number)
{
    const size_t len = strlen(outName);
    char digits[24];  // the most digits of a 64-bit number, and a zero byte
    size_t at = sizeof digits - 1;
    digits[at] = '\0';
    for (; number > 0 && sizeof digits - 1 - at < len; number /= 10)
        digits[--at] = static_cast<char>('0' + number % 10);
    const size_t n = sizeof digits - 1 - at;
    putOutName(static_cast<int>(len - n), digits + at);
}

bool outputLost()
{
    return streamFailed(outStream);
}

int startNextFile(int64_t recNo, int64_t fileNo)
{
    if (writeFooterRecord(recNo) != 0)
        return 1;
    if (closeOutputFile() != 0) {
        closeAllFiles();
        return 1;
    }
    if (fileNo >= FILE_NO_MAX) {
        printMessage(HEAD_ZELM, MSG_TOO_MANY_FILES);
        closeAllFiles();
        return 1;
    }
    numberOutName(fileNo + 1);
    if (openOutputFile() != 0) {
        closeAllFiles();
        return 1;
    }
    resetTotals();  // each file counts its own lines
    return writeHeaderRecord();
}

void resetRecordWriter()
{
    writtenCount = 0;
}
