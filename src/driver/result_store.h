// The records and messages of the converted blocks, kept in reading order
// until the map has been read, then written last block first.
#ifndef KESTROVETOOL_DRIVER_RESULT_STORE_H
#define KESTROVETOOL_DRIVER_RESULT_STORE_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "maptree/scratch.h"
#include "maptree/spill_log.h"
#include "rules/out_stream.h"

// Keeps everything in one log, in memory up to a limit and in scratch room
// beyond it, where the places of the parts and blocks go too, each block's
// behind it. Nothing here grows with the number of blocks or the size of one.
class ResultStore {
 public:
  // Holds at most `limit` bytes in memory while `make_scratch` can give
  // room elsewhere; without that room, everything stays in memory.
  ResultStore(std::size_t limit, ScratchMaker make_scratch) : log_(limit, make_scratch) {}

  // Keeps the next `bytes` that the block being converted writes: on the
  // records' stream, or on the messages' (`messages`). Throws ScratchLost
  // when the scratch room fails.
  void AddPart(bool messages, std::string_view bytes);
  // Ends the block being converted; the next part starts another. Throws
  // ScratchLost when the scratch room fails.
  void EndBlock();

  // Puts every byte kept where it can be read back. Throws ScratchLost
  // when the scratch room fails.
  void Seal() { log_.Seal(); }
  // Writes every block's records on `records` and its messages on
  // `messages`, the block read last first, each in the order written.
  // Throws ScratchLost when the scratch room fails, once some of them may
  // have been written.
  void WriteLastFirst(OutStream& records, OutStream& messages);

 private:
  // Hands the log's `size` bytes at `offset` to `into`.
  void Copy(std::uint64_t offset, std::uint64_t size, OutStream& into);

  SpillLog log_;
  std::uint64_t block_start_ = 0;
  bool block_has_parts_ = false;
  bool block_has_messages_ = false;
};

#endif  // KESTROVETOOL_DRIVER_RESULT_STORE_H
