// Bytes that a run makes and reads back later: appended in order, read at
// any offset, in memory up to a limit and in scratch room beyond it.
#ifndef KESTROVETOOL_MAPTREE_SPILL_LOG_H
#define KESTROVETOOL_MAPTREE_SPILL_LOG_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "maptree/scratch.h"

class SpillLog {
 public:
  // Holds at most `limit` bytes in memory while `make_scratch` can give
  // room elsewhere; without that room, all of them.
  SpillLog(std::size_t limit, ScratchMaker make_scratch);

  // Appends `size` bytes. Throws ScratchLost when the scratch fails.
  void Append(const void* data, std::size_t size);
  // Puts every byte appended where it can be read back. Throws ScratchLost
  // when the scratch fails.
  void Seal();
  // How many bytes were appended.
  std::uint64_t Size() const { return size_; }
  // Forgets every byte, and gives the scratch room back.
  void Clear();

  // The bytes at `offset`, up to `size` of them and at least one, in one
  // piece of memory that stays valid until the next call. Reading last
  // first costs least. Throws ScratchLost when the scratch fails.
  std::string_view Bytes(std::uint64_t offset, std::uint64_t size);
  // The 64-bit number appended at `offset`.
  std::uint64_t NumberAt(std::uint64_t offset);
  // The `size` bytes at `offset`, in `into`.
  void Read(std::uint64_t offset, std::size_t size, std::string& into);

 private:
  static constexpr std::size_t kSlab = std::size_t{1} << 20;

  void Spill();
  void FlushPending();

  const std::size_t limit_;
  const ScratchMaker make_scratch_;
  bool tried_scratch_ = false;
  std::unique_ptr<Scratch> scratch_;
  std::vector<std::unique_ptr<char[]>> slabs_;  // the bytes in memory, kSlab each
  std::uint64_t size_ = 0;
  std::uint64_t in_memory_ = 0;  // with a scratch: the bytes before it
  std::vector<char> pending_;    // the last bytes, not yet in the scratch
  std::vector<char> window_;     // the scratch's bytes from window_start_ on
  std::uint64_t window_start_ = 0;
};

#endif  // KESTROVETOOL_MAPTREE_SPILL_LOG_H
