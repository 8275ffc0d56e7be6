// How the pieces of a map nest: the one count of the blocks open, and what
// each piece is at the depth where it stands. Every reading that cares where
// a piece stands takes it from here rather than counting braces itself.
#ifndef KESTROVETOOL_MAPTREE_PIECE_NESTING_H
#define KESTROVETOOL_MAPTREE_PIECE_NESTING_H

#include <cstdint>

#include "maptree/line_text.h"

// What a piece does where it stands.
enum class PieceRole : std::uint8_t {
  kOpen,        // a "{": opens the block at its depth
  kClose,       // a "}": closes the block at its depth
  kStrayClose,  // a "}" with no block open, where the reader fails
  kComment,     // a "/" piece, dropped
  kText,        // a line of the block at its depth
};

// A piece's role and its depth: that of the block it opens, closes or
// stands in. Top-level blocks are at depth 1; the root's own lines, and a
// stray "}", at 0.
struct PieceStep {
  PieceRole role;
  std::uint64_t depth;
};

// Keeps the count of open blocks over a reading's pieces, taken in order
// from the start of the reading.
class PieceNesting {
 public:
  // Starts a reading with `open` blocks open around its first piece.
  explicit PieceNesting(std::uint64_t open = 0) : open_(open) {}

  // Takes the next piece, of kind `kind`, and returns its step; a stray
  // "}" leaves the count as it was.
  PieceStep Take(PieceKind kind) {
    switch (kind) {
      case PieceKind::kOpen:
        return PieceStep{PieceRole::kOpen, ++open_};
      case PieceKind::kClose:
        if (open_ == 0) return PieceStep{PieceRole::kStrayClose, 0};
        return PieceStep{PieceRole::kClose, open_--};
      case PieceKind::kComment:
        return PieceStep{PieceRole::kComment, open_};
      case PieceKind::kText:
        break;
    }
    return PieceStep{PieceRole::kText, open_};
  }

 private:
  std::uint64_t open_;  // blocks open after the pieces taken
};

#endif  // KESTROVETOOL_MAPTREE_PIECE_NESTING_H
