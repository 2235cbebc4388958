// The console's writer thread: it writes the full buffers of a console that
// is a regular file while the program fills the next.
#include "platform/console_writer.h"

#include <pthread.h>
#include <signal.h>

// Standard output that is a regular file is written by a thread of its own:
// the page cache takes about as long for the screen's bytes as the whole
// conversion takes without them, and the conversion need not wait for it.
// Full buffers are handed over in turn, and the program goes on filling the
// next one that is free. Nothing else is handed over: a terminal is translated and
// throttled, and a pipe's reader may stall, where an interrupt must still
// end the run (see writeOut in console.cpp), so those are written as the blocks come.
//
// The thread starts with the first console that asks for it and then waits
// for blocks for the rest of the process; every other value of the console
// (outFd, outBroken) is used by one side at a time, the hand-over in between.
namespace {
struct Writer {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t handed = PTHREAD_COND_INITIALIZER;   // a block is waiting
    pthread_cond_t written = PTHREAD_COND_INITIALIZER;  // a block is written
    size_t n[CONSOLE_BLOCKS] = {};  // bytes handed over in each buffer
    int oldest = 0;   // the buffer handed over first of those not yet written
    int waiting = 0;  // buffers handed over and not yet written
    bool running = false;  // the thread is there
};
Writer writer;
void (*writeBlock)(int b, size_t n);  // writes buffer b, n bytes of it
}  // namespace

static void* writeHandedBlocks(void*)
{
    pthread_mutex_lock(&writer.lock);
    for (;;) {
        while (writer.waiting == 0)
            pthread_cond_wait(&writer.handed, &writer.lock);
        const int b = writer.oldest;
        const size_t n = writer.n[b];
        pthread_mutex_unlock(&writer.lock);
        writeBlock(b, n);
        pthread_mutex_lock(&writer.lock);
        writer.oldest = (b + 1) % CONSOLE_BLOCKS;
        writer.waiting--;
        pthread_cond_signal(&writer.written);
    }
    return nullptr;
}

bool startBlockWriter(void (*write)(int b, size_t n))
{
    if (writer.running)
        return true;  // with the write it was started with
    writeBlock = write;
    sigset_t all;
    sigset_t kept;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &kept);
    pthread_t thread;
    pthread_attr_t attr;
    bool ok = pthread_attr_init(&attr) == 0;
    if (ok) {
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        ok = pthread_create(&thread, &attr, writeHandedBlocks, nullptr) == 0;
        pthread_attr_destroy(&attr);
    }
    pthread_sigmask(SIG_SETMASK, &kept, nullptr);
    writer.running = ok;
    return ok;
}

void handOverBlock(int b, size_t n)
{
    pthread_mutex_lock(&writer.lock);
    writer.n[b] = n;
    writer.waiting++;
    pthread_cond_signal(&writer.handed);
    pthread_mutex_unlock(&writer.lock);
}

void waitBlocksWritten(int most)
{
    pthread_mutex_lock(&writer.lock);
    while (writer.waiting > most)
        pthread_cond_wait(&writer.written, &writer.lock);
    pthread_mutex_unlock(&writer.lock);
}

void restartBlocks()
{
    pthread_mutex_lock(&writer.lock);
    writer.oldest = 0;
    pthread_mutex_unlock(&writer.lock);
}
