#include "support/process.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#ifndef _WIN32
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

#ifndef _WIN32
// Runs `command` through the shell, which execs the tool in its own place,
// under the measuring helper (see measure_main.cpp), in a process group of
// its own so that a run past its deadline can be killed whole.
void RunShell(const std::string& command, const std::string& report, double timeout_seconds,
              Outcome& outcome) {
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::duration<double>(timeout_seconds);
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    execl(KESTROVETOOL_MEASURE_EXE, "kestrove_measure", report.c_str(), "/bin/sh", "-c", command.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child < 0) return;
  setpgid(child, child);
  int raw = 0;
  for (;;) {
    pid_t done = waitpid(child, &raw, WNOHANG);
    if (done == child) break;
    if (done < 0) return;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(-child, SIGKILL);
      waitpid(child, &raw, 0);
      outcome.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (WIFEXITED(raw)) {
    outcome.status = WEXITSTATUS(raw);
  } else {
    outcome.signalled = WIFSIGNALED(raw);
  }
  outcome.peak_rss_kb = std::atol(ReadFileBytes(report).c_str());
}
#endif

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

Outcome RunTool(const std::filesystem::path& dir, const std::vector<std::string>& args, StdoutTo stdout_to,
                double timeout_seconds) {
  // The captures live beside the folder, so that they never show among the
  // files the tool sees or makes.
  const std::filesystem::path out_path = dir.string() + ".stdout";
  const std::filesystem::path err_path = dir.string() + ".stderr";
  std::ostringstream command;
  command << "cd " << Quote(dir.string()) << " && exec ";
  if (RunsUnderRunner()) command << std::getenv("KESTROVETOOL_RUNNER") << " ";
  command << Quote(ToolPath());
  for (const std::string& arg : args) command << " " << Quote(arg);
  command << " </dev/null 2>" << Quote(err_path.string());
  switch (stdout_to) {
    case StdoutTo::kCapture:
      command << " >" << Quote(out_path.string());
      break;
    case StdoutTo::kFullDevice:
      command << " >/dev/full";
      break;
    case StdoutTo::kClosed:
      command << " >&-";
      break;
  }
  Outcome outcome;
#ifdef _WIN32
  (void)timeout_seconds;
  outcome.status = std::system(command.str().c_str());
#else
  const std::filesystem::path report_path = dir.string() + ".rss";
  RunShell(command.str(), report_path.string(), timeout_seconds, outcome);
  std::error_code not_there;
  std::filesystem::remove(report_path, not_there);
#endif
  outcome.out = ReadFileBytes(out_path);
  outcome.err = ReadFileBytes(err_path);
  std::error_code ignored;
  std::filesystem::remove(out_path, ignored);
  std::filesystem::remove(err_path, ignored);
  return outcome;
}
