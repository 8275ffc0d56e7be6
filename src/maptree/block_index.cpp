#include "maptree/block_index.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "maptree/line_text.h"
#include "maptree/map_node.h"
#include "maptree/map_text_reader.h"

// What the first reading does with each piece: the root's own pieces as the
// whole-map reading reads them; inside a top-level block, the braces, which
// tell where it ends, the marker word in its other pieces and, once the
// block may hold the marker, its runs of brushes.
class BlockIndexSink {
 public:
  explicit BlockIndexSink(BlockIndex& index) : index_(index) {}

  void Piece(const char* piece, std::size_t size, std::uint64_t offset) {
    const char first = size == 0 ? '\n' : piece[0];
    if (open_.empty()) {
      if (first != '{') {
        ReadMapPiece(piece, size, offset);
        return;
      }
      index_.places_.emplace_back();
      block_ = &index_.places_.back();
      block_->start = offset;
      block_->first_run = index_.runs_.size();
      block_without_lines_ = false;
      open_.push_back(Open{});
      return;
    }
    if (run_end_pending_) {
      index_.runs_.back().end = offset;
      run_end_pending_ = false;
    }
    switch (first) {
      case '{':
        open_.back().has_blocks = true;
        // The block that holds it is no brush, and the run in the block
        // around that one, if any, ends before it.
        if (brush_) EndRunIn(open_.size() - 1);
        // Its points are read only where they may serve a record.
        brush_ = block_->may_hold_marker;
        brush_start_ = offset;
        brush_points_ = false;
        open_.push_back(Open{});
        return;
      case '}':
        Close();
        return;
      case '/':
        return;
      default:
        break;
    }
    const std::string_view text(piece, size);
    open_.back().has_lines = true;
    if (!block_->may_hold_marker && HoldsMarker(text)) block_->may_hold_marker = true;
    // A line of the block that holds a run stands after it.
    EndRunIn(open_.size());
    if (brush_) {
      std::int32_t point[3];
      if (ScanPoint(text, point) == 3 && !HoldsMarker(text)) {
        AddPoint(point);
      } else {
        brush_ = false;
      }
    }
  }

  // Ends the reading at `end`.
  void Finish(std::uint64_t end) {
    if (run_end_pending_) index_.runs_.back().end = end;
    run_end_pending_ = false;
    if (open_.empty()) return;
    // Blocks left open are walked as if closed.
    for (std::size_t depth = 2; depth <= open_.size(); ++depth) {
      if (!open_[depth - 1].has_lines && open_[depth - 1].has_blocks) block_without_lines_ = true;
    }
    EndBlock();
  }

  // True when the reading ends inside a top-level block.
  bool InBlock() const { return !open_.empty(); }

 private:
  struct Open {
    bool has_lines = false;
    bool has_blocks = false;
  };

  void Close() {
    const std::size_t depth = open_.size();
    const Open closing = open_.back();
    open_.pop_back();
    // A run inside the closing block ends with it: a block opened next at
    // the same depth is another block's.
    EndRunIn(depth);
    if (depth == 1) {
      EndBlock();
      return;
    }
    // After a block without lines but with blocks, the walk may write the
    // lines of a brush: the block's brushes must all be read again.
    if (!closing.has_lines && closing.has_blocks) block_without_lines_ = true;
    const bool by_points = brush_ && brush_points_;
    brush_ = false;
    if (!by_points) {
      EndRunIn(depth - 1);
      return;
    }
    if (run_depth_ == depth - 1) {
      BrushRun& run = index_.runs_.back();
      for (int axis = 0; axis < 3; ++axis) {
        run.least[axis] = std::min(run.least[axis], least_[axis]);
        run.greatest[axis] = std::max(run.greatest[axis], greatest_[axis]);
      }
    } else {
      index_.runs_.emplace_back();
      BrushRun& run = index_.runs_.back();
      run.begin = brush_start_;
      std::copy(least_, least_ + 3, run.least);
      std::copy(greatest_, greatest_ + 3, run.greatest);
      run_depth_ = depth - 1;
    }
    run_end_pending_ = true;
  }

  // The run of brushes in the open block at `depth` (1 for the top-level
  // block), if there is one, ends.
  void EndRunIn(std::size_t depth) {
    if (run_depth_ == depth) run_depth_ = 0;
  }

  void EndBlock() {
    open_.clear();
    run_depth_ = 0;
    brush_ = false;
    // Runs serve only a block that a later reading will read, and only
    // where the walk never writes a brush's lines.
    if (!block_->may_hold_marker || block_without_lines_) {
      index_.runs_.resize(block_->first_run);
    }
    block_->run_count = index_.runs_.size() - block_->first_run;
  }

  void AddPoint(const std::int32_t point[3]) {
    if (!brush_points_) {
      std::copy(point, point + 3, least_);
      std::copy(point, point + 3, greatest_);
      brush_points_ = true;
      return;
    }
    for (int axis = 0; axis < 3; ++axis) {
      least_[axis] = std::min(least_[axis], point[axis]);
      greatest_[axis] = std::max(greatest_[axis], point[axis]);
    }
  }

  BlockIndex& index_;
  BlockPlace* block_ = nullptr;  // the top-level block being read
  std::vector<Open> open_;       // the blocks open inside the root, innermost last
  bool block_without_lines_ = false;
  // The innermost open block may still be a brush whose points alone count.
  bool brush_ = false;
  bool brush_points_ = false;
  std::uint64_t brush_start_ = 0;
  std::int32_t least_[3] = {0, 0, 0};
  std::int32_t greatest_[3] = {0, 0, 0};
  // The depth of the block holding the last run while it may grow, else 0.
  std::size_t run_depth_ = 0;
  // The last run's end is where the next piece starts.
  bool run_end_pending_ = false;
};

bool BlockIndex::Read(MapSource& source, std::size_t chunk) {
  if (g_root == nullptr) new MapNode;
  BlockIndexSink sink(*this);
  PieceReader<BlockIndexSink> pieces(sink);
  std::vector<char> buffer(std::max<std::size_t>(chunk, 1));
  // Nothing after a 0x1A byte counts: the reading stops there, so that a
  // pipe that goes on for ever after it does not hold the run.
  while (!pieces.Stopped()) {
    const std::size_t got = source.ReadNext(buffer.data(), buffer.size());
    if (got == 0) break;
    pieces.Feed(buffer.data(), got);
  }
  if (source.Failed()) return false;
  pieces.Finish();
  end_ = pieces.End();
  last_closed_ = !sink.InBlock();
  sink.Finish(end_);
  return true;
}
