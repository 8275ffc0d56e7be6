#include "driver/run.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "driver/convert.h"
#include "driver/file_source.h"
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

bool IsHelpRequest(const char* argument) {
  if (argument[0] != '/' || argument[1] == '\0' || argument[2] != '\0') return false;
  return argument[1] == 'h' || argument[1] == 'H' || argument[1] == '?';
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

void ReportFailure(const char* map_name, const char* why, std::uint64_t line, OutStream& out, OutStream& err) {
  out.Flush();
  err << map_name << ":";
  if (line != 0) {
    err.WriteInt(static_cast<std::int64_t>(line));
    err << ":";
  }
  err << " " << why << "\n";
  err.Flush();
}

int Run(int argc, const char* const* argv, OutStream& out, OutStream& err, ScratchMaker make_scratch) {
  out << kBanner;
  if (argc < 2 || (argc == 2 && IsHelpRequest(argv[1]))) {
    out << kHelp;
    return FinishConsole(out, err, 0);
  }

  ResetMapTree();
  ResetWriter(out);
  new MapNode;
  int status = 0;

  const char* map_name = argv[1];
  FilePtr map_file(IsFolder(map_name) ? nullptr : std::fopen(map_name, "rb"));
  // The map's identity is taken now, as it was opened: whatever happens to
  // it from here on, opening the output included, is a change.
  std::unique_ptr<MapSource> source = map_file ? MapSourceFor(map_file.get(), make_scratch) : nullptr;

  const char* out_name = argc >= 3 ? argv[2] : nullptr;
  FilePtr out_file;
  std::optional<OutStream> file_stream;
  // The records go back to standard output before the file's stream goes,
  // however the run ends, so that g_output never names a stream that is gone.
  struct OutputBack {
    OutStream& console;
    ~OutputBack() { MapNode::SetOutput(&console); }
  } output_back{out};
  if (out_name != nullptr) {
    // Never empty the map itself, nor any other map (`kestrovetool *.map`
    // names one): OpenOutput empties the file only once it knows that.
    bool refused = false;
    out_file.reset(OpenOutput(out_name, map_file.get(), &refused));
    if (out_file) {
      // The stream buffers on its own; with nothing held in the C stream
      // too, a failed run can empty the file and leave nothing to follow.
      std::setvbuf(out_file.get(), nullptr, _IONBF, 0);
      file_stream.emplace(out_file.get());
      MapNode::SetOutput(&*file_stream);
    } else {
      out << "unable to create " << out_name << " file\n";
      status = 1;
    }
  }
  // A run that does not convert the map leaves an output file it created
  // empty, whatever the walk had written into it. The file is emptied
  // through the handle that is open: opened by name again, a FIFO whose
  // reader has gone would hold the run for ever.
  bool emptied = true;
  auto empty_output = [&]() {
    if (!out_file) return;
    file_stream->Discard();
    emptied = EmptyOpenFile(out_file.get());
  };

  if (map_file) {
    bool complete = false;
    ConvertOptions options;
    options.make_scratch = make_scratch;
    try {
      complete = ConvertMap(*source, options);
    } catch (const ReaderFailure& failure) {
      empty_output();
      // The line is counted here, from the bytes before the failure; without
      // them (the map changed, or a stream's copy failed), it is said without.
      std::uint64_t line = 0;
      try {
        if (failure.offset != kNoOffset) line = LinesOf(*source, {failure.offset}).front();
      } catch (const MapChanged&) {
      } catch (const StreamCopyFailed&) {
      }
      ReportFailure(map_name, failure.why, line, out, err);
      return 1;
    } catch (const ScratchLost&) {
      // It may come while the records are being written: what went out
      // to a file is emptied like the rest.
      empty_output();
      ReportFailure(map_name, kScratchLost, 0, out, err);
      return 1;
    } catch (const StreamCopyFailed&) {
      empty_output();
      ReportFailure(map_name, "unable to keep the map in a temporary file", 0, out, err);
      return 1;
    } catch (...) {
      empty_output();
      throw;
    }
    source.reset();
    map_file.reset();
    if (!complete) {
      empty_output();
      // Nothing of this map counts as converted.
      g_entityCount = 0;
      out << "unable to read " << map_name << " file\n";
      status = 1;
    }
  } else {
    out << "unable to open " << map_name << " file\n";
    status = 1;
  }

  if (file_stream) {
    bool written = file_stream->Flush();
    // A Kestrove file cut short would be read as a whole one.
    if (!written) empty_output();
    MapNode::SetOutput(&out);
    file_stream.reset();
    written = std::fclose(out_file.release()) == 0 && written && emptied;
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

