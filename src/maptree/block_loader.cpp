#include "maptree/block_loader.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "maptree/line_text.h"
#include "maptree/map_text_reader.h"

namespace {

// True when a block inside `block`, at any depth, has blocks but no lines:
// after it the walk may write the lines of the brushes that follow it.
bool HoldsBlockWithoutLines(const MapNode* block) {
  std::vector<const MapNode*> pending;
  for (const MapNode* sub = block->blocks; sub != nullptr; sub = sub->next) pending.push_back(sub);
  while (!pending.empty()) {
    const MapNode* node = pending.back();
    pending.pop_back();
    if (node->blocks == nullptr) continue;
    if (node->lines == nullptr) return true;
    for (const MapNode* sub = node->blocks; sub != nullptr; sub = sub->next) pending.push_back(sub);
  }
  return false;
}

}  // namespace

// Builds one top-level block from its pieces: its own "{" piece first, then
// everything up to the "}" that closes it, as the whole-map reading builds a
// block; what follows that "}" belongs to the root and was read already.
// With `fold`, a brush whose lines are only readable points without the
// marker keeps its points' two corners instead of its lines.
class BlockSink {
 public:
  BlockSink(bool fold, HeldBrushLines& held) : fold_(fold), held_(held) { Forget(); }

  void Piece(const char* piece, std::size_t size, std::uint64_t offset) {
    if (closed_) return;
    const char first = size == 0 ? '\n' : piece[0];
    if (!started_) {
      if (first != '{') throw MapChanged();
      started_ = true;
      return;
    }
    switch (first) {
      case '{':
        // The block that holds it is no brush.
        if (brush_) KeepLines();
        ++depth_;
        ReadMapPiece(piece, size, offset);
        brush_ = fold_;
        return;
      case '}':
        if (depth_ == 0) {
          closed_ = true;
          return;
        }
        {
          MapNode* closing = g_current;
          const bool by_points = brush_ && !held_.lines.empty();
          // After a block without lines but with blocks, the walk may write
          // the lines of a brush: those cannot stand as corners.
          if (closing->lines == nullptr && closing->blocks != nullptr) block_without_lines_ = true;
          --depth_;
          ReadMapPiece(piece, size, offset);
          if (by_points) {
            EndBrush(closing);
          } else {
            Forget();
          }
        }
        return;
      case '/':
        return;
      default:
        break;
    }
    if (brush_) {
      // A line's text ends at a NUL, which no point reads past; the marker
      // is looked for in the whole piece, so that one after a NUL only
      // sends the brush the long way.
      const std::string_view text(piece, size);
      std::int32_t point[3];
      if (ScanPoint(text, point) == 3 && !HoldsMarker(text)) {
        Hold(text, offset, point);
        return;
      }
      KeepLines();
    }
    ReadMapPiece(piece, size, offset);
  }

  // A run of brushes that the first reading found stands here.
  void AddRun(const BrushRun& run) {
    // The block that holds it is no brush.
    if (brush_) KeepLines();
    EndRun();
    MapNode* brush = new MapNode;
    g_current->AddBlock(brush);
    AddCorner(brush, run.least);
    AddCorner(brush, run.greatest);
    folded_ = true;
  }

  // Ends the reading of `block`: a brush may still be open, and blocks
  // without lines inside blocks that stay open.
  void Finish(const MapNode* block) {
    EndRun();
    if (brush_ && !held_.lines.empty()) {
      AddCorner(g_current, least_);
      AddCorner(g_current, greatest_);
      folded_ = true;
    }
    Forget();
    if (depth_ != 0 && folded_ && HoldsBlockWithoutLines(block)) block_without_lines_ = true;
  }

  bool Started() const { return started_; }
  bool Closed() const { return closed_; }
  // True when a brush stands as its corners where the walk may write its
  // lines: the block must be read again without corners.
  bool NeedsLines() const { return folded_ && block_without_lines_; }

 private:
  // Holds back a brush line while the brush may still be one whose points
  // alone count.
  void Hold(std::string_view text, std::uint64_t offset, const std::int32_t point[3]) {
    if (held_.lines.empty()) {
      std::copy(point, point + 3, least_);
      std::copy(point, point + 3, greatest_);
    }
    for (int axis = 0; axis < 3; ++axis) {
      least_[axis] = std::min(least_[axis], point[axis]);
      greatest_[axis] = std::max(greatest_[axis], point[axis]);
    }
    held_.lines.push_back(HeldBrushLines::Line{offset, held_.texts.size(), text.size()});
    held_.texts.append(text);
  }

  // The open brush is not one whose points alone count: its lines so far
  // go into it, as they were read.
  void KeepLines() {
    for (const HeldBrushLines::Line& line : held_.lines) {
      ReadMapPiece(held_.texts.data() + line.at, line.size, line.offset);
    }
    Forget();
  }

  // The brush `brush`, closed, is one whose points alone count. Brushes of
  // that kind that follow one another in their block count as one: the walk
  // meets nothing between them that could see their order. The first of
  // them stands for them all, with the two corners of all their points.
  void EndBrush(MapNode* brush) {
    folded_ = true;
    if (run_ != nullptr && brush->next == run_) {
      // It joins the run before it, and leaves its block's list.
      g_current->blocks = brush->next;
      for (int axis = 0; axis < 3; ++axis) {
        run_least_[axis] = std::min(run_least_[axis], least_[axis]);
        run_greatest_[axis] = std::max(run_greatest_[axis], greatest_[axis]);
      }
    } else {
      EndRun();
      run_ = brush;
      std::copy(least_, least_ + 3, run_least_);
      std::copy(greatest_, greatest_ + 3, run_greatest_);
    }
    Forget();
  }

  // Gives the brush that stands for the last run its two corners.
  void EndRun() {
    if (run_ == nullptr) return;
    AddCorner(run_, run_least_);
    AddCorner(run_, run_greatest_);
    run_ = nullptr;
  }

  static void AddCorner(MapNode* brush, const std::int32_t point[3]) {
    char text[48];  // "( x y z )" with 11 characters at most for each number
    char* at = text;
    *at++ = '(';
    for (int axis = 0; axis < 3; ++axis) {
      *at++ = ' ';
      at = std::to_chars(at, text + sizeof text, point[axis]).ptr;
    }
    *at++ = ' ';
    *at++ = ')';
    brush->AddLine(text, static_cast<std::size_t>(at - text));
  }

  void Forget() {
    held_.lines.clear();
    held_.texts.clear();
    brush_ = false;
  }

  const bool fold_;
  HeldBrushLines& held_;  // the lines so far of the brush that may count by its points alone
  bool started_ = false;
  bool closed_ = false;
  bool folded_ = false;
  bool block_without_lines_ = false;
  bool brush_ = false;       // the innermost open block may be a brush whose points alone count
  std::uint64_t depth_ = 0;  // blocks open inside the one being built
  std::int32_t least_[3] = {0, 0, 0};     // the corners of the open brush's points
  std::int32_t greatest_[3] = {0, 0, 0};
  MapNode* run_ = nullptr;                 // the brush standing for the last run, still without corners
  std::int32_t run_least_[3] = {0, 0, 0};  // the corners of the run's points
  std::int32_t run_greatest_[3] = {0, 0, 0};
};

BlockLoader::BlockLoader(const BlockIndex& index, MapSource& source, std::size_t window)
    : index_(index), source_(source), window_size_(std::max<std::size_t>(window, 1)) {}

const char* BlockLoader::WindowAt(std::uint64_t at, bool keep, std::uint64_t* window_end) {
  for (const Window* window : {&kept_, &other_}) {
    if (window->start <= at && at < window->end) {
      *window_end = window->end;
      return window->bytes.data() + (at - window->start);
    }
  }
  // The window kept until now may still serve the end of the next block.
  if (keep) std::swap(kept_, other_);
  Window& into = keep ? kept_ : other_;
  into.start = at - at % window_size_;
  into.end = into.start;
  const std::uint64_t end = std::min<std::uint64_t>(into.start + window_size_, index_.End());
  into.bytes.resize(window_size_);
  source_.ReadAt(into.start, into.bytes.data(), static_cast<std::size_t>(end - into.start));
  into.end = end;
  *window_end = end;
  return into.bytes.data() + (at - into.start);
}

void BlockLoader::ReadRange(std::uint64_t from, std::uint64_t until, bool keep, BlockSink& sink) {
  // The block stands before the end the first reading found; changed
  // bytes never reach the reader (see MapSource::ReadAt).
  PieceReader<BlockSink> pieces(sink, from, true);
  for (std::uint64_t at = from; at < until && !sink.Closed(); keep = false) {
    std::uint64_t window_end = 0;
    const char* bytes = WindowAt(at, keep, &window_end);
    const std::uint64_t end = std::min(window_end, until);
    pieces.Feed(bytes, static_cast<std::size_t>(end - at));
    at = end;
  }
  pieces.Finish();
}

MapNode* BlockLoader::Read(std::size_t i, bool fold) {
  MapNode* block = new MapNode;
  BeginBlockReading(block);
  BlockSink sink(fold, held_);
  const BlockPlace& place = index_[i];
  std::uint64_t from = place.start;
  bool keep = true;
  if (fold) {
    // A run pauses the reading: a piece before it ends a line or a piece,
    // and the reading goes on where the first piece after it starts.
    for (std::size_t r = place.first_run; r < place.first_run + place.run_count; ++r) {
      const BrushRun& run = index_.Run(r);
      ReadRange(from, run.begin, keep, sink);
      sink.AddRun(run);
      from = run.end;
      keep = false;
    }
  }
  ReadRange(from, index_.Limit(i), keep, sink);
  sink.Finish(block);
  // Every block but the last is closed before the next one starts; the last
  // is closed, or runs to the end, as the first reading found it.
  const bool last = i + 1 == index_.Count();
  if (!sink.Started() || sink.Closed() != (!last || index_.LastClosed())) throw MapChanged();
  if (sink.NeedsLines()) {
    RollBackMapTree(mark_);
    return Read(i, false);
  }
  return block;
}

MapNode* BlockLoader::Load(std::size_t i) {
  mark_ = MarkMapTree();
  MapNode* block = Read(i, true);
  block->SortLines();
  return block;
}

void BlockLoader::Release() {
  RollBackMapTree(mark_);
  BeginBlockReading(g_root);
}
