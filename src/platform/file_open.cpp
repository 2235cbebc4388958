// Opening files: by name, with the open that waits and the lookup that
// ignores case, and the standard input and output.
#include "platform/text_stream.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/stream_table.h"
#include "platform/terminal.h"

// A name's folder part with its zero byte, and the one entry in it that
// matches the file part ignoring case. Longer folder names are not looked in.
static char folderName[4096];
static char matchName[sizeof(dirent::d_name)];

static char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

static bool sameIgnoringCase(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; a++, b++)
        if (lowerAscii(*a) != lowerAscii(*b))
            return false;
    return *a == *b;
}

// Opens the one entry of name's folder whose name equals name's file part
// ignoring ASCII case. Returns the descriptor, or -1 when no entry or more
// than one matches.
static int openIgnoringCase(const char* name)
{
    const char* slash = strrchr(name, '/');
    const char* file = slash ? slash + 1 : name;
    if (slash) {
        size_t n = static_cast<size_t>(slash - name) + 1;  // keep the slash: "/" stays the root
        if (n >= sizeof folderName)
            return -1;
        memcpy(folderName, name, n);
        folderName[n] = '\0';
    } else {
        strcpy(folderName, ".");
    }
    if (*file == '\0')
        return -1;

    DIR* dir = opendir(folderName);
    if (dir == nullptr)
        return -1;
    int found = 0;
    while (const dirent* e = readdir(dir)) {
        if (sameIgnoringCase(e->d_name, file)) {
            if (++found > 1)
                break;
            strcpy(matchName, e->d_name);
        }
    }
    int fd = -1;
    if (found == 1)
        fd = openat(dirfd(dir), matchName, O_RDONLY | O_CLOEXEC);
    closedir(dir);
    return fd;
}

// Opens name with flags (and mode for a file it creates). An open that waits
// (a FIFO) and a signal cuts short is tried again, unless the signal was an
// interrupt, which ends it: the run is to end.
static int openWaiting(const char* name, int flags, mode_t mode = 0)
{
    int fd;
    do
        fd = open(name, flags, mode);
    while (fd < 0 && errno == EINTR && interruptsSeen() == 0);
    return fd;
}

// Takes the descriptor fd, open for reading, as a text stream; a folder is
// refused.
static TextStream* takeReadStream(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        noteError(errno);
        close(fd);
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        noteError(0);
        close(fd);
        return nullptr;
    }
    return takeStream(fd, false, false);
}

TextStream* openForRead(const char* name)
{
    int fd = openWaiting(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = openIgnoringCase(name);
        if (fd < 0)
            errno = ENOENT;  // no name matches, whatever the lookup met
    }
    if (fd < 0) {
        noteError(errno);
        return nullptr;
    }
    return takeReadStream(fd);
}

// A descriptor of our own, above the standard ones, for the standard
// descriptor fd, or -1 after noting the error.
static int copyStandard(int fd)
{
    int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0)
        noteError(errno);
    return own;
}

TextStream* openStandardInput()
{
    int fd = copyStandard(0);
    if (fd < 0)
        return nullptr;
    TextStream* s = takeReadStream(fd);
    if (s == nullptr)
        return nullptr;
    s->standard = true;
    // The shell may have read part of the file already: what is left of it
    // is the size the read must reach.
    const off_t at = lseek(s->fd, 0, SEEK_CUR);
    if (s->regular && at > 0)
        s->openSize = s->openSize > at ? s->openSize - at : 0;
    return s;
}

TextStream* openForOutput(const char* name, bool binary)
{
    int fd = openWaiting(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        noteError(errno);
        return nullptr;
    }
    return takeStream(fd, true, binary);
}

TextStream* openStandardOutput(bool binary)
{
    int fd = copyStandard(1);
    if (fd < 0)
        return nullptr;
    TextStream* s = takeStream(fd, true, binary);
    if (s == nullptr)
        return nullptr;
    s->standard = true;
    // Where our first byte lands: the end of a file opened for appending
    // (">>"), else where the shell's descriptor stands.
    if (s->regular) {
        struct stat st;
        const int flags = fcntl(s->fd, F_GETFL);
        off_t at = lseek(s->fd, 0, SEEK_CUR);
        if (flags >= 0 && (flags & O_APPEND) != 0 && fstat(s->fd, &st) == 0)
            at = st.st_size;
        s->base = at > 0 ? static_cast<int64_t>(at) : 0;
    }
    return s;
}

int emptyStream(TextStream* s)
{
    if (s == nullptr)
        return 1;
    if (!s->regular || s->standard)
        return 0;
    // A file that is empty already is left as it is. Cutting it to 0 bytes
    // would change nothing in it, but some file systems (ext4) take a file
    // cut that way for one being replaced and write it all back to disk
    // when it is closed, which the closing run then waits for.
    struct stat st;
    if (fstat(s->fd, &st) == 0 && st.st_size == 0)
        return 0;
    if (ftruncate(s->fd, 0) == 0)
        return 0;
    noteError(errno);
    return 1;
}

int lockStream(TextStream* s)
{
    if (s == nullptr || !s->regular)
        return 0;
    return flock(s->fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK ? 1 : 0;
}

TextStream* openForWrite(const char* name, bool binary)
{
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        noteError(errno);
        return nullptr;
    }
    return takeStream(fd, true, binary);
}
