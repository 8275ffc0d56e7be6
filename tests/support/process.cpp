#include "support/process.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#ifndef _WIN32
#include <sys/wait.h>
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

Outcome RunTool(const std::filesystem::path& dir, const std::vector<std::string>& args, StdoutTo stdout_to) {
  // The captures live beside the folder, so that they never show among the
  // files the tool sees or makes.
  const std::filesystem::path out_path = dir.string() + ".stdout";
  const std::filesystem::path err_path = dir.string() + ".stderr";
  std::ostringstream command;
  command << "cd " << Quote(dir.string()) << " && ";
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
  int raw = std::system(command.str().c_str());
#ifdef _WIN32
  outcome.status = raw;
#else
  if (raw != -1 && WIFEXITED(raw)) {
    outcome.status = WEXITSTATUS(raw);
    // The shell reports a child killed by a signal as 128 + the signal.
    outcome.signalled = outcome.status > 128;
  } else {
    outcome.signalled = raw != -1 && WIFSIGNALED(raw);
  }
#endif
  outcome.out = ReadFileBytes(out_path);
  outcome.err = ReadFileBytes(err_path);
  std::error_code ignored;
  std::filesystem::remove(out_path, ignored);
  std::filesystem::remove(err_path, ignored);
  return outcome;
}
