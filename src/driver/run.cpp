#include "driver/run.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "driver/file_source.h"
#include "driver/platform.h"
#include "maptree/map_text_reader.h"
#include "maptree/map_warnings.h"
#include "rules/entity_writer.h"

const char kBanner[] =
    "<!-- KestroveTool Version 1.0 - Quake 2 map entities to Kestrove      -->\n"
    "<!-- Copyright (c) 2026 KestroveTool developers - MIT License         -->\n"
    "\n";

const char kHelp[] =
    "Extract entities from a Quake2 map file\n"
    "The Kestrove file can be used with VORN or TAZ version 0.3a.\n"
    "Only entities with an \"kestrove\" field are stored, even if this field is empty.\n"
    "\n"
    "usage : KESTROVETOOL map_filename [output_filename]\n\n";

namespace {

// Closes a map or an output file; standard input stays open.
struct CloseFile {
  void operator()(std::FILE* file) const {
    if (file != stdin) std::fclose(file);
  }
};
using FilePtr = std::unique_ptr<std::FILE, CloseFile>;

bool IsHelpRequest(const char* argument) {
  if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) return true;
  if (argument[0] != '/' || argument[1] == '\0' || argument[2] != '\0') return false;
  return argument[1] == 'h' || argument[1] == 'H' || argument[1] == '?';
}

// "-" stands for standard input as the map, for standard output as the output.
bool IsStandardStream(const char* name) { return std::strcmp(name, "-") == 0; }

// True when `name` ends in ".map", in any letter case.
bool HasMapSuffix(const char* name) {
  const std::size_t length = std::strlen(name);
  if (length < 4) return false;
  const char* suffix = name + length - 4;
  return suffix[0] == '.' && std::tolower(static_cast<unsigned char>(suffix[1])) == 'm' &&
         std::tolower(static_cast<unsigned char>(suffix[2])) == 'a' &&
         std::tolower(static_cast<unsigned char>(suffix[3])) == 'p';
}

// True when `name` names the regular file that `stream` reads: standard
// input redirected from the very file named as the output, say.
bool NamesFileOf(std::FILE* stream, const char* name) {
  FileIdentity read;
  // Only a regular file is opened to be looked at: opening a FIFO would wait.
  if (!IdentityOf(stream, &read) || !IsRegularFile(name)) return false;
  FilePtr named(std::fopen(name, "rb"));
  FileIdentity other;
  return named && IdentityOf(named.get(), &other) && other.device == read.device && other.file == read.file;
}

// The system's words for error number `error`.
const char* SystemReason(int error) { return error != 0 ? std::strerror(error) : "the system gave no reason"; }

// Says why NAME failed, on standard error, after what standard output holds
// so far, so that on a terminal the reason follows its message.
void WriteReason(OutStream& out, OutStream& err, const char* name, const char* reason) {
  out.Flush();
  err << "kestrovetool: " << name << ": " << reason << "\n";
  err.Flush();
}

// Writes "NAME:LINE: warning: TEXT" on `err` for each kind of warning the
// conversion of the map `name` noted, with the line of its first place and
// how many places there are.
void ReportWarnings(MapSource& source, const char* name, OutStream& out, OutStream& err) {
  std::vector<MapWarning> kinds;
  std::vector<std::uint64_t> offsets;
  for (std::size_t kind = 0; kind < kMapWarningKinds; ++kind) {
    const WarningTally& tally = g_mapWarnings[static_cast<MapWarning>(kind)];
    if (tally.count == 0) continue;
    kinds.push_back(static_cast<MapWarning>(kind));
    offsets.push_back(tally.first);
  }
  if (kinds.empty()) return;
  const std::vector<std::uint64_t> lines = LinesOfOffsets(source, offsets);
  // By line, as a mapper reads the map; kinds on one line in their own order.
  std::vector<std::size_t> order(kinds.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lines[a] < lines[b]; });
  out.Flush();
  for (const std::size_t i : order) {
    err << name << ":";
    if (lines[i] != 0) {
      err.WriteInt(static_cast<std::int64_t>(lines[i]));
      err << ":";
    }
    err << " warning: " << WarningText(kinds[i]);
    // One unclosed block is all there can be: the top-level one.
    if (kinds[i] != MapWarning::kUnclosedBlock) {
      const std::uint64_t count = g_mapWarnings[kinds[i]].count;
      err << " (";
      err.WriteInt(static_cast<std::int64_t>(count));
      err << (count == 1 ? " line)" : " lines)");
    }
    err << "\n";
  }
  err.Flush();
}

int FinishConsole(OutStream& out, OutStream& err, int status) {
  if (!out.Flush()) {
    err << "kestrovetool: unable to write standard output\n";
    err.Flush();
    return 1;
  }
  return status;
}

}  // namespace

void WriteKestroveFile(MapNode* root) {
  root->SortLines();
  *g_output << "<entity_add>\n";
  root->WriteEntities();
  *g_output << "</entity_add>\n";
}

void ConvertWholeMap(const char* data, std::size_t size) {
  ReadMapText(data, size);
  WriteKestroveFile(g_root);
}

bool ConvertBlockByBlock(MapSource& source, std::size_t window, std::size_t chunk) {
  try {
    BlockIndex index;
    if (!index.Read(source, chunk)) return false;
    source.CheckUnchanged();
    BlockLoader loader(index, source, window);
    // The root holds its own lines alone: its blocks stay in the map.
    g_root->SortLines();
    *g_output << "<entity_add>\n";
    WriteEntitiesByBlock(g_root, index, loader);
    *g_output << "</entity_add>\n";
    // Changed while the walk read it, the map may have given other bytes.
    source.CheckUnchanged();
  } catch (const MapChanged&) {
    return false;
  } catch (const char*) {
    if (g_failureLine == 0 && g_failureOffset != kNoOffset) g_failureLine = LineOfOffset(source, g_failureOffset);
    throw;
  }
  return true;
}

int Run(int argc, const char* const* argv, OutStream& out, OutStream& err) {
  out << kBanner;
  if (argc < 2 || (argc == 2 && IsHelpRequest(argv[1]))) {
    out << kHelp;
    return FinishConsole(out, err, 0);
  }
  // The banner names the version.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return FinishConsole(out, err, 0);
  if (argc > 3) {
    err << "kestrovetool: warning: ";
    err.WriteInt(argc - 3);
    err << (argc == 4 ? " argument after the output name is ignored\n" : " arguments after the output name are ignored\n");
    err.Flush();
  }

  ResetMapTree();
  ResetWriter(out);
  MapNode* root = new MapNode;
  int status = 0;

  const char* map_name = argv[1];
  const bool map_is_stdin = IsStandardStream(map_name);
  int open_error = 0;
  FilePtr map_file;
  if (map_is_stdin) {
    map_file.reset(stdin);
  } else if (IsFolder(map_name)) {
    open_error = EISDIR;
  } else {
    errno = 0;
    map_file.reset(std::fopen(map_name, "rb"));
    open_error = errno;
  }

  const char* out_name = argc >= 3 && !IsStandardStream(argv[2]) ? argv[2] : nullptr;
  FilePtr out_file;
  std::optional<OutStream> file_stream;
  // The records go back to standard output before the file's stream goes,
  // however the run ends, so that g_output never names a stream that is gone.
  struct OutputBack {
    OutStream& console;
    ~OutputBack() { MapNode::SetOutput(&console); }
  } output_back{out};
  if (out_name != nullptr) {
    // Opening for writing empties the file: never do that to the map
    // itself, nor to any other map.
    const char* refusal = nullptr;
    int create_error = 0;
    if (map_is_stdin ? NamesFileOf(stdin, out_name) : IsSameFile(map_name, out_name)) {
      refusal = "is the map being converted, and is left as it is";
    } else if (HasMapSuffix(out_name) && Exists(out_name)) {
      refusal = "is a map, and is left as it is";
    } else {
      errno = 0;
      out_file.reset(std::fopen(out_name, "wb"));
      create_error = errno;
    }
    if (out_file) {
      // The stream buffers on its own; with nothing held in the C stream
      // too, a failed run can empty the file and leave nothing to follow.
      std::setvbuf(out_file.get(), nullptr, _IONBF, 0);
      file_stream.emplace(out_file.get());
      root->SetOutput(&*file_stream);
    } else {
      out << "unable to create " << out_name << " file\n";
      WriteReason(out, err, out_name, refusal != nullptr ? refusal : SystemReason(create_error));
      status = 1;
    }
  }
  // A run that does not convert the map leaves an output file it created
  // empty, whatever the walk had written into it. The file is emptied
  // through the handle that is open: opened by name again, a FIFO whose
  // reader has gone would hold the run for ever.
  int write_error = 0;
  bool emptied = true;
  auto empty_output = [&]() {
    if (!out_file) return;
    file_stream->Discard();
    errno = 0;
    emptied = EmptyOpenFile(out_file.get());
    if (!emptied && write_error == 0) write_error = errno;
  };

  if (map_file) {
    std::unique_ptr<MapSource> source;
    bool complete = false;
    try {
      source = MapSourceFor(map_file.get());
      complete = ConvertBlockByBlock(*source);
    } catch (...) {
      empty_output();
      throw;
    }
    if (complete) {
      ReportWarnings(*source, map_name, out, err);
    } else {
      empty_output();
      // Nothing of this map counts as converted.
      g_entityCount = 0;
      out << "unable to read " << map_name << " file\n";
      WriteReason(out, err, map_name,
                  source->Failed() ? SystemReason(source->ReadError()) : "changed while it was being read");
      status = 1;
    }
    source.reset();
    map_file.reset();
  } else {
    out << "unable to open " << map_name << " file\n";
    WriteReason(out, err, map_name, SystemReason(open_error));
    status = 1;
  }

  if (file_stream) {
    bool written = file_stream->Flush();
    if (!written) {
      if (write_error == 0) write_error = file_stream->Error();
      // A Kestrove file cut short would be read as a whole one.
      empty_output();
    }
    root->SetOutput(&out);
    file_stream.reset();
    errno = 0;
    if (std::fclose(out_file.release()) != 0) {
      if (written && write_error == 0) write_error = errno;
      written = false;
    }
    if (!(written && emptied)) {
      out << "unable to write " << out_name << " file\n";
      WriteReason(out, err, out_name, SystemReason(write_error));
      status = 1;
    }
  }

  out << "Kestrove : ";
  out.WriteInt(g_entityCount);
  out << " entities\n";
  return FinishConsole(out, err, status);
}

void ReportFailure(const char* map_name, OutStream& out, OutStream& err) {
  out.Flush();
  err << map_name << ":";
  if (g_failureLine != 0) {
    err.WriteInt(static_cast<std::int64_t>(g_failureLine));
    err << ":";
  }
  err << " " << g_failure << "\n";
  err.Flush();
}
