// The tree of one top-level block, built from its pieces as they arrive,
// with the brushes that only the bounds may need kept as their corners.
#ifndef KESTROVETOOL_MAPTREE_BLOCK_BUILDER_H
#define KESTROVETOOL_MAPTREE_BLOCK_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "maptree/line_text.h"
#include "maptree/map_node.h"
#include "maptree/map_reader.h"
#include "maptree/piece_nesting.h"
#include "maptree/scratch.h"
#include "maptree/spill_log.h"

// The lines of a brush held back while it may be folded: kept from one
// block to the next, so that their memory serves them all.
struct HeldBrushLines {
  struct Line {
    std::uint64_t offset;  // where the line stands in the map
    std::size_t at;        // where its piece stands in texts
    std::size_t size;
    bool readable;  // it starts with a readable point
  };
  std::vector<Line> lines;
  std::string texts;

  void Clear() {
    lines.clear();
    texts.clear();
  }
};

// The unreadable lines of folded brushes, set aside for the walk, which
// reports them only inside a record's bounds: in memory up to a limit, in
// scratch room beyond it (ScratchLost when that fails). Runs of brushes
// are numbered from 1.
class FoldedLines {
 public:
  FoldedLines(std::size_t limit, ScratchMaker make_scratch) : log_(limit, make_scratch) {}

  // Forgets every run.
  void Clear();
  // Where the next brush's lines will start.
  std::uint64_t End() const { return log_.Size(); }
  // Sets aside the unreadable lines of the brush whose lines `held` holds.
  void AddBrush(const HeldBrushLines& held);
  // Makes the brushes set aside from `start` on a run; returns its number.
  std::uint32_t EndRun(std::uint64_t start);

  // Hands the unreadable lines of run `run` to visit(text, offset), in the
  // order the walk meets them in the brushes they stand for: the brush read
  // last first, each brush's lines in their sorted order.
  template <typename Visit>
  void LastFirst(std::uint32_t run, Visit visit);

 private:
  SpillLog log_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> runs_;  // from and to in the log
  struct Unreadable {
    std::uint64_t key;  // LineOrderKey
    std::string_view text;
    std::uint64_t offset;
  };
  std::vector<Unreadable> sorted_;  // one brush's
  std::string text_;
};

template <typename Visit>
void FoldedLines::LastFirst(std::uint32_t run, Visit visit) {
  const std::uint64_t from = runs_[run - 1].first;
  for (std::uint64_t end = runs_[run - 1].second; end > from;) {
    // Each brush: its lines, each its offset, its size and its text, then
    // where the brush starts.
    const std::uint64_t start = log_.NumberAt(end - 8);
    for (std::uint64_t at = start; at < end - 8;) {
      const std::uint64_t offset = log_.NumberAt(at);
      const std::uint64_t size = log_.NumberAt(at + 8);
      log_.Read(at + 16, static_cast<std::size_t>(size), text_);
      visit(std::string_view(text_), offset);
      at += 16 + size;
    }
    end = start;
  }
}

// Builds one top-level block as the whole-map reading builds it, but for
// the brushes that only the bounds may need: a brush (a block without
// blocks of its own) none of whose lines holds the marker. Such brushes
// that follow one another in their block make a run, which the walk meets
// in one go, the brush read last first. Inside a record's bounds it takes
// their readable points, of which only the least and greatest count, and
// reports their other lines, brush by brush; elsewhere it writes the lines
// of the first brush it meets (which closes the record) and nothing of the
// others. So a run stands as its last brush, whole, and behind it, for the
// others, one brush of two lines, "( x y z )" with the least x, y and z of
// their points and the same with the greatest, that tells the walk where
// their unreadable lines are set aside: the walk writes the same, in
// memory that does not grow with the run.
class BlockBuilder {
 public:
  // Starts the block whose "{" stands at `start`; `held` is the scratch
  // memory for brush lines, reused by every builder; `folded` takes the
  // unreadable lines of the brushes folded.
  BlockBuilder(HeldBrushLines held[2], FoldedLines& folded, std::uint64_t start);

  // Takes the block's next piece, of step `step`, one of those between its
  // "{" and the "}" that closes it (neither is handed on); `marked` tells
  // whether the marker word stands whole in it.
  void Take(const MapPiece& piece, PieceStep step, bool marked);

  // Ends the building, the block closed or the map ended inside it, and
  // returns the block, with no next and its lines not yet sorted.
  MapNode* Finish();

 private:
  void OpenBlock(const MapPiece& piece, PieceStep step);
  void CloseBlock(const MapPiece& piece, PieceStep step);
  void TakeText(const MapPiece& piece, PieceStep step, bool marked);
  void GiveUpFolding();
  void EndBrush(MapNode* brush);
  void EndRun();
  void Forget();

  HeldBrushLines& held_;       // the lines so far of the open brush that may be folded
  HeldBrushLines& last_held_;  // the lines of the run's last brush
  FoldedLines& folded_;
  MapNode* block_;
  bool brush_ = false;  // the innermost open block may be a brush to fold
  PointCorners brush_corners_;  // of the open brush's readable points
  MapNode* last_ = nullptr;     // the run's last brush, still without its lines
  PointCorners last_corners_;   // of its readable points
  MapNode* rest_ = nullptr;     // the brush standing for the others, still without corners
  PointCorners rest_corners_;   // of their readable points
  std::uint64_t rest_start_ = 0;  // where their unreadable lines start in folded_
};

#endif  // KESTROVETOOL_MAPTREE_BLOCK_BUILDER_H
