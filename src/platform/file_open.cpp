// Opening files by name: the open that waits, and the lookup that ignores
// case.
#include "platform/file_open.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

int openIgnoringCase(const char* name)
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

int openWaiting(const char* name, int flags, mode_t mode)
{
    int fd;
    do
        fd = open(name, flags, mode);
    while (fd < 0 && errno == EINTR && interruptsSeen() == 0);
    return fd;
}
