#include "rules/plain_entity.h"

#include <string_view>

#include "maptree/line_text.h"
#include "rules/entity_writer.h"

void PlainEntity::Begin(std::uint64_t start) {
  start_ = start;
  lines_.Clear();
  has_lines_ = false;
  has_blocks_ = false;
  points_ = PointCorners{};
}

bool PlainEntity::Take(const MapPiece& piece, PieceStep step, bool marked) {
  // The block stands at depth 1, its brushes at 2.
  switch (step.role) {
    case PieceRole::kOpen:
      if (step.depth != 2) return false;
      has_blocks_ = true;
      return true;
    case PieceRole::kClose:
    case PieceRole::kStrayClose:  // none stands inside a block
    case PieceRole::kComment:
      return true;
    case PieceRole::kText:
      break;
  }
  if (step.depth == 1) {
    const std::string_view text = TextOf(piece.data, piece.size);
    lines_.Add(text, LineRank(text), piece.offset);
    has_lines_ = true;
    return true;
  }
  // A point is read from the whole piece: a NUL ends its numbers as the end
  // of the text would.
  std::int32_t point[3];
  if (marked || ScanPoint(std::string_view(piece.data, piece.size), point) != 3) return false;
  points_.Add(point, point);
  return true;
}

void PlainEntity::Write() {
  // The walk of the block's tree: its lines, then its brushes, whose points
  // count only by their corners, then its end.
  lines_.Sorted([this](int rank, std::string_view text, std::uint64_t offset) { WalkText(rank, text, offset, start_); });
  if (has_blocks_) {
    WalkSubBlocks(start_);
    if (!points_.empty && g_inBrushes) WalkPoints(points_.least, points_.greatest);
  }
  WalkBlockEnd(has_lines_, has_blocks_, start_);
}
