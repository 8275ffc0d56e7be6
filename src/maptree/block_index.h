// The first reading of a map: the root block with its own lines, as the
// whole-map reading builds them, and one stand-in node per top-level block,
// which keeps only where the block stands in the map. The blocks' contents
// are read again, one at a time, when the walk reaches them (block_loader.h).
#ifndef KESTROVETOOL_MAPTREE_BLOCK_INDEX_H
#define KESTROVETOOL_MAPTREE_BLOCK_INDEX_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "maptree/map_node.h"
#include "maptree/map_source.h"

// One top-level block of the map as the first reading found it.
struct IndexedBlock {
  // The block as the tree holds it, in the root's list of blocks. Its lines
  // and sub-blocks stand in it only while it is loaded.
  MapNode node;
  // Where its "{" piece starts in the map.
  std::uint64_t start = 0;
  // The number of the map line that holds its "{" piece.
  std::uint64_t first_line : 63;
  // False only when the word "kestrove" stands whole in none of the lines
  // inside it, so that none of them can hold the marker.
  std::uint64_t may_hold_marker : 1;

  IndexedBlock() : first_line(0), may_hold_marker(0) {}
};

// The top-level blocks of one map, in reading order, and what the reading
// found about the map as a whole.
class BlockIndex {
 public:
  // How much of the map the first reading takes at a time, unless told
  // otherwise: small enough that it stays in the processor's cache while it
  // is scanned.
  static constexpr std::size_t kReadBlock = std::size_t{64} << 10;

  BlockIndex() = default;
  // Takes the stand-ins out of the tree, which must not name them once
  // they are gone.
  ~BlockIndex();
  BlockIndex(const BlockIndex&) = delete;
  BlockIndex& operator=(const BlockIndex&) = delete;

  // Reads the whole map from `source` into the tree under g_root (made first
  // if there is none): the root's own lines, and a stand-in for each
  // top-level block, added to the root as the whole-map reading adds it.
  // Applies every reading rule of map_text_reader.h, reading `read_block`
  // bytes at a time (at least one). Returns false when the source could not
  // be read to its end. Raises the reader failure for a "}" with no open
  // block, with g_lineNumber naming its line.
  bool Read(MapSource& source, std::size_t read_block = kReadBlock);

  // How many top-level blocks the map has.
  std::size_t Count() const { return count_; }
  // The `i`th top-level block in reading order.
  IndexedBlock& operator[](std::size_t i) { return chunks_[i / kChunk][i % kChunk]; }
  const IndexedBlock& operator[](std::size_t i) const { return chunks_[i / kChunk][i % kChunk]; }
  // Where the bytes that count end: at the first 0x1A byte or the map's end.
  std::uint64_t End() const { return end_; }
  // True when the last top-level block was closed by its "}".
  bool LastClosed() const { return last_closed_; }

 private:
  static constexpr std::size_t kChunk = 4096;

  friend class BlockIndexSink;
  IndexedBlock& Add();

  // Stand-ins live in chunks, so that they never move once linked in.
  std::vector<std::unique_ptr<IndexedBlock[]>> chunks_;
  std::size_t count_ = 0;
  std::uint64_t end_ = 0;
  bool last_closed_ = true;
};

#endif  // KESTROVETOOL_MAPTREE_BLOCK_INDEX_H
