#include "maptree/block_builder.h"

#include <algorithm>
#include <charconv>

#include "maptree/line_text.h"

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

void AddCorner(MapNode* brush, const std::int32_t point[3]) {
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


}  // namespace

BlockBuilder::BlockBuilder(bool fold, HeldBrushLines& held) : fold_(fold), held_(held) { Forget(); }

void BlockBuilder::Take(const MapPiece& piece, bool marked) {
  if (block_ == nullptr) {
    // The block's own "{" piece: a block of its own, with nothing open around it.
    block_ = new MapNode;
    block_->offset = piece.offset;
    BeginBlockReading(block_);
    return;
  }
  switch (PieceKindOf(piece.data, piece.size)) {
    case PieceKind::kOpen:
      OpenBlock(piece);
      return;
    case PieceKind::kClose:
      CloseBlock(piece);
      return;
    case PieceKind::kComment:
      return;
    case PieceKind::kText:
      TakeText(piece, marked);
      return;
  }
}

void BlockBuilder::OpenBlock(const MapPiece& piece) {
  // The block that holds it is no brush.
  if (brush_) KeepLines();
  ++depth_;
  ReadMapPiece(piece.data, piece.size, piece.offset);
  brush_ = fold_;
}

void BlockBuilder::CloseBlock(const MapPiece& piece) {
  if (depth_ == 0) {
    closed_ = true;
    return;
  }
  MapNode* closing = g_current;
  const bool by_points = brush_ && !held_.lines.empty();
  // After a block without lines but with blocks, the walk may write the
  // lines of a brush: those cannot stand as corners.
  if (closing->lines == nullptr && closing->blocks != nullptr) block_without_lines_ = true;
  --depth_;
  ReadMapPiece(piece.data, piece.size, piece.offset);
  if (by_points) {
    EndBrush(closing);
  } else {
    Forget();
  }
}

void BlockBuilder::TakeText(const MapPiece& piece, bool marked) {
  if (brush_) {
    // A line's text ends at a NUL, which no point reads past; the marker is
    // looked for in the whole piece, so that one after a NUL only sends the
    // brush the long way.
    const std::string_view whole(piece.data, piece.size);
    std::int32_t point[3];
    if (!marked && ScanPoint(whole, point) == 3) {
      Hold(whole, piece.offset, point);
      return;
    }
    KeepLines();
  }
  ReadMapPiece(piece.data, piece.size, piece.offset);
}

MapNode* BlockBuilder::Finish() {
  EndRun();
  if (brush_ && !held_.lines.empty()) {
    AddCorner(g_current, brush_corners_.least);
    AddCorner(g_current, brush_corners_.greatest);
    folded_ = true;
  }
  Forget();
  // Blocks left open at the map's end are walked as if closed.
  if (depth_ != 0 && folded_ && HoldsBlockWithoutLines(block_)) block_without_lines_ = true;
  return block_;
}

void BlockBuilder::Hold(std::string_view text, std::uint64_t offset, const std::int32_t point[3]) {
  brush_corners_.Add(point, point);
  held_.lines.push_back(HeldBrushLines::Line{offset, held_.texts.size(), text.size()});
  held_.texts.append(text);
}

// The open brush is not one whose points alone count: its lines so far go
// into it, as they were read.
void BlockBuilder::KeepLines() {
  for (const HeldBrushLines::Line& line : held_.lines) {
    ReadMapPiece(held_.texts.data() + line.at, line.size, line.offset);
  }
  Forget();
}

// The brush `brush`, closed, is one whose points alone count. Brushes of
// that kind that follow one another in their block count as one: the walk
// meets nothing between them that could see their order. The first of them
// stands for them all, with the two corners of all their points.
void BlockBuilder::EndBrush(MapNode* brush) {
  folded_ = true;
  if (run_ != nullptr && brush->next == run_) {
    // It joins the run before it, and leaves its block's list.
    g_current->blocks = brush->next;
    run_corners_.Add(brush_corners_.least, brush_corners_.greatest);
  } else {
    EndRun();
    run_ = brush;
    run_corners_ = brush_corners_;
  }
  Forget();
}

// Gives the brush that stands for the last run its two corners.
void BlockBuilder::EndRun() {
  if (run_ == nullptr) return;
  AddCorner(run_, run_corners_.least);
  AddCorner(run_, run_corners_.greatest);
  run_ = nullptr;
}

void BlockBuilder::Forget() {
  held_.lines.clear();
  held_.texts.clear();
  brush_corners_ = PointCorners{};
  brush_ = false;
}
