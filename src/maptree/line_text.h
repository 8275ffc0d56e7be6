// What the tool reads in the text of one line: the marker and the other
// words that rank a line, and the first point of a brush line.
#ifndef KESTROVETOOL_MAPTREE_LINE_TEXT_H
#define KESTROVETOOL_MAPTREE_LINE_TEXT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// The marker word that makes an entity a record.
constexpr std::string_view kMarkerWord = "kestrove";

// True when the marker word stands whole in `text`, in this letter case.
inline bool HoldsMarker(std::string_view text) { return text.find(kMarkerWord) != std::string_view::npos; }

// The rank of `text` in the order of a block's lines: 0 when "kestrove"
// stands in it, else 1 for "classname", else 2 for "origin", else 3. The
// words count only whole, in this letter case.
int LineRank(std::string_view text);

// A line's place in the order of its block's lines, as far as its rank and
// first seven bytes tell: lines whose keys differ are in the order of their
// keys; lines of equal keys are in the order of their bytes (LineGoesBefore).
inline std::uint64_t LineOrderKey(int rank, std::string_view text) {
  std::uint64_t key = static_cast<std::uint64_t>(rank) << 56;
  for (std::size_t i = 0; i < 7 && i < text.size(); ++i) {
    key |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[i])) << (48 - 8 * i);
  }
  return key;
}

// CompareLines as a less-than: true when the line `a`, whose order key is
// `key_a`, goes before `b`: by rank, then by bytes as unsigned values, a
// prefix before the longer text.
inline bool LineGoesBefore(std::uint64_t key_a, std::string_view a, std::uint64_t key_b, std::string_view b) {
  return key_a != key_b ? key_a < key_b : a < b;
}

// The least and greatest x, y and z of the points taken so far: all that
// the bounds need of a brush whose lines are all readable points.
struct PointCorners {
  std::int32_t least[3] = {0, 0, 0};
  std::int32_t greatest[3] = {0, 0, 0};
  bool empty = true;

  // Takes the points whose corners are `low` and `high` (one point: both).
  void Add(const std::int32_t low[3], const std::int32_t high[3]) {
    for (int axis = 0; axis < 3; ++axis) {
      least[axis] = empty || low[axis] < least[axis] ? low[axis] : least[axis];
      greatest[axis] = empty || high[axis] > greatest[axis] ? high[axis] : greatest[axis];
    }
    empty = false;
  }
};

// What a piece of a line is to the reader, by its first character.
enum class PieceKind { kOpen, kClose, kComment, kText };

// The kind of the piece of `size` characters at `piece`: "{" opens a block,
// "}" closes one, "/" is dropped, anything else (an empty piece too) is text.
inline PieceKind PieceKindOf(const char* piece, std::size_t size) {
  if (size == 0) return PieceKind::kText;
  switch (piece[0]) {
    case '{':
      return PieceKind::kOpen;
    case '}':
      return PieceKind::kClose;
    case '/':
      return PieceKind::kComment;
    default:
      return PieceKind::kText;
  }
}

// The text a text piece gives its line: the piece up to its first NUL.
inline std::string_view TextOf(const char* piece, std::size_t size) {
  const void* nul = std::memchr(piece, '\0', size);
  return std::string_view(piece, nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - piece) : size);
}

// Reads the point at the start of a brush line's `text`, "(" then three
// integers, and returns how many integers it read (3 when the point is
// whole). Numbers are base 10 with an optional sign; white space may stand
// before each; digits beyond the 32-bit range saturate.
int ScanPoint(std::string_view text, std::int32_t point[3]);

#endif  // KESTROVETOOL_MAPTREE_LINE_TEXT_H
