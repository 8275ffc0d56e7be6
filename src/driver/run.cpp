#include "driver/run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <system_error>

#include "driver/platform.h"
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

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, CloseFile>;

struct FreeMemory {
  void operator()(char* memory) const { std::free(memory); }
};

// A whole map file in memory, with one spare byte after its end.
struct MapBuffer {
  std::unique_ptr<char, FreeMemory> data;
  std::size_t size = 0;
};

// The tree points into the run's map buffer, so it goes when the run does.
struct TreeReset {
  ~TreeReset() { ResetMapTree(); }
};

bool IsHelpRequest(const char* argument) {
  if (argument[0] != '/' || argument[1] == '\0' || argument[2] != '\0') return false;
  return argument[1] == 'h' || argument[1] == 'H' || argument[1] == '?';
}

void Grow(MapBuffer& buffer, std::size_t& capacity, std::size_t wanted) {
  void* larger = std::realloc(buffer.data.get(), wanted);
  if (larger == nullptr) throw std::bad_alloc();
  buffer.data.release();
  buffer.data.reset(static_cast<char*>(larger));
  capacity = wanted;
}

// Reads all of `file` in one go when its size is known, in growing blocks
// when it is not (a pipe). False when the system reports a read error.
bool ReadWholeFile(std::FILE* file, const char* name, MapBuffer& buffer) {
  std::error_code error;
  std::uintmax_t expected = std::filesystem::file_size(name, error);
  std::size_t capacity = 0;
  std::size_t wanted = (error || expected >= SIZE_MAX / 2) ? std::size_t{1} << 16 : static_cast<std::size_t>(expected) + 1;
  Grow(buffer, capacity, wanted);
  for (;;) {
    // Keep the last byte free for the terminating NUL.
    std::size_t room = capacity - 1 - buffer.size;
    if (room == 0) {
      int extra = std::fgetc(file);
      if (extra == EOF) break;
      Grow(buffer, capacity, capacity * 2);
      buffer.data.get()[buffer.size++] = static_cast<char>(extra);
      continue;
    }
    std::size_t got = std::fread(buffer.data.get() + buffer.size, 1, room, file);
    buffer.size += got;
    if (got < room) break;
  }
  return std::ferror(file) == 0;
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

void ConvertMap(MapNode* root, char* data, std::size_t size) {
  ReadMapText(data, size);
  root->SortLines();
  *g_output << "<entity_add>\n";
  root->WriteEntities();
  *g_output << "</entity_add>\n";
}

int Run(int argc, const char* const* argv, OutStream& out, OutStream& err) {
  out << kBanner;
  if (argc < 2 || (argc == 2 && IsHelpRequest(argv[1]))) {
    out << kHelp;
    return FinishConsole(out, err, 0);
  }

  ResetMapTree();
  ResetWriter(out);
  TreeReset tree_reset;
  MapNode* root = new MapNode;
  int status = 0;

  const char* map_name = argv[1];
  FilePtr map_file(IsFolder(map_name) ? nullptr : std::fopen(map_name, "rb"));

  const char* out_name = argc >= 3 ? argv[2] : nullptr;
  FilePtr out_file;
  std::optional<OutStream> file_stream;
  if (out_name != nullptr) {
    // Opening for writing empties the file: never do that to the map itself.
    if (!IsSameFile(map_name, out_name)) out_file.reset(std::fopen(out_name, "wb"));
    if (out_file) {
      file_stream.emplace(out_file.get());
      root->SetOutput(&*file_stream);
    } else {
      out << "unable to create " << out_name << " file\n";
      status = 1;
    }
  }

  if (map_file) {
    MapBuffer buffer;
    bool complete = ReadWholeFile(map_file.get(), map_name, buffer);
    map_file.reset();
    if (complete) {
      ConvertMap(root, buffer.data.get(), buffer.size);
    } else {
      out << "unable to read " << map_name << " file\n";
      status = 1;
    }
  } else {
    out << "unable to open " << map_name << " file\n";
    status = 1;
  }

  if (out_file) {
    bool written = file_stream->Flush();
    file_stream.reset();
    written = std::fclose(out_file.release()) == 0 && written;
    if (!written) {
      out << "unable to write " << out_name << " file\n";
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
  if (g_lineNumber != 0) {
    err.WriteInt(static_cast<std::int64_t>(g_lineNumber));
    err << ":";
  }
  err << " " << g_failure << "\n";
  err.Flush();
}
