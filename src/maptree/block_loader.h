// The second reading of a map: each top-level block is read again from the
// map into a tree of its own when the walk reaches it, and released after
// it, so that only one block's tree exists at a time.
#ifndef KESTROVETOOL_MAPTREE_BLOCK_LOADER_H
#define KESTROVETOOL_MAPTREE_BLOCK_LOADER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "maptree/block_index.h"
#include "maptree/map_node.h"
#include "maptree/map_source.h"

// The lines of a brush held back while its points alone may count: kept
// from one block to the next, so that their memory serves them all.
struct HeldBrushLines {
  struct Line {
    std::uint64_t offset;  // where the line stands in the map
    std::size_t at;        // where its piece stands in texts
    std::size_t size;
  };
  std::vector<Line> lines;
  std::string texts;
};

class BlockLoader {
 public:
  // How much of the map one read takes, unless told otherwise.
  static constexpr std::size_t kWindow = std::size_t{64} << 10;

  // Loads the blocks of `index`, which was read from `source`, reading the
  // map in windows of `window` bytes (at least one) that start at multiples
  // of it.
  BlockLoader(const BlockIndex& index, MapSource& source, std::size_t window = kWindow);

  // Reads top-level block `i` again into a block node of its own, with no
  // next: its lines, in the order SortLines gives them, and its sub-blocks
  // with theirs, as the whole-map reading builds them, but for one thing.
  // A brush (a block inside it without blocks of its own) whose lines all
  // start with a readable point and none holds the marker gives the walk
  // nothing but its points, and only their least and greatest count; so do
  // brushes of that kind that follow one another in their block. Such a
  // run stands as one brush of two lines, "( x y z )" with the least x, y
  // and z of its points and the same with the greatest; the runs that the
  // first reading found are not read again. The walk would write such
  // lines only after a block without lines but with blocks in it; a block
  // that holds one is read with all its lines. Only one block is loaded at
  // a time.
  // Throws MapChanged when the map no longer holds the block where the
  // index found it; raises the reader failure when no memory is left.
  MapNode* Load(std::size_t i);
  // Gives back what the last Load made.
  void Release();

 private:
  // Reads block `i` with brushes kept as their points' corners or not.
  MapNode* Read(std::size_t i, bool fold);
  // Hands the pieces from `from` to `until` to `sink`, the first window
  // read kept for the blocks before (`keep`).
  void ReadRange(std::uint64_t from, std::uint64_t until, bool keep, class BlockSink& sink);
  // The map's bytes from `at` to the end of the window that holds `at`, as
  // far as the index reaches, reading them if need be: into the kept
  // window (`keep`) or the other.
  const char* WindowAt(std::uint64_t at, bool keep, std::uint64_t* window_end);

  const BlockIndex& index_;
  MapSource& source_;
  std::size_t window_size_;
  // Two windows of the map: the one the first bytes of the last block read
  // stand in, which the walk, going last first, likely needs next, and the
  // last other one read, which the block before may end in.
  struct Window {
    std::vector<char> bytes;
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // equal to start while it holds nothing
  };
  Window kept_;
  Window other_;
  HeldBrushLines held_;
  MapTreeMark mark_{};           // the tree's memory before the loaded block
};

#endif  // KESTROVETOOL_MAPTREE_BLOCK_LOADER_H
