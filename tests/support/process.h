// Runs the built tool as a separate process, the way a user or a build
// script does, and captures what it printed.
#ifndef KESTROVETOOL_TESTS_SUPPORT_PROCESS_H
#define KESTROVETOOL_TESTS_SUPPORT_PROCESS_H

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

struct Outcome {
  int status = -1;          // exit status; -1 when the process did not exit normally
  bool signalled = false;   // killed by a signal
  int signal = 0;           // that signal
  bool timed_out = false;   // still running at the deadline, so killed
  double seconds = 0;       // wall-clock time of the run
  long peak_rss_kb = 0;     // the largest resident set of the run, in KiB
  std::string out;          // standard output, byte for byte
  std::string err;          // standard error, byte for byte
  // The measuring helper, kestrove_runstat, in between: whether it reported
  // the run, its own exit status (-1 when killed at the deadline) and what
  // it printed, which is nothing when all went well.
  bool measured = false;
  int helper_status = -1;
  std::string helper_err;
};

// How standard output of the run is connected.
enum class StdoutTo { kCapture, kFullDevice, kClosed };

// What a run gets besides its arguments, each a piece of shell script run
// in the tool's folder.
struct RunSetting {
  std::string before;  // run first, such as "ulimit -v 200000" or "cat out.fifo >/dev/null &"
  std::string input;   // its output is the tool's standard input, a pipe (else /dev/null)
  std::string wrapper; // a command that runs the tool, such as "env -i A=b"
};

// Runs the tool with `args`, its working folder `dir`. The tool is the one
// this test suite was built with, unless KESTROVETOOL_EXE names another;
// KESTROVETOOL_RUNNER, when set, is put before it (an emulator, say). A run
// still going after `timeout_seconds` is killed, so that a hang fails the
// test instead of blocking the suite.
Outcome RunTool(const std::filesystem::path& dir, const std::vector<std::string>& args,
                StdoutTo stdout_to = StdoutTo::kCapture, double timeout_seconds = 120,
                const RunSetting& setting = {});
// The same with `program`, another executable, in the tool's place.
Outcome RunProgram(const std::string& program, const std::filesystem::path& dir,
                   const std::vector<std::string>& args, StdoutTo stdout_to = StdoutTo::kCapture,
                   double timeout_seconds = 120, const RunSetting& setting = {});

// RunProgram, made once more under a runner when `never_ran` takes the
// outcome for the runner's failure to start the program at all.
Outcome RunProgramRetryingRunner(const std::string& program, const std::filesystem::path& dir,
                                 const std::vector<std::string>& args, StdoutTo stdout_to,
                                 double timeout_seconds, const RunSetting& setting,
                                 bool (*never_ran)(const Outcome&));

#ifndef _WIN32
// How the measuring helper's parent leaves SIGCHLD for it: as the test
// process has it, or ignored, as some shells and services leave it.
enum class HelperParent { kPlain, kIgnoresSigchld };

// Runs `command` (a program and its arguments) under the measuring helper,
// in a process group of its own that is killed whole if the run is still
// going after `timeout_seconds`. The helper's report and its messages are
// kept in files named `scratch` and a suffix, removed afterwards. The
// command's standard input and output are the test process's own; its
// standard error, unless it sends it elsewhere, goes into helper_err too.
Outcome RunMeasured(const std::vector<std::string>& command, const std::filesystem::path& scratch,
                    double timeout_seconds, HelperParent parent = HelperParent::kPlain);
#endif

#ifndef _WIN32
// Waits until a process other than this one has `file` open, as /proc
// shows; false when `give_up` is set first, or without /proc.
bool WaitUntilOpenElsewhere(const std::filesystem::path& file, const std::atomic<bool>& give_up);

// Opens the FIFO `fifo` for reading, without waiting for a writer (a tool
// waiting to open it for writing goes on), and returns what it reads there
// until `over` is set and nothing more waits.
std::string ReadFifoUntil(const std::filesystem::path& fifo, const std::atomic<bool>& over);
#endif

// True when the tool runs under a runner (an emulator), where some checks
// that need the host's devices do not apply.
bool RunsUnderRunner();

// True when the tool reaches the host's files and devices as they are: run
// directly, or under wine, which shows the host's root as drive Z: and hands
// on the host's file descriptors. Another runner may have a file system of
// its own.
bool ToolSeesHostFiles();

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

#endif  // KESTROVETOOL_TESTS_SUPPORT_PROCESS_H
