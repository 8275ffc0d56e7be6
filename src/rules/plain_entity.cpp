#include "rules/plain_entity.h"

#include <string_view>

#include "maptree/line_text.h"
#include "rules/entity_writer.h"

void PlainEntity::Begin(std::uint64_t start) {
  start_ = start;
  lines_.Clear();
  has_lines_ = false;
  in_brush_ = false;
  has_blocks_ = false;
  points_ = PointCorners{};
  closed_ = false;
}

bool PlainEntity::Take(const MapPiece& piece, PieceKind kind, bool marked) {
  switch (kind) {
    case PieceKind::kOpen:
      if (in_brush_) return false;
      in_brush_ = true;
      has_blocks_ = true;
      return true;
    case PieceKind::kClose:
      if (in_brush_) {
        in_brush_ = false;
      } else {
        closed_ = true;
      }
      return true;
    case PieceKind::kComment:
      return true;
    case PieceKind::kText:
      break;
  }
  if (!in_brush_) {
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
