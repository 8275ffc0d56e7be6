// Room outside memory for bytes a run makes itself (sorted lines, converted
// records): written at its end, read back at any offset. The program hands
// in where it comes from, as it hands in the map's source.
#ifndef KESTROVETOOL_MAPTREE_SCRATCH_H
#define KESTROVETOOL_MAPTREE_SCRATCH_H

#include <cstddef>
#include <cstdint>
#include <memory>

// Thrown when bytes that a run put in its scratch cannot be written there or
// read back (a full temporary folder, say): the run cannot give what the
// map holds. Unlike a malformed map, it can come once output has started,
// while the records are read back to be written.
struct ScratchLost {};

// What the programs say of it.
constexpr const char* kScratchLost = "unable to keep the records in a temporary file";

class Scratch {
 public:
  virtual ~Scratch() = default;

  // Adds `size` bytes at the end; false when they cannot be kept.
  virtual bool Append(const char* data, std::size_t size) = 0;
  // Copies the `size` bytes at `offset`, all written before, into `into`;
  // false when they cannot be read back.
  virtual bool ReadAt(std::uint64_t offset, char* into, std::size_t size) = 0;
};

// Makes a new, empty scratch; null when none can be had, and the caller
// then keeps its bytes in memory.
using ScratchMaker = std::unique_ptr<Scratch> (*)();

#endif  // KESTROVETOOL_MAPTREE_SCRATCH_H
