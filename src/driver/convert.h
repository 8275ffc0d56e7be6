// The conversion of one map: read once, from start to end, each top-level
// block converted when its "}" arrives, the records written last first.
#ifndef KESTROVETOOL_DRIVER_CONVERT_H
#define KESTROVETOOL_DRIVER_CONVERT_H

#include <cstddef>
#include <cstdint>

#include "maptree/map_node.h"
#include "maptree/map_reader.h"
#include "maptree/map_source.h"
#include "maptree/scratch.h"
#include "rules/reading_observer.h"

// How the conversion reads and keeps what it needs; the tool's own values
// unless a test asks for others.
struct ConvertOptions {
  // How many bytes one read asks for.
  std::size_t chunk = MapReader::kChunk;
  // How many bytes of a block without the marker are kept in memory, in
  // case the marker comes; a block longer than that is read again.
  std::size_t keep_limit = MapReader::kKeepLimit;
  // How many bytes of converted records stay in memory before the rest go
  // to a temporary file.
  std::size_t results_limit = std::size_t{16} << 20;
  // How many bytes of one block's lines are held in memory before the rest
  // go elsewhere: the lines sorted (in sorted runs), and the unreadable
  // lines of the brushes folded into their corners.
  std::size_t sort_limit = std::size_t{8} << 20;
  // Where records and lines that do not fit in memory go: the program's
  // temporary file, handed in by its run; none, and they stay in memory.
  ScratchMaker make_scratch = nullptr;
  // Told every piece of the forward reading and what the walk does (the
  // checker); none for the tool.
  ReadingObserver* observer = nullptr;
  // False when only the reading and the walk matter: the records and
  // messages are then neither kept nor written.
  bool write = true;
};

// Sorts the tree under `root` and writes the Kestrove file on g_output: the
// wrapper lines around the records.
void WriteKestroveFile(MapNode* root);

// The tool's conversion of the map in `source`, with g_root as the root
// (made first if there is none): writes the Kestrove file on
// g_output and the walk's messages on g_console, as WriteKestroveFile
// writes them for the whole tree, but nothing before the map has been read
// to its end. False, with nothing written, when the map could not be read
// to its end or changed while it was read. Raises the reader failure, with
// nothing written, when the map is malformed. Throws ScratchLost when the
// room outside memory fails, which can be once the Kestrove file has been
// started: the caller then drops what was written.
bool ConvertMap(MapSource& source, const ConvertOptions& options = {});

#endif  // KESTROVETOOL_DRIVER_CONVERT_H
