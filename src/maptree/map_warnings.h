// What the reading rules did to a map that its mapper should hear of,
// though nothing failed: for each kind, the first place in the map where it
// happened and how many places there are.
#ifndef KESTROVETOOL_MAPTREE_MAP_WARNINGS_H
#define KESTROVETOOL_MAPTREE_MAP_WARNINGS_H

#include <cstddef>
#include <cstdint>

// The kinds, in the order they are reported.
enum class MapWarning {
  kIndentedBrace,    // a brace after white space: read as a key line, so its block is no block
  kLongLine,         // a line that fills a piece of 1023 characters: read as several lines
  kUnreadablePoint,  // a brush line of an open record whose first point cannot be read
  kMarkerNotAKey,    // the marker word elsewhere than as a key of its own
  kUnclosedBlock,    // the map ends inside a block
};
constexpr std::size_t kMapWarningKinds = 5;

// One kind's places so far.
struct WarningTally {
  std::uint64_t first = 0;  // the least offset noted, where the first place starts in the map
  std::uint64_t count = 0;
};

class MapWarnings {
 public:
  // Notes a place of `kind` that starts at `offset` in the map; places may
  // come in any order.
  void Note(MapWarning kind, std::uint64_t offset);
  // What was noted of `kind`.
  const WarningTally& operator[](MapWarning kind) const { return tallies_[static_cast<std::size_t>(kind)]; }
  // Forgets everything noted.
  void Clear();

 private:
  WarningTally tallies_[kMapWarningKinds];
};

// What the reading and the walk of the map being converted noticed.
extern MapWarnings g_mapWarnings;

// The text that tells the user of `kind`, without the place.
const char* WarningText(MapWarning kind);

#endif  // KESTROVETOOL_MAPTREE_MAP_WARNINGS_H
