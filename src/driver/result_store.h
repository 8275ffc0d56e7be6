// The records and messages of the converted blocks, kept in reading order
// until the map has been read, then written last block first.
#ifndef KESTROVETOOL_DRIVER_RESULT_STORE_H
#define KESTROVETOOL_DRIVER_RESULT_STORE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "maptree/scratch.h"
#include "rules/out_stream.h"

// Keeps everything in one log: in memory up to a limit, and once it would
// pass it, the rest in scratch room, where the places of the parts and
// blocks go too, each block's behind it. Nothing here grows with the
// number of blocks or the size of one.
class ResultStore {
 public:
  // Holds at most `limit` bytes in memory while `make_scratch` can give
  // room elsewhere; without that room, everything stays in memory.
  ResultStore(std::size_t limit, ScratchMaker make_scratch);

  // Keeps the next `bytes` that the block being converted writes: on the
  // records' stream, or on the messages' (`messages`). Throws ScratchLost
  // when the scratch room fails.
  void AddPart(bool messages, std::string_view bytes);
  // Ends the block being converted; the next part starts another. Throws
  // ScratchLost when the scratch room fails.
  void EndBlock();

  // Puts every byte kept where it can be read back. Throws ScratchLost
  // when the scratch room fails.
  void Seal();
  // Writes every block's records on `records` and its messages on
  // `messages`, the block read last first, each in the order written.
  // Throws ScratchLost when the scratch room fails, once some of them
  // may have been written.
  void WriteLastFirst(OutStream& records, OutStream& messages);

 private:
  static constexpr std::size_t kSlab = std::size_t{1} << 20;

  void Append(const void* data, std::size_t size);
  void FlushPending();
  // Moves the log out of memory, when room elsewhere can be had.
  void Spill();
  // Hands the log's `size` bytes at `offset` to `into`.
  void Copy(std::uint64_t offset, std::uint64_t size, OutStream& into);
  std::uint64_t NumberAt(std::uint64_t offset);
  // The bytes at `offset`, up to `size` of them and at least one, in one
  // piece of memory.
  std::string_view Bytes(std::uint64_t offset, std::uint64_t size);

  const std::size_t limit_;
  const ScratchMaker make_scratch_;
  bool tried_scratch_ = false;
  std::unique_ptr<Scratch> scratch_;
  std::vector<std::unique_ptr<char[]>> slabs_;  // the log while in memory, kSlab bytes each
  std::vector<char> pending_;                   // its last bytes, not yet in the scratch
  std::uint64_t size_ = 0;
  std::uint64_t in_memory_ = 0;  // with a scratch: the log's bytes before it
  std::uint64_t block_start_ = 0;
  bool block_has_parts_ = false;
  bool block_has_messages_ = false;
  std::vector<char> window_;  // the scratch's bytes from window_start_ on
  std::uint64_t window_start_ = 0;
};

#endif  // KESTROVETOOL_DRIVER_RESULT_STORE_H
