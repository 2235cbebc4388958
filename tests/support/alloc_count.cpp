// Preloaded into a run of the binary (LD_PRELOAD): counts every heap
// allocation the process makes and, at its exit, writes the count and its
// resident anonymous memory in kB (heap, stack and static data; nothing of
// it is given back before the exit, so this is its peak; file pages, which
// vary from run to run, are left out) to the file named by ZELM3_ALLOC_LOG.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(size_t n);
void* __libc_calloc(size_t n, size_t size);
void* __libc_realloc(void* p, size_t n);
void* __libc_memalign(size_t align, size_t n);
}

static unsigned long allocations;

extern "C" void* malloc(size_t n)
{
    allocations++;
    return __libc_malloc(n);
}

extern "C" void* calloc(size_t n, size_t size)
{
    allocations++;
    return __libc_calloc(n, size);
}

extern "C" void* realloc(void* p, size_t n)
{
    allocations++;
    return __libc_realloc(p, n);
}

extern "C" void* memalign(size_t align, size_t n)
{
    allocations++;
    return __libc_memalign(align, n);
}

extern "C" void* aligned_alloc(size_t align, size_t n)
{
    allocations++;
    return __libc_memalign(align, n);
}

extern "C" int posix_memalign(void** p, size_t align, size_t n)
{
    allocations++;
    *p = __libc_memalign(align, n);
    return *p != nullptr ? 0 : 12;  // ENOMEM
}

// The "RssAnon:" figure of /proc/self/status, in kB.
static long peakKb()
{
    char text[4096];
    int fd = open("/proc/self/status", O_RDONLY);
    if (fd < 0)
        return -1;
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    const char* p = strstr(text, "RssAnon:");
    return p != nullptr ? strtol(p + 8, nullptr, 10) : -1;
}

__attribute__((destructor)) static void report()
{
    const char* log = getenv("ZELM3_ALLOC_LOG");
    if (log == nullptr)
        return;
    unsigned long count = allocations;  // before anything below could allocate
    char line[64];
    int n = snprintf(line, sizeof line, "%lu %ld\n", count, peakKb());
    int fd = open(log, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        if (write(fd, line, static_cast<size_t>(n)) != n)
            _exit(125);
        close(fd);
    }
}
