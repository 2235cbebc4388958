// Test support: console capture, scratch folders and runs of the real binary.
#include "support/capture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/buf.h"
#include "def/conv_def.h"
#include "def/def_reader.h"
#include "input/split_field.h"
#include "output/item_plan.h"
#include "output/record_writer.h"
#include "output/totals.h"
#include "platform/console.h"
#include "platform/text_stream.h"
#include "run/entry.h"
#include "run/run.h"
#include "screen/screen.h"

ConsoleCapture::ConsoleCapture()
{
    path_ = makeTempDir() + "/console.out";
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    consoleSetFd(fd_);
}

ConsoleCapture::~ConsoleCapture()
{
    consoleSetFd(1);
    close(fd_);
    unlink(path_.c_str());
}

std::string ConsoleCapture::take()
{
    consoleFlush();
    std::string s = readFile(path_);
    if (ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) != 0)
        abort();
    return s;
}

std::string makeTempDir()
{
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zelm3-test-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        abort();
    return std::string(name.data());
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool fileExists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

void execZelm(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("zelm3"));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(ZELM3_BINARY, argv.data());
    _exit(127);
}

// Starts zelm3 in dir with args, standard input /dev/null and standard
// output outFd, or with both closed for outFd -1; closeInChild is a
// descriptor the child drops.
static pid_t startZelm(const std::string& dir, const std::vector<std::string>& args, int outFd,
                       int closeInChild)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        if (outFd >= 0) {
            int in = open("/dev/null", O_RDONLY);
            dup2(in, 0);
            dup2(outFd, 1);
        } else {
            close(0);
            close(1);
        }
        if (closeInChild >= 0)
            close(closeInChild);
        execZelm(args);
    }
    return pid;
}

static int waitCode(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

RunResult runZelm(const std::string& dir, const std::vector<std::string>& args)
{
    std::string outPath = dir + "/.stdout";
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0)
        abort();
    pid_t pid = startZelm(dir, args, out, -1);
    close(out);
    RunResult r;
    r.code = waitCode(pid);
    r.out = readFile(outPath);
    unlink(outPath.c_str());
    return r;
}

RunResult runZelmWith(const std::string& dir, const std::vector<std::string>& args,
                      StdoutFault fault, int sig)
{
    RunResult r;
    if (fault == StdoutFault::CLOSED) {
        r.code = waitCode(startZelm(dir, args, -1, -1));
        return r;
    }
    int p[2];
    if (pipe(p) != 0)
        abort();
    pid_t pid = startZelm(dir, args, p[1], p[0]);
    close(p[1]);
    // The first block comes when the console buffer first fills, which is
    // well inside the run of a long input.
    char block[65536];
    ssize_t n = read(p[0], block, sizeof block);
    if (n > 0)
        r.out.append(block, static_cast<size_t>(n));
    if (fault == StdoutFault::READER_GOES) {
        close(p[0]);
        r.code = waitCode(pid);
        return r;
    }
    kill(pid, sig);
    while ((n = read(p[0], block, sizeof block)) > 0)
        r.out.append(block, static_cast<size_t>(n));
    close(p[0]);
    r.code = waitCode(pid);
    return r;
}

int runZelmOn(const std::string& dir, const std::vector<std::string>& args, const char* lcAll,
              int in, int out, int err)
{
    // The environment is built before the fork: the child only execs.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; e++)
        if (lcAll == nullptr || std::string(*e).rfind("LC_ALL=", 0) != 0)
            env.emplace_back(*e);
    if (lcAll != nullptr)
        env.push_back(std::string("LC_ALL=") + lcAll);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("zelm3"));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        // Through descriptors above 2 first, so that no dup2 undoes another.
        int fds[3] = {fcntl(in, F_DUPFD_CLOEXEC, 3), fcntl(out, F_DUPFD_CLOEXEC, 3),
                      fcntl(err, F_DUPFD_CLOEXEC, 3)};
        for (int k = 0; k < 3; k++)
            dup2(fds[k], k);
        execve(ZELM3_BINARY, argv.data(), envp.data());
        _exit(127);
    }
    return waitCode(pid);
}

std::string drainFd(int fd)
{
    std::string got;
    char block[65536];
    for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;)
        got.append(block, static_cast<size_t>(n));
    return got;
}

IoResult runZelmIo(const std::string& dir, const std::vector<std::string>& args, const RunIo& io)
{
    const std::string inPath = dir + "/.stdin", outPath = dir + "/.stdout",
                      errPath = dir + "/.stderr";
    int in[2] = {-1, -1};
    if (io.inPipe) {
        if (pipe2(in, O_CLOEXEC) != 0)
            abort();
    } else {
        writeFile(inPath, io.input);
        in[0] = open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
    }
    int out[2] = {-1, -1};
    if (io.outPipe) {
        if (pipe2(out, O_CLOEXEC) != 0)
            abort();
    } else {
        out[1] = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in[0] < 0 || out[1] < 0 || err < 0)
        abort();

    IoResult r{};
    std::thread feeder;
    if (io.inPipe) {
        feeder = std::thread([&] {
            signal(SIGPIPE, SIG_IGN);
            for (size_t done = 0; done < io.input.size();) {
                ssize_t n = write(in[1], io.input.data() + done, io.input.size() - done);
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
            close(in[1]);
        });
    }
    std::thread drainer;
    if (io.outPipe)
        drainer = std::thread([&] { r.out = drainFd(out[0]); });
    // The run's own copies are made in the child; ours go once it has them.
    r.code = runZelmOn(dir, args, io.lcAll, in[0], out[1], err);
    close(in[0]);
    close(out[1]);
    close(err);
    if (feeder.joinable())
        feeder.join();
    if (drainer.joinable()) {
        drainer.join();
        close(out[0]);
    } else {
        r.out = readFile(outPath);
        unlink(outPath.c_str());
    }
    r.err = readFile(errPath);
    unlink(errPath.c_str());
    unlink(inPath.c_str());
    return r;
}

void resetAll()
{
    resetStreams();
    resetConsole();
    resetBuf();
    resetConvDef();
    resetFields();
    resetItemPlans();
    resetRecordWriter();
    resetTotals();
    resetEntry();
    resetDefReader();
    resetScreen();
    resetRun();
}
