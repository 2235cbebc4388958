// Harness support: a scratch folder with a short name, and files in it that
// are rewritten in place for every run.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

inline std::string scratchDir;

// Removes the scratch folder and what the runs left in it (at the exit).
inline void removeScratchDir()
{
    DIR* d = opendir(scratchDir.c_str());
    if (d == nullptr)
        return;
    while (const dirent* e = readdir(d))
        if (e->d_name[0] != '.')
            unlinkat(dirfd(d), e->d_name, 0);
    closedir(d);
    rmdir(scratchDir.c_str());
}

// A fresh folder, memory-backed when possible, removed at the exit. Its name
// is short enough that a file name made in it fits the program's 28-byte name
// buffers.
inline std::string makeScratchDir()
{
    char shm[] = "/dev/shm/zfXXXXXX";
    char tmp[] = "/tmp/zfXXXXXX";
    if (mkdtemp(shm) != nullptr)
        scratchDir = shm;
    else if (mkdtemp(tmp) != nullptr)
        scratchDir = tmp;
    else
        abort();
    atexit(removeScratchDir);
    return scratchDir;
}

// Replaces the whole content of the file named path with n bytes at p.
inline void putFile(const std::string& path, const uint8_t* p, size_t n)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        abort();
    for (size_t done = 0; done < n;) {
        ssize_t w = write(fd, p + done, n - done);
        if (w <= 0)
            abort();
        done += static_cast<size_t>(w);
    }
    close(fd);
}

// The bytes of the file named path.
inline std::string getFile(const std::string& path)
{
    std::string s;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return s;
    char b[65536];
    ssize_t n;
    while ((n = read(fd, b, sizeof b)) > 0)
        s.append(b, static_cast<size_t>(n));
    close(fd);
    return s;
}

// Stops the run as a finding, naming what went wrong.
#define FUZZ_CHECK(cond)                                                              \
    do {                                                                              \
        if (!(cond)) {                                                                \
            fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            abort();                                                                  \
        }                                                                             \
    } while (0)
