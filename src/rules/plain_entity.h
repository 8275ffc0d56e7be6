// The record of the most common top-level block, written without a tree:
// an entity whose sub-blocks are brushes of plain points. Its own lines
// are kept as they are, its brushes' points only as the corners of them
// all, so that its memory does not grow with its brushes.
#ifndef KESTROVETOOL_RULES_PLAIN_ENTITY_H
#define KESTROVETOOL_RULES_PLAIN_ENTITY_H

#include <cstddef>
#include <cstdint>

#include "maptree/line_sort.h"
#include "maptree/line_text.h"
#include "maptree/map_reader.h"
#include "maptree/piece_nesting.h"
#include "maptree/scratch.h"

// Takes the pieces of one top-level block while they keep that shape: the
// block's own text pieces, comments, and blocks inside it without blocks of
// their own whose text pieces all start with a readable point and none
// holds the marker word. Anything else is a block the tree must take.
class PlainEntity {
 public:
  // Sorts the block's lines in about `sort_limit` bytes of memory, the
  // rest in room that `make_scratch` gives.
  PlainEntity(std::size_t sort_limit, ScratchMaker make_scratch) : lines_(sort_limit, make_scratch) {}

  // Starts a top-level block whose "{" piece stands at `start`.
  void Begin(std::uint64_t start);
  // Takes the block's next piece, of step `step`, one of those between its
  // "{" and the "}" that closes it (neither is handed on); `marked` tells
  // whether the marker word stands whole in it. False, with nothing taken,
  // when the piece does not fit the shape.
  bool Take(const MapPiece& piece, PieceStep step, bool marked);
  // Walks the block, as MapNode::WriteEntities walks its tree.
  void Write();

 private:
  std::uint64_t start_ = 0;
  LineSorter lines_;  // the block's own lines
  bool has_lines_ = false;
  bool has_blocks_ = false;
  PointCorners points_;  // of all its brushes' points
};

#endif  // KESTROVETOOL_RULES_PLAIN_ENTITY_H
