// Where the bytes of a map come from: read once from start to end, to index
// its top-level blocks, and then again, block by block, at the offsets the
// index recorded.
#ifndef KESTROVETOOL_MAPTREE_MAP_SOURCE_H
#define KESTROVETOOL_MAPTREE_MAP_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

// The system's part, set by the program (see src/driver/platform.h); while
// either is unset, every file counts as one that cannot be read twice.
//
// Stores the size of `file` in `size` and returns true when it is a regular
// file that positioned reads can read again; false for pipes and devices.
extern bool (*g_fileSize)(std::FILE* file, std::uint64_t* size);
// Reads exactly `size` bytes at `offset` of `file`, without using or moving
// its stream position; false on a read error or when fewer bytes are there.
extern bool (*g_readFileAt)(std::FILE* file, std::uint64_t offset, char* into, std::size_t size);

// Thrown while a map is read the second time when it no longer holds what
// the first reading found: it was changed (saved by an editor, say) or cut.
struct MapChanged {};

// The bytes of one map, as a file opened by the caller or as bytes in memory.
class MapSource {
 public:
  // A map file, opened in binary mode by the caller, who closes it after the
  // last reading. A regular file is read again where it stands; any other
  // (a pipe, a device) keeps what the first reading reads, in memory.
  explicit MapSource(std::FILE* file);
  // Bytes in memory, which must stay there while the source is used.
  MapSource(const char* data, std::size_t size);
  MapSource(const MapSource&) = delete;
  MapSource& operator=(const MapSource&) = delete;

  // The first reading: copies the next bytes, up to `size`, into `into` and
  // returns how many; 0 at the end or after a read error (see Failed()).
  std::size_t ReadNext(char* into, std::size_t size);
  // True when the first reading ended on a read error, not at the end.
  bool Failed() const { return failed_; }
  // Bytes the first reading reads from now on need not be kept: the
  // second reading never asks for them.
  void StopKeeping() { keeping_ = false; }

  // The second reading: copies the `size` bytes at `offset` into `into`.
  // Throws MapChanged when they are no longer there.
  void ReadAt(std::uint64_t offset, char* into, std::size_t size);
  // Throws MapChanged when the map is no longer as large as it was.
  void CheckUnchanged();

  // True when the second reading reads the map's file again, false when it
  // reads bytes held in memory.
  bool ReadsFileAgain() const { return file_ != nullptr && seekable_; }

 private:
  std::FILE* file_ = nullptr;
  bool seekable_ = false;
  bool failed_ = false;
  bool keeping_ = true;
  std::uint64_t size_ = 0;  // a regular file's size when it was opened
  std::uint64_t read_ = 0;  // bytes the first reading has read so far
  const char* memory_ = nullptr;
  // What a map that cannot be read twice keeps, in chunks of kKeptChunk.
  std::vector<std::unique_ptr<char[]>> kept_;
  std::uint64_t kept_size_ = 0;
};

#endif  // KESTROVETOOL_MAPTREE_MAP_SOURCE_H
