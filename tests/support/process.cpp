#include "support/process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

std::string Quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string ToolPath() {
  const char* chosen = std::getenv("KESTROVETOOL_EXE");
  return chosen != nullptr && *chosen != '\0' ? chosen : KESTROVETOOL_BUILT_EXE;
}

}  // namespace

bool RunsUnderRunner() {
  const char* runner = std::getenv("KESTROVETOOL_RUNNER");
  return runner != nullptr && *runner != '\0';
}

bool ToolSeesHostFiles() {
  if (!RunsUnderRunner()) return true;
  std::string runner = std::getenv("KESTROVETOOL_RUNNER");
  runner = runner.substr(0, runner.find(' '));
  std::string::size_type slash = runner.rfind('/');
  if (slash != std::string::npos) runner.erase(0, slash + 1);
  return runner.compare(0, 4, "wine") == 0;
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

#ifndef _WIN32
// The test process does not measure the tool itself: a process made by
// fork() starts with its parent's pages and keeps that high-water mark
// through exec, so a test process holding large maps would see its own
// size. The helper in between (bench/runstat.cpp) is small, and reports the
// peak of its child alone.
Outcome RunMeasured(const std::vector<std::string>& command, const std::filesystem::path& scratch,
                    double timeout_seconds, HelperParent parent) {
  const std::string report = scratch.string() + ".stat";
  const std::string messages = scratch.string() + ".helper-err";
  // Built before fork(), so that the child only has to exec.
  std::vector<char*> argv = {const_cast<char*>("kestrove_runstat"), const_cast<char*>(report.c_str())};
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  Outcome outcome;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::duration<double>(timeout_seconds);
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    if (parent == HelperParent::kIgnoresSigchld) signal(SIGCHLD, SIG_IGN);
    int err = open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) {
      dup2(err, 2);
      close(err);
    }
    execv(KESTROVETOOL_RUNSTAT_EXE, argv.data());
    static const char kNoHelper[] = "cannot run " KESTROVETOOL_RUNSTAT_EXE "\n";
    ssize_t ignored = write(2, kNoHelper, sizeof kNoHelper - 1);
    (void)ignored;
    _exit(127);
  }
  std::error_code not_there;
  auto forget = [&] {
    std::filesystem::remove(report, not_there);
    std::filesystem::remove(messages, not_there);
  };
  if (child < 0) {
    outcome.helper_err = std::string("cannot fork: ") + std::strerror(errno);
    return outcome;
  }
  setpgid(child, child);
  int raw = 0;
  for (;;) {
    pid_t done = waitpid(child, &raw, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) {
      outcome.helper_err = std::string("cannot wait for kestrove_runstat: ") + std::strerror(errno);
      kill(-child, SIGKILL);
      forget();
      return outcome;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      // The helper, the shell and whatever they started: the whole group.
      kill(-child, SIGKILL);
      while (waitpid(child, &raw, 0) < 0 && errno == EINTR) {
      }
      outcome.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (WIFEXITED(raw)) outcome.helper_status = WEXITSTATUS(raw);
  // "WALL_SECONDS PEAK_RSS_KIB exit CODE" or "... signal N".
  std::istringstream line(ReadFileBytes(report));
  double wall = 0;
  long peak_kib = 0;
  std::string kind;
  int code = 0;
  if (!outcome.timed_out && outcome.helper_status == 0 && line >> wall >> peak_kib >> kind >> code &&
      (kind == "exit" || kind == "signal")) {
    outcome.measured = true;
    outcome.seconds = wall;
    outcome.peak_rss_kb = peak_kib;
    if (kind == "exit") {
      outcome.status = code;
    } else {
      outcome.signalled = true;
      outcome.signal = code;
    }
  }
  outcome.helper_err = ReadFileBytes(messages);
  forget();
  return outcome;
}
#endif

#ifndef _WIN32
namespace {

// Reads `fd` into `out` until the end of the pipe, or until `ended` is set
// and nothing more is waiting: a write end may stay open elsewhere, so the
// end alone might never come.
void ReadUntilEnded(int fd, const std::atomic<bool>& ended, std::string& out) {
  std::vector<char> buffer(std::size_t{1} << 16);
  for (;;) {
    // Taken before the wait, so that what the run wrote before its end is
    // all read.
    const bool over = ended.load();
    pollfd ready = {fd, POLLIN, 0};
    const int events = poll(&ready, 1, over ? 0 : 20);
    if (events < 0 && errno == EINTR) continue;
    if (events <= 0) {
      if (over || events < 0) return;
      continue;
    }
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    out.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

}  // namespace

bool WaitUntilOpenElsewhere(const std::filesystem::path& file, const std::atomic<bool>& give_up) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path target = fs::canonical(file, error);
  if (error || !fs::is_directory("/proc/self/fd", error)) return false;
  const std::string self = std::to_string(getpid());
  while (!give_up.load()) {
    // Processes come and go meanwhile: whatever cannot be read is passed over.
    for (fs::directory_iterator process("/proc", error), end; !error && process != end; process.increment(error)) {
      const std::string name = process->path().filename().string();
      if (name == self || name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code gone;
      for (fs::directory_iterator fd(process->path() / "fd", gone); !gone && fd != end; fd.increment(gone)) {
        std::error_code unreadable;
        if (fs::read_symlink(fd->path(), unreadable) == target) return true;
      }
    }
    error.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

std::string ReadFifoUntil(const std::filesystem::path& fifo, const std::atomic<bool>& over) {
  std::string read_there;
  const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << "cannot open " << fifo.string() << ": " << std::strerror(errno);
    return read_there;
  }
  ReadUntilEnded(fd, over, read_there);
  close(fd);
  return read_there;
}
#endif

Outcome RunProgram(const std::string& program, const std::filesystem::path& dir,
                   const std::vector<std::string>& args, StdoutTo stdout_to, double timeout_seconds,
                   const RunSetting& setting) {
  // The captures live beside the folder, so that they never show among the
  // files the tool sees or makes.
  const std::filesystem::path out_path = dir.string() + ".stdout";
  const std::filesystem::path err_path = dir.string() + ".stderr";
  const std::filesystem::path in_path = dir.string() + ".stdin";
  std::ostringstream command;
  command << "cd " << Quote(dir.string()) << " || exit 125\n";
  if (!setting.before.empty()) command << setting.before << "\n";
  // The input's commands write into a FIFO, in the background, rather than
  // into a pipeline, which the shell would wait for to its end: so the
  // shell execs the tool itself, which is measured alone, and the run ends
  // when the tool does, however long its input goes on.
  if (!setting.input.empty()) {
    command << "mkfifo " << Quote(in_path.string()) << " || exit 125\n{ " << setting.input << "\n} >"
            << Quote(in_path.string()) << " &\n";
  }
  command << "exec ";
  if (!setting.wrapper.empty()) command << setting.wrapper << " ";
  if (RunsUnderRunner()) command << std::getenv("KESTROVETOOL_RUNNER") << " ";
  command << Quote(program);
  for (const std::string& arg : args) command << " " << Quote(arg);
  command << " <" << Quote(setting.input.empty() ? "/dev/null" : in_path.string());
  command << " 2>" << Quote(err_path.string());
  if (stdout_to == StdoutTo::kCapture) {
    command << " >" << Quote(out_path.string());
  } else if (stdout_to == StdoutTo::kFullDevice) {
    command << " >/dev/full";
  } else {
    command << " >&-";
  }
  Outcome outcome;
#ifdef _WIN32
  (void)timeout_seconds;
  outcome.status = std::system(command.str().c_str());
#else
  // The shell execs the tool in its own place, so the helper measures the tool.
  outcome = RunMeasured({"/bin/sh", "-c", command.str()}, dir, timeout_seconds);
  if (!outcome.timed_out) {
    EXPECT_TRUE(outcome.measured) << "kestrove_runstat did not report the run (exit status "
                                  << outcome.helper_status << ")";
  }
  EXPECT_EQ(outcome.helper_err, "") << "printed by kestrove_runstat or by the shell around the tool";
#endif
  outcome.out = ReadFileBytes(out_path);
  outcome.err = ReadFileBytes(err_path);
  std::error_code ignored;
  std::filesystem::remove(out_path, ignored);
  std::filesystem::remove(err_path, ignored);
  std::filesystem::remove(in_path, ignored);
  return outcome;
}

Outcome RunProgramRetryingRunner(const std::string& program, const std::filesystem::path& dir,
                                 const std::vector<std::string>& args, StdoutTo stdout_to,
                                 double timeout_seconds, const RunSetting& setting,
                                 bool (*never_ran)(const Outcome&)) {
  Outcome outcome = RunProgram(program, dir, args, stdout_to, timeout_seconds, setting);
  // Under a runner on a fresh machine, a run has once in many thousand
  // ended at once, with status 1 and nothing printed: the runner's own
  // failure. Say so in the log and make the run once more. The programs are
  // deterministic, so a fault of their own fails the second run too. A run
  // fed through a FIFO is not repeated, since its input is gone.
  if (RunsUnderRunner() && stdout_to == StdoutTo::kCapture && !outcome.timed_out && setting.input.empty() &&
      never_ran(outcome)) {
    std::string err = outcome.err;
    while (!err.empty() && (err.back() == '\n' || err.back() == '\r')) err.pop_back();
    std::cerr << "[ RUNNER   ] " << program << " printed nothing (status " << outcome.status
              << ", standard error \"" << err << "\"); running it again" << std::endl;
    outcome = RunProgram(program, dir, args, stdout_to, timeout_seconds, setting);
  }
  return outcome;
}

Outcome RunTool(const std::filesystem::path& dir, const std::vector<std::string>& args, StdoutTo stdout_to,
                double timeout_seconds, const RunSetting& setting) {
  // The tool prints its banner first, whatever happens next.
  return RunProgramRetryingRunner(ToolPath(), dir, args, stdout_to, timeout_seconds, setting,
                                  [](const Outcome& outcome) { return outcome.out.empty(); });
}
