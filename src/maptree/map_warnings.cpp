#include "maptree/map_warnings.h"

#include <algorithm>

MapWarnings g_mapWarnings;

void MapWarnings::Note(MapWarning kind, std::uint64_t offset) {
  WarningTally& tally = tallies_[static_cast<std::size_t>(kind)];
  tally.first = tally.count == 0 ? offset : std::min(tally.first, offset);
  ++tally.count;
}

void MapWarnings::Clear() {
  for (WarningTally& tally : tallies_) tally = WarningTally{};
}

const char* WarningText(MapWarning kind) {
  switch (kind) {
    case MapWarning::kIndentedBrace:
      return "brace after white space at the start of a line, read as a key line: it opens or closes no block";
    case MapWarning::kLongLine:
      return "line of 1023 characters or more, read as several lines";
    case MapWarning::kUnreadablePoint:
      return "brush line whose first point is not three integers, left out of its entity's bounds";
    case MapWarning::kMarkerNotAKey:
      return "\"kestrove\" inside a key or a value, not as a key of its own: it marks the entity all the same";
    case MapWarning::kUnclosedBlock:
      return "the map ends inside the block opened here";
  }
  return "";
}
