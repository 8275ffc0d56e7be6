/*
 * Cuts map bytes into line pieces, builds a tree of blocks from them, and supplies the point scan
 * and line order that a walk over the tree needs. RefRead takes its pieces from RefPieces and
 * decides by each one's first character alone, so the later pieces of a long line can open or
 * close a block just as a line's start can. The other functions work on single lines and keep no
 * state between calls.
 */
#include "support/reference_map.h"

#include <cstring>
#include <limits>

std::vector<RefPiece> RefPieces(std::string_view bytes) {
  std::vector<RefPiece> pieces;
  const std::size_t stop = bytes.find('\x1a');
  if (stop != std::string_view::npos) bytes = bytes.substr(0, stop);
  std::size_t start = 0;
  std::uint64_t line = 0;
  while (start < bytes.size()) {
    ++line;
    std::size_t feed = bytes.find('\n', start);
    bool has_feed = feed != std::string_view::npos;
    std::size_t content_end = has_feed ? feed : bytes.size();
    std::size_t line_end = has_feed ? feed + 1 : bytes.size();
    // Drops just one CR, and only before an LF: "a\r\r\n" keeps its first CR, and a CR that ends
    // the input stays.
    if (has_feed && content_end > start && bytes[content_end - 1] == '\r') --content_end;
    // What the reader is handed: the content, then the LF if there is one.
    std::string handed(bytes.substr(start, content_end - start));
    if (has_feed) handed += '\n';
    std::size_t offset = 0;
    do {
      // The LF counts towards the 1023: a line of 1023 characters and an LF gives a full piece and
      // a second one holding just the LF, whose text is empty.
      std::size_t length = handed.size() - offset > 1023 ? 1023 : handed.size() - offset;
      std::string piece = handed.substr(offset, length);
      RefPiece result;
      result.first = piece.empty() ? '\0' : piece[0];
      result.raw = piece;
      // The explicit length 2 keeps the NUL in the search set; a plain literal would end there and
      // leave the set empty.
      result.text = piece.substr(0, piece.find_first_of(std::string("\0\n", 2)));
      result.line = line;
      result.line_start = start;
      result.line_end = line_end;
      pieces.push_back(std::move(result));
      offset += length;
    } while (offset < handed.size());
    start = line_end;
  }
  return pieces;
}

RefTree RefRead(std::string_view bytes) {
  RefTree tree;
  tree.blocks.emplace_back();
  // Indices, not pointers, because adding to tree.blocks can move the blocks. The 0 at the bottom
  // is the top level and is never popped, so back() is always valid.
  std::vector<std::size_t> open = {0};
  for (RefPiece& piece : RefPieces(bytes)) {
    if (piece.first == '{') {
      std::size_t index = tree.blocks.size();
      tree.blocks.emplace_back();
      tree.blocks[index].after_open = piece.line_end;
      tree.blocks[index].open_line = piece.line;
      tree.blocks[open.back()].blocks.push_back(index);
      open.push_back(index);
    } else if (piece.first == '}') {
      if (open.size() == 1) {
        tree.failed = true;
        tree.failed_line = piece.line;
        return tree;
      }
      tree.blocks[open.back()].close_line = piece.line_start;
      open.pop_back();
    } else if (piece.first != '/') {
      tree.blocks[open.back()].lines.push_back(std::move(piece.text));
      tree.blocks[open.back()].line_numbers.push_back(piece.line);
    }
  }
  return tree;
}

int RefScanPoint(std::string_view text, std::int32_t point[3]) {
  std::size_t at = 0;
  auto more = [&]() { return at < text.size(); };
  auto space = [&]() {
    char c = text[at];
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  if (!more() || text[at] != '(') return 0;
  ++at;
  for (int axis = 0; axis < 3; ++axis) {
    while (more() && space()) ++at;
    bool negative = false;
    if (more() && (text[at] == '+' || text[at] == '-')) {
      negative = text[at] == '-';
      ++at;
    }
    // Earlier axes are already stored and later ones left untouched: "(12 x" returns 1 with only
    // point[0] set to 12.
    if (!more() || text[at] < '0' || text[at] > '9') return axis;
    long long value = 0;
    for (; more() && text[at] >= '0' && text[at] <= '9'; ++at) {
      // Further digits are consumed but ignored once the value reaches 10000000000, so it stays
      // below 100000000000: no overflow, yet still far enough out of range to be clamped below.
      if (value < 10000000000LL) value = value * 10 + (text[at] - '0');
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) value = std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min()) value = std::numeric_limits<std::int32_t>::min();
    point[axis] = static_cast<std::int32_t>(value);
  }
  return 3;
}

bool HoldsMarker(std::string_view text) { return text.find("kestrove") != std::string_view::npos; }

namespace {

// The tests run in order of precedence, so a line holding both the marker and "classname" ranks 0.
int Rank(std::string_view text) {
  if (HoldsMarker(text)) return 0;
  if (text.find("classname") != std::string_view::npos) return 1;
  if (text.find("origin") != std::string_view::npos) return 2;
  return 3;
}

}  // namespace

bool RefSortsBefore(const std::string& a, const std::string& b) {
  int rank_a = Rank(a);
  int rank_b = Rank(b);
  if (rank_a != rank_b) return rank_a < rank_b;
  std::size_t common = a.size() < b.size() ? a.size() : b.size();
  int bytes = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (bytes != 0) return bytes < 0;
  // With the common bytes equal, the shorter line goes first; identical lines give false, as
  // std::sort requires.
  return a.size() < b.size();
}
