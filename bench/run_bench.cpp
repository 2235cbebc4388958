// The benchmark runner: checks that the mawk peer writes what zelm3 writes,
// then times cat (the floor), mawk and the zelm3 jobs in interleaved
// rounds and prints the median of the per-round ratios, with peak memory.
//
//   run_bench --zelm3 BIN --peer seq.awk --data data.u7 [--small small.u7]
//             [--rounds N] [--work DIR]
//
// The work folder must hold seq.ctx and da.ctx (Shift-JIS) and the data
// files, which are named relative to it. Every job reads
// the data file and writes a file of about its size into the work folder:
//   cat     cat DATA > cat.out                      (copies inside the kernel)
//   dd      dd if=DATA of=dd.out bs=64k             (reads and writes 64 KiB blocks)
//   mawk    mawk -f seq.awk DATA > mawk.txt
//   seq     zelm3 -n -d=seq.ctx DATA seq.txt        console to /dev/null
//   seq -q  zelm3 -q -d=seq.ctx DATA sq.txt         no console at all
//   seq, one item  zelm3 -n -d=one.ctx DATA one.txt the lines split alike, one
//                                                   item written in place of ten
//   da      zelm3 -n -d=da.ctx DATA da.txt          numbered da.001 ...
//   screen  zelm3 -d=seq.ctx DATA scr.txt           console to screen.out
//   da over its files: the da job into dx.001 ... left by its last run
//   dd of the console: dd if=screen.out of=con.out bs=64k
// With --terminal SCRIPT (bench/in_terminal.sh), two jobs more run on a
// terminal that a terminal emulator (tmux, 80x25, UTF-8) reads; their time
// is the one the script measures inside the terminal:
//   terminal screen   zelm3 -d=seq.ctx DATA tty.txt
//   terminal -n       zelm3 -n -d=seq.ctx DATA ttn.txt
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Run {
    double seconds = 0;  // wall time
    double user = 0;
    double sys = 0;
    long maxRssKb = 0;  // peak resident memory
    int code = -1;
};

struct Job {
    std::string name;
    std::vector<std::string> argv;
    std::string out;       // standard output goes here (in the work folder)
    std::string written;   // the file the job writes, numbered ones beside it
    bool fresh = true;     // its files are removed before each run
    std::string timeFile = "";  // the job measures its own time into this file (ns)
};

double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Removes what a run of job left in dir: its standard output file, the file
// it writes and the numbered files beside that one (name.001 ...).
void removeOutputs(const Job& job, const std::string& dir)
{
    for (const std::string& f : {job.out, job.written}) {
        if (f.empty() || f[0] == '/')
            continue;  // /dev/null
        unlink((dir + "/" + f).c_str());
    }
    std::string base = job.written.substr(0, job.written.rfind('.') + 1);
    for (int n = 1; n <= 999 && !base.empty(); n++) {
        char num[8];
        snprintf(num, sizeof num, "%03d", n);
        if (unlink((dir + "/" + base + num).c_str()) != 0)
            break;
    }
}

// Runs a job in dir with standard input from /dev/null and standard output
// to its file; wait4 gives its own times and peak memory. A fresh job finds
// none of its files from an earlier run: an output emptied on opening costs
// more on some file systems (ext4 writes a file emptied this way back to disk
// when it is closed), and every job should pay the same.
Run runJob(const Job& job, const std::string& dir)
{
    if (job.fresh)
        removeOutputs(job, dir);
    // What earlier jobs wrote goes to disk first, so that no job waits for
    // the write-back of another's output.
    sync();
    Run r;
    double start = now();
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        exit(2);
    }
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        int in = open("/dev/null", O_RDONLY);
        int out = open(job.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (in < 0 || out < 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        close(in);
        close(out);
        std::vector<char*> args;
        for (const std::string& a : job.argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
    }
    r.seconds = now() - start;
    r.user = static_cast<double>(ru.ru_utime.tv_sec) + ru.ru_utime.tv_usec * 1e-6;
    r.sys = static_cast<double>(ru.ru_stime.tv_sec) + ru.ru_stime.tv_usec * 1e-6;
    r.maxRssKb = ru.ru_maxrss;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (!job.timeFile.empty()) {
        FILE* f = fopen((dir + "/" + job.timeFile).c_str(), "r");
        long long ns = 0;
        if (f == nullptr || fscanf(f, "%lld", &ns) != 1)
            r.code = 1;
        if (f != nullptr)
            fclose(f);
        r.seconds = static_cast<double>(ns) * 1e-9;
        r.maxRssKb = 0;  // the emulator's, not the job's
    }
    return r;
}

Run mustRun(const Job& job, const std::string& dir)
{
    Run r = runJob(job, dir);
    if (r.code != 0) {
        fprintf(stderr, "run_bench: %s ended with %d\n", job.name.c_str(), r.code);
        exit(1);
    }
    return r;
}

bool sameFiles(const std::string& a, const std::string& b)
{
    FILE* fa = fopen(a.c_str(), "rb");
    FILE* fb = fopen(b.c_str(), "rb");
    bool same = fa != nullptr && fb != nullptr;
    static char ba[1 << 16];
    static char bb[1 << 16];
    while (same) {
        size_t na = fread(ba, 1, sizeof ba, fa);
        size_t nb = fread(bb, 1, sizeof bb, fb);
        if (na != nb || memcmp(ba, bb, na) != 0)
            same = false;
        if (na == 0)
            break;
    }
    if (fa)
        fclose(fa);
    if (fb)
        fclose(fb);
    return same;
}

long fileSize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string absolute(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr)
        return path;
    return std::string(cwd) + "/" + path;
}

void usage()
{
    fprintf(stderr,
            "usage: run_bench --zelm3 BIN --peer seq.awk --data data.u7 [--small small.u7]\n"
            "                 [--rounds N] [--work DIR] [--mawk mawk] [--terminal SCRIPT]\n");
    exit(2);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string zelm3, peer, data, small, work = ".", mawk = "mawk", terminal;
    int rounds = 11;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (i + 1 >= argc)
            usage();
        std::string v = argv[++i];
        if (a == "--zelm3")
            zelm3 = v;
        else if (a == "--peer")
            peer = v;
        else if (a == "--data")
            data = v;
        else if (a == "--small")
            small = v;
        else if (a == "--rounds")
            rounds = atoi(v.c_str());
        else if (a == "--work")
            work = v;
        else if (a == "--mawk")
            mawk = v;
        else if (a == "--terminal")
            terminal = v;
        else
            usage();
    }
    if (zelm3.empty() || peer.empty() || data.empty() || rounds < 1)
        usage();
    // zelm3 takes names of at most 28 bytes: the data files are named
    // relative to the work folder, where every job runs.
    zelm3 = absolute(zelm3);
    peer = absolute(peer);
    work = absolute(work);
    if (!terminal.empty())
        terminal = absolute(terminal);

    std::vector<Job> jobs = {
        {"cat", {"cat", data}, "cat.out", "cat.out"},
        {"dd", {"dd", "if=" + data, "of=dd.out", "bs=64k", "status=none"}, "/dev/null", "dd.out"},
        {"mawk", {mawk, "-f", peer, data}, "mawk.txt", "mawk.txt"},
        {"seq", {zelm3, "-n", "-d=seq.ctx", data, "seq.txt"}, "/dev/null", "seq.txt"},
        {"da", {zelm3, "-n", "-d=da.ctx", data, "da.txt"}, "/dev/null", "da.txt"},
        {"screen", {zelm3, "-d=seq.ctx", data, "scr.txt"}, "screen.out", "scr.txt"},
        // The direct-access job again, over the 101 files of its last run.
        {"da over its files", {zelm3, "-n", "-d=da.ctx", data, "dx.txt"}, "/dev/null", "dx.txt",
         false},
        // The console bytes of the screen job copied as dd copies the data:
        // what sending them costs without making them.
        {"dd of the console", {"dd", "if=screen.out", "of=con.out", "bs=64k", "status=none"},
         "/dev/null", "con.out"},
        // The sequential job's lines split as there and written at the same
        // length from one item: what the ten items' editing does not decide.
        {"seq, one item", {zelm3, "-n", "-d=one.ctx", data, "one.txt"}, "/dev/null", "one.txt"},
        // The sequential job without the counter line: the conversion alone.
        {"seq -q", {zelm3, "-q", "-d=seq.ctx", data, "sq.txt"}, "/dev/null", "sq.txt"},
    };
    enum { CAT, DD, MAWK, SEQ, DA, SCREEN, DA_OVER, CONSOLE, ONE, QUIET, TTY_SCREEN, TTY_N };
    if (!terminal.empty()) {
        jobs.push_back({"terminal screen",
                        {terminal, "tty.time", zelm3, "-d=seq.ctx", data, "tty.txt"},
                        "/dev/null", "tty.txt", true, "tty.time"});
        jobs.push_back({"terminal -n",
                        {terminal, "ttn.time", zelm3, "-n", "-d=seq.ctx", data, "ttn.txt"},
                        "/dev/null", "ttn.txt", true, "ttn.time"});
    }
    const int JOBS = static_cast<int>(jobs.size());

    // The peer must write exactly what zelm3 writes before anything is timed.
    mustRun(jobs[MAWK], work);
    mustRun(jobs[SEQ], work);
    if (!sameFiles(work + "/mawk.txt", work + "/seq.txt")) {
        fprintf(stderr, "run_bench: mawk.txt and seq.txt differ: the peer is not equivalent\n");
        return 1;
    }
    mustRun(jobs[SCREEN], work);
    if (!sameFiles(work + "/seq.txt", work + "/scr.txt")) {
        fprintf(stderr, "run_bench: the screen run wrote another file than the -n run\n");
        return 1;
    }
    mustRun(jobs[QUIET], work);
    if (!sameFiles(work + "/seq.txt", work + "/sq.txt")) {
        fprintf(stderr, "run_bench: the -q run wrote another file than the -n run\n");
        return 1;
    }
    printf("check: mawk.txt equals seq.txt (%ld bytes)\n", fileSize(work + "/seq.txt"));

    // One warm-up round, then the timed rounds in the order of the table.
    for (const Job& j : jobs)
        mustRun(j, work);
    std::vector<std::vector<Run>> runs(JOBS);
    for (int r = 0; r < rounds; r++)
        for (int j = 0; j < JOBS; j++)
            runs[j].push_back(mustRun(jobs[j], work));

    auto ratios = [&](int a, int b) {
        std::vector<double> v;
        for (int r = 0; r < rounds; r++)
            v.push_back(runs[a][r].seconds / runs[b][r].seconds);
        return median(v);
    };
    auto seconds = [&](int a) {
        std::vector<double> v;
        for (const Run& x : runs[a])
            v.push_back(x.seconds);
        return median(v);
    };
    auto peakKb = [&](int a) {
        long m = 0;
        for (const Run& x : runs[a])
            m = std::max(m, x.maxRssKb);
        return m;
    };

    printf("\n%d rounds of every job, each writing new files (but the last);"
           " medians of the per-round ratios\n\n",
           rounds);
    printf("| job | median time | job / cat | job / dd | mawk / job | peak RSS |\n");
    printf("|---|---|---|---|---|---|\n");
    for (int j = 0; j < JOBS; j++) {
        char rss[32] = "-";
        if (peakKb(j) > 0)
            snprintf(rss, sizeof rss, "%.2f MiB", peakKb(j) / 1024.0);
        printf("| %s | %.3f s | %.1fx | %.1fx | %.1fx | %s |\n", jobs[j].name.c_str(), seconds(j),
               ratios(j, CAT), ratios(j, DD), ratios(MAWK, j), rss);
    }
    printf("\nscreen on, console to a file (%ld bytes) / seq with -n: %.2fx;"
           " dd of those console bytes alone / seq with -n: %.2fx\n",
           fileSize(work + "/screen.out"), ratios(SCREEN, SEQ), ratios(CONSOLE, SEQ));

    // The targets: on a terminal the screen costs at most 10% more than -n;
    // with the console to a file, no more than -n plus 1.2 times the copy of
    // its console bytes; -n at least 15 times faster than mawk and within 3
    // times cat, -q within 2.8 times cat.
    auto perRound = [&](auto f) {
        std::vector<double> v;
        for (int r = 0; r < rounds; r++)
            v.push_back(f(r));
        return median(v);
    };
    if (!terminal.empty())
        printf("targets: terminal screen / terminal -n: %.2fx (at most 1.10)\n",
               ratios(TTY_SCREEN, TTY_N));
    printf("targets: (screen to a file - seq) / dd of its console bytes: %.2f (at most 1.20)\n",
           perRound([&](int r) {
               return (runs[SCREEN][r].seconds - runs[SEQ][r].seconds) /
                      runs[CONSOLE][r].seconds;
           }));
    printf("targets: mawk / seq: %.1fx (at least 15); seq / cat: %.2fx (at most 3.0);"
           " seq -q / cat: %.2fx (at most 2.8)\n",
           ratios(MAWK, SEQ), ratios(SEQ, CAT), ratios(QUIET, CAT));
    printf("of that: seq with one item in place of its ten / cat: %.1fx"
           " (reading, splitting and writing its lines)\n",
           ratios(ONE, CAT));

    // Peak memory must not grow with the input.
    if (!small.empty()) {
        Job s = jobs[SEQ];
        s.argv[3] = small;
        Job d = jobs[DA];
        d.argv[3] = small;
        Job q = jobs[QUIET];
        q.argv[3] = small;
        Run rs = mustRun(s, work);
        Run rd = mustRun(d, work);
        Run rq = mustRun(q, work);
        printf("peak RSS: seq %.2f MiB, seq -q %.2f MiB, da %.2f MiB; on %s: seq %.2f MiB,"
               " seq -q %.2f MiB, da %.2f MiB (at most 4 MiB, the same for both files)\n",
               peakKb(SEQ) / 1024.0, peakKb(QUIET) / 1024.0, peakKb(DA) / 1024.0, small.c_str(),
               rs.maxRssKb / 1024.0, rq.maxRssKb / 1024.0, rd.maxRssKb / 1024.0);
    }
    return 0;
}
