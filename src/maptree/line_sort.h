// The lines of one block put in their order within a bound on memory: past
// it, sorted runs of them go to scratch room and are merged as they are
// read back, as sort(1) does with a file larger than its memory.
#ifndef KESTROVETOOL_MAPTREE_LINE_SORT_H
#define KESTROVETOOL_MAPTREE_LINE_SORT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "maptree/scratch.h"

class LineSorter {
 public:
  // Holds about `memory_limit` bytes of lines at most while `make_scratch`
  // gives room for the rest; without that room, all of them.
  LineSorter(std::size_t memory_limit, ScratchMaker make_scratch);

  // Forgets every line added.
  void Clear();
  // Adds a line's text, whose rank is `rank` (see LineRank) and whose piece
  // stands at `offset` in the map. Throws ScratchLost when the scratch
  // room fails.
  void Add(std::string_view text, int rank, std::uint64_t offset);
  // True when no line was added since the last Clear().
  bool Empty() const { return lines_.empty() && runs_.empty(); }

  // Hands every line added to `visit` as (rank, text, offset), in the order
  // of a block's lines: by rank, then by their bytes as unsigned values.
  // Throws ScratchLost when the scratch room fails.
  void Sorted(const std::function<void(int, std::string_view, std::uint64_t)>& visit);

 private:
  struct Line {
    std::uint64_t key;     // LineOrderKey
    std::uint64_t offset;  // where its piece stands in the map
    std::size_t at;        // where its text stands in texts_
    std::uint32_t size;
    std::uint8_t rank;
  };
  struct Run {
    std::uint64_t start;
    std::uint64_t end;
  };

  void SortInMemory();
  // Writes the lines in memory as one sorted run, and forgets them.
  void Spill();

  const std::size_t memory_limit_;
  const ScratchMaker make_scratch_;
  bool tried_scratch_ = false;
  std::unique_ptr<Scratch> scratch_;
  std::uint64_t scratch_size_ = 0;
  std::vector<Line> lines_;
  std::string texts_;
  std::vector<Run> runs_;
  std::vector<char> record_;  // one line as a run holds it
};

#endif  // KESTROVETOOL_MAPTREE_LINE_SORT_H
