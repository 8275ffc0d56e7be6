#include "check/check_run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "check/map_check.h"
#include "driver/file_source.h"
#include "driver/platform.h"

#ifndef KESTROVECHECK_VERSION
#define KESTROVECHECK_VERSION "1.0"
#endif

namespace {

constexpr std::string_view kUsage =
    "usage: kestrovecheck [--all] [--records] [--unmarked] MAP...\n"
    "Tells, by file and line, what KestroveTool's rules do to each MAP (\"-\" reads\n"
    "standard input), as NAME:LINE: warning: TEXT [TAG]: by default, the places\n"
    "that change the Kestrove file or explain a missing record.\n"
    "\n"
    "  --all       every place of every kind, not only the first 10 of each\n"
    "  --records   a note for each record the conversion writes\n"
    "  --unmarked  the places of entities that write nothing too\n"
    "  -h, --help  this help\n"
    "  --version   the version\n"
    "  --          the arguments after it are maps\n"
    "\n"
    "Exit status: 0 no warning, 1 warnings, 2 a map could not be read or has an error.\n";

void Say(OutStream& stream, std::string_view text) { stream.WriteRaw(text.data(), text.size()); }

int Finish(OutStream& out, OutStream& err, int status) {
  if (!out.Flush()) {
    Say(err, "kestrovecheck: unable to write standard output\n");
    status = 2;
  }
  err.Flush();
  return status;
}

int WrongUse(OutStream& out, OutStream& err, std::string_view why) {
  Say(err, "kestrovecheck: ");
  Say(err, why);
  Say(err, "\nTry 'kestrovecheck --help' for more information.\n");
  return Finish(out, err, 2);
}

// Checks the map named `name` ("-": `input`), and returns its status.
CheckStatus CheckOne(const std::string& name, const CheckOptions& options, OutStream& out, OutStream& err,
                     std::FILE* input) {
  FilePtr opened;
  std::FILE* file = input;
  if (name != "-") {
    errno = 0;
    if (IsFolder(name.c_str())) {
      errno = EISDIR;
    } else {
      opened.reset(std::fopen(name.c_str(), "rb"));
    }
    if (!opened) {
      const int reason = errno;
      Say(err, "kestrovecheck: ");
      Say(err, name);
      Say(err, ": ");
      Say(err, reason != 0 ? std::strerror(reason) : "cannot be opened");
      Say(err, "\n");
      return CheckStatus::kFailed;
    }
    file = opened.get();
  }
  std::unique_ptr<MapSource> source = MapSourceFor(file, options.make_scratch);
  return CheckMap(name, *source, options, out, err);
}

}  // namespace

int RunCheck(int argc, const char* const* argv, OutStream& out, OutStream& err, std::FILE* input,
             ScratchMaker make_scratch) {
  CheckOptions options;
  options.make_scratch = make_scratch;
  std::vector<std::string> maps;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (options_end || argument == "-" || argument.empty() || argument[0] != '-') {
      maps.emplace_back(argument);
    } else if (argument == "--") {
      options_end = true;
    } else if (argument == "-h" || argument == "--help") {
      Say(out, kUsage);
      return Finish(out, err, 0);
    } else if (argument == "--version") {
      Say(out, "kestrovecheck " KESTROVECHECK_VERSION "\n");
      return Finish(out, err, 0);
    } else if (argument == "--all") {
      options.all = true;
    } else if (argument == "--records") {
      options.records = true;
    } else if (argument == "--unmarked") {
      options.unmarked = true;
    } else {
      return WrongUse(out, err, "unknown option '" + std::string(argument) + "'");
    }
  }
  if (maps.empty()) return WrongUse(out, err, "no map given");
  int status = 0;
  for (const std::string& name : maps) {
    status = std::max(status, static_cast<int>(CheckOne(name, options, out, err, input)));
    // Each map's lines are out before the next map is read.
    out.Flush();
    err.Flush();
  }
  return Finish(out, err, status);
}
