// The tree of one top-level block, built from its pieces as they arrive,
// with the brushes whose points alone count kept as their corners.
#ifndef KESTROVETOOL_MAPTREE_BLOCK_BUILDER_H
#define KESTROVETOOL_MAPTREE_BLOCK_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "maptree/line_text.h"
#include "maptree/map_node.h"
#include "maptree/map_reader.h"

// The lines of a brush held back while its points alone may count: kept
// from one block to the next, so that their memory serves them all.
struct HeldBrushLines {
  struct Line {
    std::uint64_t offset;  // where the line stands in the map
    std::size_t at;        // where its piece stands in texts
    std::size_t size;
  };
  std::vector<Line> lines;
  std::string texts;
};

// Builds one top-level block as the whole-map reading builds it, but for
// one thing, with `fold`. A brush (a block without blocks of its own) whose
// lines all start with a readable point and none holds the marker gives the
// walk nothing but its points, and only their least and greatest count; so
// do brushes of that kind that follow one another in their block. Such a
// run stands as one brush of two lines, "( x y z )" with the least x, y and
// z of its points and the same with the greatest. The walk would write
// such lines only after a block without lines but with blocks: a block that
// holds one must be built again without `fold` (NeedsLines()).
class BlockBuilder {
 public:
  // `held` is the scratch memory for brush lines, reused by every builder.
  BlockBuilder(bool fold, HeldBrushLines& held);

  // Takes the block's next piece, its "{" piece first; `marked` tells
  // whether the marker word stands whole in it. Pieces after the "}" that
  // closes the block are not its own and must not be handed on.
  void Take(const MapPiece& piece, bool marked);
  // True once the block's "}" has been taken.
  bool Closed() const { return closed_; }

  // Ends the building, the block closed or the map ended inside it, and
  // returns the block, with no next and its lines not yet sorted.
  MapNode* Finish();
  // True when a brush stands as its corners where the walk may write its
  // lines: the block must be built again without folding.
  bool NeedsLines() const { return folded_ && block_without_lines_; }

 private:
  void OpenBlock(const MapPiece& piece);
  void CloseBlock(const MapPiece& piece);
  void TakeText(const MapPiece& piece, bool marked);
  void Hold(std::string_view text, std::uint64_t offset, const std::int32_t point[3]);
  void KeepLines();
  void EndBrush(MapNode* brush);
  void EndRun();
  void Forget();

  const bool fold_;
  HeldBrushLines& held_;  // the lines so far of the brush that may count by its points alone
  MapNode* block_ = nullptr;
  bool closed_ = false;
  bool folded_ = false;
  bool block_without_lines_ = false;
  bool brush_ = false;       // the innermost open block may be a brush whose points alone count
  std::uint64_t depth_ = 0;  // blocks open inside the one being built
  PointCorners brush_corners_;             // of the open brush's points
  MapNode* run_ = nullptr;                 // the brush standing for the last run, still without corners
  PointCorners run_corners_;               // of the run's points
};

#endif  // KESTROVETOOL_MAPTREE_BLOCK_BUILDER_H
