// Test support: runs of the real binary on a pseudo-terminal.
#include "support/pty_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>

#include "support/capture.h"

pid_t startInPty(const std::string& dir, const std::vector<std::string>& args, const char* lang,
                 PtyGroup group, int* master, const char* stdoutPath)
{
    *master = posix_openpt(O_RDWR | O_NOCTTY);
    if (*master < 0 || grantpt(*master) != 0 || unlockpt(*master) != 0)
        abort();
    const std::string slaveName = ptsname(*master);
    const pid_t pid = fork();
    if (pid < 0)
        abort();
    if (pid == 0) {
        int flags = O_RDWR;
        if (group == PtyGroup::SESSION) {
            setsid();  // the terminal opened next becomes the session's own
        } else {
            setpgid(0, 0);
            flags |= O_NOCTTY;
        }
        int slave = open(slaveName.c_str(), flags);
        termios t;
        if (slave < 0 || tcgetattr(slave, &t) != 0)
            _exit(126);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        if (stdoutPath != nullptr) {
            int out = open(stdoutPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(slave, 2);
        } else {
            dup2(slave, 1);
        }
        close(slave);
        close(*master);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        setenv("LANG", lang, 1);
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        execZelm(args);
    }
    if (group == PtyGroup::JOB)
        setpgid(pid, pid);  // either side may come first
    return pid;
}

PtyJob::PtyJob(const std::string& dir, const std::vector<std::string>& args, const char* lang,
               const char* stdoutPath)
{
    pid_ = startInPty(dir, args, lang, PtyGroup::JOB, &master_, stdoutPath);
}

PtyJob::~PtyJob()
{
    if (!ended_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(master_);
}

// Reads once what arrives within ms milliseconds into out. Returns false
// when nothing came in that time or the terminal has been closed.
static bool readOnce(int master, std::string& out, int ms)
{
    pollfd pfd = {master, POLLIN, 0};
    int ready = poll(&pfd, 1, ms);
    if (ready < 0 && errno == EINTR)
        return true;
    if (ready <= 0)
        return false;
    char buf[65536];
    ssize_t n = read(master, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
        return true;
    if (n <= 0)
        return false;  // EIO: the program has closed the terminal
    out.append(buf, static_cast<size_t>(n));
    return true;
}

static int msLeft(std::chrono::steady_clock::time_point end)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool PtyJob::readUntil(const std::string& text, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.find(text) == std::string::npos) {
        const int left = msLeft(end);
        if (left == 0 || !readOnce(master_, out, left))
            return out.find(text) != std::string::npos;
    }
    return true;
}

void PtyJob::readFor(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (int left = ms; left > 0; left = msLeft(end))
        if (!readOnce(master_, out, left))
            break;
}

void PtyJob::signal(int sig)
{
    kill(pid_, sig);
}

int PtyJob::waitStopped()
{
    int status = 0;
    if (waitpid(pid_, &status, WUNTRACED) != pid_)
        abort();
    if (WIFSTOPPED(status))
        return WSTOPSIG(status);
    status_ = status;
    ended_ = true;
    return 0;
}

int PtyJob::finish()
{
    char buf[65536];
    for (;;) {
        ssize_t n = read(master_, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    if (!ended_) {
        waitpid(pid_, &status_, 0);
        ended_ = true;
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}
