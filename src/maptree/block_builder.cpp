#include "maptree/block_builder.h"

#include <algorithm>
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

void FoldedLines::Clear() {
  log_.Clear();
  runs_.clear();
}

void FoldedLines::AddBrush(const HeldBrushLines& held) {
  sorted_.clear();
  for (const HeldBrushLines::Line& line : held.lines) {
    if (line.readable) continue;
    const std::string_view text = TextOf(held.texts.data() + line.at, line.size);
    sorted_.push_back(Unreadable{LineOrderKey(LineRank(text), text), text, line.offset});
  }
  if (sorted_.empty()) return;
  std::sort(sorted_.begin(), sorted_.end(), [](const Unreadable& a, const Unreadable& b) {
    return LineGoesBefore(a.key, a.text, b.key, b.text);
  });
  const std::uint64_t start = log_.Size();
  for (const Unreadable& line : sorted_) {
    const std::uint64_t size = line.text.size();
    log_.Append(&line.offset, sizeof line.offset);
    log_.Append(&size, sizeof size);
    log_.Append(line.text.data(), line.text.size());
  }
  log_.Append(&start, sizeof start);
}

std::uint32_t FoldedLines::EndRun(std::uint64_t start) {
  if (log_.Size() == start) return 0;
  runs_.emplace_back(start, log_.Size());
  return static_cast<std::uint32_t>(runs_.size());
}

BlockBuilder::BlockBuilder(HeldBrushLines held[2], FoldedLines& folded, std::uint64_t start)
    : held_(held[0]), last_held_(held[1]), folded_(folded), block_(new MapNode) {
  held_.Clear();
  last_held_.Clear();
  // A block of its own, with nothing open around it.
  block_->offset = start;
  BeginBlockReading(block_);
}

void BlockBuilder::Take(const MapPiece& piece, PieceStep step, bool marked) {
  switch (step.role) {
    case PieceRole::kOpen:
      OpenBlock(piece, step);
      return;
    case PieceRole::kClose:
      CloseBlock(piece, step);
      return;
    case PieceRole::kStrayClose:  // none stands inside a block
    case PieceRole::kComment:
      return;
    case PieceRole::kText:
      TakeText(piece, step, marked);
      return;
  }
}

void BlockBuilder::OpenBlock(const MapPiece& piece, PieceStep step) {
  // The block that holds it is no brush.
  if (brush_) GiveUpFolding();
  ReadMapPiece(piece.data, piece.size, piece.offset, step);
  brush_ = true;
}

void BlockBuilder::CloseBlock(const MapPiece& piece, PieceStep step) {
  MapNode* closing = g_current;
  const bool fold = brush_ && !held_.lines.empty();
  ReadMapPiece(piece.data, piece.size, piece.offset, step);
  if (fold) {
    EndBrush(closing);
  } else {
    Forget();
  }
}

void BlockBuilder::TakeText(const MapPiece& piece, PieceStep step, bool marked) {
  if (brush_) {
    // A line's text ends at a NUL, which no point reads past; the marker is
    // looked for in the whole piece, so that one after a NUL only sends the
    // brush the long way.
    if (!marked) {
      const std::string_view whole(piece.data, piece.size);
      std::int32_t point[3];
      const bool readable = ScanPoint(whole, point) == 3;
      if (readable) brush_corners_.Add(point, point);
      held_.lines.push_back(HeldBrushLines::Line{piece.offset, held_.texts.size(), whole.size(), readable});
      held_.texts.append(whole);
      return;
    }
    GiveUpFolding();
  }
  ReadMapPiece(piece.data, piece.size, piece.offset, step);
}

MapNode* BlockBuilder::Finish() {
  EndRun();
  // A brush left open at the map's end is walked as if closed: whole.
  if (brush_) AddHeldLines(g_current, held_);
  Forget();
  return block_;
}

// The open brush is not one to fold: its lines so far go into it, as they
// were read.
void BlockBuilder::GiveUpFolding() {
  AddHeldLines(g_current, held_);
  Forget();
}

// The brush `brush`, closed, is one to fold: it becomes the last of the
// run that the brush before it ends, or starts a run of its own.
void BlockBuilder::EndBrush(MapNode* brush) {
  if (last_ != nullptr && brush->next == last_) {
    // The run's last brush until now joins the others behind it.
    if (rest_ == nullptr) {
      rest_ = last_;
      rest_corners_ = PointCorners{};
      rest_start_ = folded_.End();
    } else {
      brush->next = rest_;
      ReleaseNode(last_);
    }
    if (!last_corners_.empty) rest_corners_.Add(last_corners_.least, last_corners_.greatest);
    folded_.AddBrush(last_held_);
  } else {
    EndRun();
  }
  last_ = brush;
  last_corners_ = brush_corners_;
  std::swap(held_, last_held_);
  Forget();
}

// The run is over: its last brush gets its lines, the brush behind it the
// corners and the number of the run whose unreadable lines are set aside.
void BlockBuilder::EndRun() {
  if (last_ == nullptr) return;
  AddHeldLines(last_, last_held_);
  if (rest_ != nullptr) {
    if (!rest_corners_.empty) {
      AddCorner(rest_, rest_corners_.least);
      AddCorner(rest_, rest_corners_.greatest);
    }
    rest_->folded = folded_.EndRun(rest_start_);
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
