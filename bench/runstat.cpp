// Runs one command and records its wall time and peak resident memory, for bench/run
// and for every run of the end-to-end tests (tests/support/process.cpp). Our own small
// wrapper rather than GNU time: it measures the tool and `wc -l` the same way, needs
// nothing installed, and can stop a run that takes far too long.
//
// usage: kestrove_runstat [--timeout SECONDS] STATFILE COMMAND [ARG...]
// STATFILE receives one line: "WALL_SECONDS PEAK_RSS_KIB exit CODE" (or "signal N", "timeout").
// Exit status: 0 when STATFILE holds the command's outcome, whatever that was; 125 when
// the command was not started (usage, STATFILE, spawn); 123 when it was, but its end
// could not be waited for or STATFILE not written. Failures are told on standard error.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

volatile pid_t g_child = 0;
volatile std::sig_atomic_t g_timedOut = 0;

extern "C" void OnAlarm(int)
{
    g_timedOut = 1;
    if (g_child > 0)
        kill(g_child, SIGKILL);
}

double Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

constexpr int kNotStarted = 125;
constexpr int kNotMeasured = 123;

int Usage()
{
    std::fputs("usage: kestrove_runstat [--timeout SECONDS] STATFILE COMMAND [ARG...]\n", stderr);
    return kNotStarted;
}

}  // namespace

int main(int argc, char** argv)
{
    int i = 1;
    unsigned timeout = 0;
    if (i < argc && !std::strcmp(argv[i], "--timeout")) {
        if (i + 1 >= argc)
            return Usage();
        char* end = nullptr;
        unsigned long t = std::strtoul(argv[i + 1], &end, 10);
        if (end == argv[i + 1] || *end != '\0' || t == 0 || t > 86400)
            return Usage();
        timeout = static_cast<unsigned>(t);
        i += 2;
    }
    if (argc - i < 2)
        return Usage();
    const char* statName = argv[i];
    char** command = argv + i + 1;

    std::FILE* stat = std::fopen(statName, "w");
    if (!stat) {
        std::fprintf(stderr, "kestrove_runstat: cannot create %s\n", statName);
        return kNotStarted;
    }
    fcntl(fileno(stat), F_SETFD, FD_CLOEXEC);  // the command has no use for it

    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnAlarm;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);  // no SA_RESTART: wait4 must wake up
    // Under a parent that ignores SIGCHLD the system would reap the child unasked,
    // and wait4 would fail; the command, which inherits the setting, gets the default too.
    sa.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &sa, nullptr);

    double start = Now();
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, command[0], nullptr, nullptr, command, environ);
    if (rc != 0) {
        std::fprintf(stderr, "kestrove_runstat: cannot run %s: %s\n", command[0], std::strerror(rc));
        std::fclose(stat);
        return kNotStarted;
    }
    g_child = pid;
    if (timeout)
        alarm(timeout);

    int status = 0;
    rusage usage;
    std::memset(&usage, 0, sizeof usage);
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::fprintf(stderr, "kestrove_runstat: cannot wait for %s: %s\n", command[0], std::strerror(errno));
            std::fclose(stat);
            return kNotMeasured;
        }
    }
    double wall = Now() - start;
    alarm(0);

    long rssKib = static_cast<long>(usage.ru_maxrss);
#if defined(__APPLE__)
    rssKib /= 1024;  // bytes there, KiB on Linux and the BSDs
#endif
    if (g_timedOut)
        std::fprintf(stat, "%.6f %ld timeout %u\n", wall, rssKib, timeout);
    else if (WIFSIGNALED(status))
        std::fprintf(stat, "%.6f %ld signal %d\n", wall, rssKib, WTERMSIG(status));
    else
        std::fprintf(stat, "%.6f %ld exit %d\n", wall, rssKib, WEXITSTATUS(status));
    if (std::fclose(stat) != 0) {
        std::fprintf(stderr, "kestrove_runstat: cannot write %s\n", statName);
        return kNotMeasured;
    }
    return 0;
}
