// The check of one map: the conversion's own reading and walk, watched, and
// what the rules do there said by file and line.
#ifndef KESTROVETOOL_CHECK_MAP_CHECK_H
#define KESTROVETOOL_CHECK_MAP_CHECK_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "maptree/map_source.h"
#include "maptree/scratch.h"
#include "rules/out_stream.h"

// The kinds of places, in the order a line's warnings are written.
enum class CheckKind {
  kIndentedBrace,
  kCommentAsText,
  kTrailingComment,
  kLongLine,
  kSplitMarker,
  kBrushPoint,
  kNoBounds,
  kRecordClosedEarly,
  kMarkerInText,
  kSecondMarker,
  kMarkerCase,
  kUnclosedBlock,
  kTopLevelText,
  kAfterEofByte,
  kNulByte,
  kByteOrderMark,
};
constexpr int kCheckKinds = static_cast<int>(CheckKind::kByteOrderMark) + 1;

// The tag a kind is known by, as written in brackets.
std::string_view TagOf(CheckKind kind);

struct CheckOptions {
  bool all = false;       // every place of every kind, not only the first 10
  bool records = false;   // a note for every record written
  bool unmarked = false;  // the places of blocks that write nothing too
  // Where the bytes kept outside memory go (a pipe's, the sorted lines'):
  // the program's temporary file; none, and they stay in memory.
  ScratchMaker make_scratch = nullptr;
};

// How a map's check ended, as the exit status tells it.
enum class CheckStatus { kClean = 0, kWarnings = 1, kFailed = 2 };

// Checks the map in `source`, named `name`, and writes its warnings, notes
// and error on `out` (LF line ends), a failure to read it on `err`.
CheckStatus CheckMap(const std::string& name, MapSource& source, const CheckOptions& options, OutStream& out,
                     OutStream& err);

#endif  // KESTROVETOOL_CHECK_MAP_CHECK_H
