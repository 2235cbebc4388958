// Record writer: the seek-error message in its two forms. Everything else of
// the writer is shown by the whole-program cases.
#include "output/record_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "def/conv_def.h"
#include "platform/text_stream.h"
#include "run/entry.h"
#include "support/capture.h"

namespace {

class SeekError : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetAll();
        dir = makeTempDir();
        fifo = dir + "/pipe";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // A reader keeps the FIFO open, so opening it for writing succeeds.
        reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        outStream = openForWrite(fifo.c_str(), true);
        ASSERT_NE(outStream, nullptr);
        // Direct access, lrl 10, one detail group (item 0), a header (item 1).
        ConvDef.dam = 1;
        ConvDef.lrl = 10;
        ConvDef.Item.sq[0] = '$';
        ConvDef.Item.kind[0] = KIND_MESSAGE;
        ConvDef.Item.sq[1] = '$';
        ConvDef.Item.kind[1] = KIND_MESSAGE;
        ConvDef.itemCount = 2;
        ConvDef.msgCount = 2;
        ConvDef.rdCount = 1;
        ConvDef.hasRH = 1;
        ConvDef.groupStart[0] = 0;
        ConvDef.groupStart[1] = 1;
        ConvDef.groupStart[2] = 2;
    }
    void TearDown() override
    {
        closeAllFiles();
        close(reader);
        resetAll();
    }
    std::string dir, fifo;
    int reader = -1;
};

TEST_F(SeekError, NamesLengthAndRecordIndex)
{
    // A FIFO has no byte positions, so placing any record fails.
    const std::string head = "\x1b[24;1H\n\a" + sjis("【ＺＥＬＭ: 出力】") +
                             sjis("  ありゃ、シークエラーでんがな。");
    ConsoleCapture cap;
    EXPECT_EQ(writeHeaderRecord(), 1);
    EXPECT_EQ(cap.take(), head + "[len:10, addr:0");  // header form: no line feed
    EXPECT_EQ(writeGroupRecord(0, 3), 1);
    EXPECT_EQ(cap.take(), head + "[len:10, addr:3\n");  // the index, not the byte position
}

}  // namespace
