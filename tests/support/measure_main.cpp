// Runs a command as its own child and reports that child's peak resident
// memory. A process made by fork() starts with its parent's pages and keeps
// that high-water mark through exec, so a test process holding large maps
// cannot measure the tool directly; this small process in between can.
//
// usage: kestrove_measure REPORT_FILE PROGRAM [ARGUMENT...]
// Writes the peak in KiB to REPORT_FILE, then ends as the command did: with
// its exit status, or killed by the same signal.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kestrove_measure REPORT_FILE PROGRAM [ARGUMENT...]\n");
    return 127;
  }
  pid_t child = fork();
  if (child < 0) return 127;
  if (child == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  while (wait4(child, &status, 0, &usage) < 0) {
  }
  if (std::FILE* report = std::fopen(argv[1], "w")) {
    std::fprintf(report, "%ld\n", usage.ru_maxrss);
    std::fclose(report);
  }
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    kill(getpid(), WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}
