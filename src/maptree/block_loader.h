// The second reading of a map: each top-level block is read again from the
// map into its own nodes when the walk reaches it, and released after it,
// so that only one block's tree exists at a time.
#ifndef KESTROVETOOL_MAPTREE_BLOCK_LOADER_H
#define KESTROVETOOL_MAPTREE_BLOCK_LOADER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "maptree/block_index.h"
#include "maptree/map_node.h"
#include "maptree/map_source.h"

class BlockLoader {
 public:
  // How much of the map one positioned read takes, unless told otherwise.
  static constexpr std::size_t kDefaultWindow = std::size_t{64} << 10;

  // Loads the blocks of `index`, which was read from `source`, taking at
  // most `window` bytes of the map at a time (at least one).
  BlockLoader(BlockIndex& index, MapSource& source, std::size_t window = kDefaultWindow);

  // The number of top-level blocks.
  std::size_t Count() const { return index_.Count(); }
  // False when no line of top-level block `i` can hold the marker.
  bool MayHoldMarker(std::size_t i) const { return index_[i].may_hold_marker != 0; }

  // Reads top-level block `i` again into its node: its lines, in the order
  // SortLines gives them, and its sub-blocks with theirs, as the whole-map
  // reading builds them. While loaded, the node stands alone (its next is
  // null). Only one block is loaded at a time. Throws MapChanged when the
  // map no longer holds the block where the index found it; raises the
  // reader failure when no memory is left for a line.
  MapNode* Load(std::size_t i);
  // Gives back what Load(i) made, and puts the block back in its list.
  void Release(std::size_t i);

 private:
  void ReadRange(std::uint64_t start, std::uint64_t limit, class BlockSink& sink);

  BlockIndex& index_;
  MapSource& source_;
  std::vector<char> window_;
  std::uint64_t window_start_ = 0;  // where the bytes in window_ stand in the map
  std::size_t window_size_ = 0;     // how many of them are there
  MapTreeMark mark_{};              // the tree's memory before the loaded block
  MapNode* next_ = nullptr;         // the loaded block's next in its list
};

// The loader of the map being written, while the walk reads it block by
// block; null when the whole map is in the tree.
extern BlockLoader* g_blockLoader;

#endif  // KESTROVETOOL_MAPTREE_BLOCK_LOADER_H
