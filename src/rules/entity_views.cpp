#include "rules/entity_views.h"

#include <algorithm>
#include <string_view>

#include "maptree/line_text.h"
#include "rules/entity_writer.h"

void EntityViews::Begin(std::uint64_t start) {
  start_ = start;
  lines_.clear();
  texts_.clear();
  in_brush_ = false;
  has_blocks_ = false;
  points_ = PointCorners{};
  closed_ = false;
}

bool EntityViews::Take(const MapPiece& piece, bool marked) {
  switch (PieceKindOf(piece.data, piece.size)) {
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
    lines_.push_back(Line{piece.offset, texts_.size(), text.size()});
    texts_.append(text);
    return true;
  }
  // A point is read from the whole piece: a NUL ends its numbers as the end
  // of the text would.
  std::int32_t point[3];
  if (marked || ScanPoint(std::string_view(piece.data, piece.size), point) != 3) return false;
  points_.Add(point, point);
  return true;
}

namespace {

struct SortedLine {
  std::uint64_t key;
  std::string_view text;
  int rank;
  std::uint64_t offset;  // where its piece stands in the map
};

// One buffer for every block.
std::vector<SortedLine> g_sorted;

}  // namespace

void EntityViews::Write() {
  g_sorted.clear();
  for (const Line& line : lines_) {
    const std::string_view text(texts_.data() + line.at, line.size);
    const int rank = LineRank(text);
    g_sorted.push_back(SortedLine{LineOrderKey(rank, text), text, rank, line.offset});
  }
  std::sort(g_sorted.begin(), g_sorted.end(), [](const SortedLine& a, const SortedLine& b) {
    return LineGoesBefore(a.key, a.text, b.key, b.text);
  });
  // The walk of the block's tree: its lines, then its brushes, whose points
  // count only by their corners, then its end.
  for (const SortedLine& line : g_sorted) WalkText(line.rank, line.text, line.offset, start_);
  if (has_blocks_) {
    WalkSubBlocks(start_);
    if (!points_.empty && g_inBrushes) WalkPoints(points_.least, points_.greatest);
  }
  WalkBlockEnd(!lines_.empty(), has_blocks_, start_);
}
