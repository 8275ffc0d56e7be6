// The first reading of a map: the root block's own lines, as the whole-map
// reading builds them, and where each top-level block stands. The blocks'
// contents are read again, one at a time, when the walk reaches them
// (block_loader.h).
#ifndef KESTROVETOOL_MAPTREE_BLOCK_INDEX_H
#define KESTROVETOOL_MAPTREE_BLOCK_INDEX_H

#include <cstddef>
#include <cstdint>
#include <deque>

#include "maptree/map_source.h"

// Brushes that follow one another in the block that holds them, with
// nothing but comments between them, whose lines all start with a readable
// point and none holds the marker: the walk needs only the corners of all
// their points (see BlockLoader::Load), so that a later reading need not
// read them again.
struct BrushRun {
  std::uint64_t begin = 0;  // where the first brush's "{" piece starts
  std::uint64_t end = 0;    // where the first piece after the last brush's "}" starts
  std::int32_t least[3] = {0, 0, 0};
  std::int32_t greatest[3] = {0, 0, 0};
};

// Where one top-level block stands in the map, as the first reading found it.
struct BlockPlace {
  // Where its "{" piece starts.
  std::uint64_t start = 0;
  // Its runs of brushes, in reading order, in the index's list of runs.
  std::size_t first_run = 0;
  std::size_t run_count = 0;
  // False only when no piece inside it holds the marker word, so that none
  // of its lines can mark a record.
  bool may_hold_marker = false;
};

// The top-level blocks of one map, in reading order, and what the reading
// found about the map as a whole.
class BlockIndex {
 public:
  // How much of the map the first reading takes at a time, unless told
  // otherwise.
  static constexpr std::size_t kChunk = std::size_t{64} << 10;

  // Reads the whole map from `source`, `chunk` bytes at a time (at least
  // one): the root's own pieces go into the tree under g_root (made first
  // if there is none), as the whole-map reading reads them; of each
  // top-level block, where it stands and, when it may hold the marker, its
  // runs of brushes. Stops at the first 0x1A byte. Returns false when the
  // source could not be read that far. Raises the reader failure for a "}"
  // with no open block.
  bool Read(MapSource& source, std::size_t chunk = kChunk);

  // How many top-level blocks the map has.
  std::size_t Count() const { return places_.size(); }
  // The `i`th top-level block in reading order.
  const BlockPlace& operator[](std::size_t i) const { return places_[i]; }
  // The `r`th run of brushes of the map, counted over all blocks.
  const BrushRun& Run(std::size_t r) const { return runs_[r]; }
  // Where the bytes that count end: at the first 0x1A byte or the map's end.
  std::uint64_t End() const { return end_; }
  // True when the last top-level block was closed by its "}".
  bool LastClosed() const { return last_closed_; }
  // Where block `i`'s bytes end: where the next one starts, or End().
  std::uint64_t Limit(std::size_t i) const { return i + 1 < Count() ? places_[i + 1].start : end_; }

 private:
  friend class BlockIndexSink;

  // A deque never moves what it holds and grows without copying.
  std::deque<BlockPlace> places_;
  std::deque<BrushRun> runs_;
  std::uint64_t end_ = 0;
  bool last_closed_ = true;
};

#endif  // KESTROVETOOL_MAPTREE_BLOCK_INDEX_H
