// A second reading of map bytes, written for the tests from the reading
// rules alone and sharing no code with the tool, so that what the tool writes
// for large or real maps can be checked against it.
#ifndef KESTROVETOOL_TESTS_SUPPORT_REFERENCE_MAP_H
#define KESTROVETOOL_TESTS_SUPPORT_REFERENCE_MAP_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One piece of a line as the reader is handed it: text stops at the first
// NUL or line feed; `first` is the piece's first character as read.
struct RefPiece {
  std::string text;
  std::string raw;               // the piece as handed, its line feed included
  char first = '\0';
  std::uint64_t line = 0;        // physical line number, from 1
  std::size_t line_start = 0;    // offset of that line's first byte
  std::size_t line_end = 0;      // offset just past that line (past its LF)
};

// The text-mode reading: 0x1A ends the input, CR LF reads as LF, a lone CR is
// a character, and every line (its LF included) arrives in pieces of at most
// 1023 characters.
std::vector<RefPiece> RefPieces(std::string_view bytes);

struct RefBlock {
  std::vector<std::string> lines;   // in file order
  std::vector<std::uint64_t> line_numbers;  // the physical line of each of `lines`
  std::uint64_t open_line = 1;      // the physical line of its "{" (1 for the top level)
  std::vector<std::size_t> blocks;  // sub-blocks, in file order, as indices into RefTree::blocks
  std::size_t after_open = 0;       // offset just past the line that opened the block
  std::size_t close_line = std::string::npos;  // offset of the line that closed it
};

struct RefTree {
  std::vector<RefBlock> blocks;     // blocks[0] is the top level
  bool failed = false;              // a "}" without an open block
  std::uint64_t failed_line = 0;
};

// The blocks and lines of a map by first characters: "{" opens, "}" closes,
// "/" is dropped, anything else is a line of the open block.
RefTree RefRead(std::string_view bytes);

// The first point of a brush line: "(" first, then three base-10 integers,
// each after optional white space, with an optional sign touching its
// digits; out-of-range values saturate. Returns how many were read.
int RefScanPoint(std::string_view text, std::int32_t point[3]);

// True when line `a` sorts before line `b`: the marker word, then
// "classname", then "origin", then the rest; bytes as unsigned values within.
bool RefSortsBefore(const std::string& a, const std::string& b);

bool HoldsMarker(std::string_view text);

#endif  // KESTROVETOOL_TESTS_SUPPORT_REFERENCE_MAP_H
