#include "maptree/block_builder.h"

#include <charconv>
#include <utility>

#include "maptree/line_text.h"

namespace {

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

// Gives `brush` the lines held for it, as they were read.
void AddHeldLines(MapNode* brush, const HeldBrushLines& held) {
  for (const HeldBrushLines::Line& line : held.lines) brush->AddPiece(held.texts.data() + line.at, line.size, line.offset);
}

}  // namespace

BlockBuilder::BlockBuilder(HeldBrushLines held[2]) : held_(held[0]), last_held_(held[1]) {
  held_.Clear();
  last_held_.Clear();
}

void BlockBuilder::Take(const MapPiece& piece, PieceKind kind, bool marked) {
  if (block_ == nullptr) {
    // The block's own "{" piece: a block of its own, with nothing open around it.
    block_ = new MapNode;
    block_->offset = piece.offset;
    BeginBlockReading(block_);
    return;
  }
  switch (kind) {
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
  if (brush_) GiveUpPoints();
  ++depth_;
  ReadMapPiece(piece.data, piece.size, piece.offset);
  brush_ = true;
}

void BlockBuilder::CloseBlock(const MapPiece& piece) {
  if (depth_ == 0) {
    closed_ = true;
    return;
  }
  MapNode* closing = g_current;
  const bool plain = brush_ && !held_.lines.empty();
  --depth_;
  ReadMapPiece(piece.data, piece.size, piece.offset);
  if (plain) {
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
    GiveUpPoints();
  }
  ReadMapPiece(piece.data, piece.size, piece.offset);
}

MapNode* BlockBuilder::Finish() {
  EndRun();
  // A brush left open at the map's end is walked as if closed: whole.
  if (brush_) AddHeldLines(g_current, held_);
  Forget();
  return block_;
}

void BlockBuilder::Hold(std::string_view text, std::uint64_t offset, const std::int32_t point[3]) {
  brush_corners_.Add(point, point);
  held_.lines.push_back(HeldBrushLines::Line{offset, held_.texts.size(), text.size()});
  held_.texts.append(text);
}

// The open brush is not plain: its lines so far go into it, as they were read.
void BlockBuilder::GiveUpPoints() {
  AddHeldLines(g_current, held_);
  Forget();
}

// The brush `brush`, closed, is plain: it becomes the last of the run that
// the brush before it ends, or starts a run of its own.
void BlockBuilder::EndBrush(MapNode* brush) {
  if (last_ != nullptr && brush->next == last_) {
    // The run's last brush until now joins the others behind it.
    if (rest_ == nullptr) {
      rest_ = last_;
      rest_corners_ = last_corners_;
    } else {
      rest_corners_.Add(last_corners_.least, last_corners_.greatest);
      brush->next = rest_;
      ReleaseNode(last_);
    }
  } else {
    EndRun();
  }
  last_ = brush;
  last_corners_ = brush_corners_;
  std::swap(held_, last_held_);
  Forget();
}

// The run is over: its last brush gets its lines, the brush behind it the corners.
void BlockBuilder::EndRun() {
  if (last_ == nullptr) return;
  AddHeldLines(last_, last_held_);
  if (rest_ != nullptr) {
    AddCorner(rest_, rest_corners_.least);
    AddCorner(rest_, rest_corners_.greatest);
  }
  last_held_.Clear();
  last_ = nullptr;
  rest_ = nullptr;
}

void BlockBuilder::Forget() {
  held_.Clear();
  brush_corners_ = PointCorners{};
  brush_ = false;
}
