// What a reading of a map and the walk of its blocks can tell someone who
// watches them: the checker (src/check) learns the rules' effects here, from
// the conversion itself. The tool hands no observer, and pays a null check.
#ifndef KESTROVETOOL_RULES_READING_OBSERVER_H
#define KESTROVETOOL_RULES_READING_OBSERVER_H

#include <cstdint>
#include <string_view>

#include "maptree/map_reader.h"
#include "maptree/piece_nesting.h"

class ReadingObserver {
 public:
  virtual ~ReadingObserver() = default;

  // The forward reading has taken `piece`, the next of the map, of step
  // `step`. The piece that fails the reading is never handed on.
  virtual void Piece(const MapPiece& piece, PieceStep step) = 0;
  // The forward reading has reached the end of what counts.
  virtual void MapEnd(const MapReader& reader) = 0;
  // The walk starts again from the map's start, over one tree of the whole
  // map: what it told before no longer holds.
  virtual void WalkAgain() = 0;

  // The walk, with the places (offsets of pieces) of what it visits.
  //
  // A brush line at `line` gave no readable point: "Error in brush".
  virtual void BadPoint(std::uint64_t line) = 0;
  // The marker line at `line`, a line of the block whose "{" is at
  // `block`, opened a record.
  virtual void RecordOpened(std::uint64_t line, std::uint64_t block) = 0;
  // The open record got `text`, a line that holds "classname".
  virtual void RecordClassname(std::string_view text) = 0;
  // The open record got `text`, the key line at `line`, as it stands.
  virtual void RecordLine(std::string_view text, std::uint64_t line) = 0;
  // The bounds started at the block whose "{" is at `block`.
  virtual void BoundsStarted(std::uint64_t block) = 0;
  // The bounds were written, with these values.
  virtual void BoundsWritten(const std::int32_t mins[3], const std::int32_t maxs[3]) = 0;
  // The open record was closed at the end of the block whose "{" is at `block`.
  virtual void RecordClosed(std::uint64_t block) = 0;
};

#endif  // KESTROVETOOL_RULES_READING_OBSERVER_H
