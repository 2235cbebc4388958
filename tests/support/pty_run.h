// Test support: runs of the real binary on a pseudo-terminal, which can be
// stopped and continued as a shell's job is.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// How a run on a pseudo-terminal stands to the test: SESSION, a session of
// its own whose controlling terminal it is; JOB, a process group of its own
// in the test's session, as a shell's job.
enum class PtyGroup { SESSION, JOB };

// Starts zelm3 in dir with args, standard output a new pseudo-terminal in raw
// mode (every byte arrives as written), LANG set to lang and standard input
// /dev/null. Returns its process id; *master is the terminal's other side,
// from which the test reads. With stdoutPath, standard output is that file
// (made empty) and the terminal is standard error.
pid_t startInPty(const std::string& dir, const std::vector<std::string>& args, const char* lang,
                 PtyGroup group, int* master, const char* stdoutPath = nullptr);

// A run of zelm3 in dir with args whose standard output is a pseudo-terminal
// in raw mode (every byte arrives as written), with LANG set to lang and
// standard input /dev/null. The run has a process group of its own in the
// test's session, so SIGTSTP stops it as it stops a job (a group without a
// parent outside it in its session would not be stopped). With stdoutPath,
// the terminal is standard error and standard output that file.
class PtyJob {
public:
    PtyJob(const std::string& dir, const std::vector<std::string>& args, const char* lang,
           const char* stdoutPath = nullptr);
    ~PtyJob();

    // Reads until text stands in out, or timeoutMs has passed; returns
    // whether it came.
    bool readUntil(const std::string& text, int timeoutMs = 10000);

    // Reads what arrives within ms milliseconds.
    void readFor(int ms);

    // Sends sig to the run.
    void signal(int sig);

    // Waits until the run has stopped or ended; returns the signal that
    // stopped it, or 0 when it ended (its exit code then goes to finish).
    int waitStopped();

    // Reads to the end and waits for the run; returns its exit code, or 128
    // and the number of the signal that ended it.
    int finish();

    std::string out;  // everything that has arrived so far

private:
    pid_t pid_ = -1;
    int master_ = -1;
    int status_ = 0;
    bool ended_ = false;
};
