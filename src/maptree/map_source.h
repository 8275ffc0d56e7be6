// Where the bytes of a map come from: read once from start to end, to index
// its top-level blocks, and then again, block by block, at the offsets the
// index recorded. The program hands in the source that fits its map: bytes
// in memory, a stream kept as it is read, or a file read again where it
// stands (src/driver/file_source.h).
#ifndef KESTROVETOOL_MAPTREE_MAP_SOURCE_H
#define KESTROVETOOL_MAPTREE_MAP_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

// Thrown while a map is read again when it no longer holds what the first
// reading found: it was changed (saved by an editor, say) or cut.
struct MapChanged {};

// The bytes of one map.
class MapSource {
 public:
  virtual ~MapSource() = default;

  // The first reading: copies the next bytes, up to `size`, into `into` and
  // returns how many; 0 at the end or after a read error (see Failed()).
  virtual std::size_t ReadNext(char* into, std::size_t size) = 0;
  // True when the first reading ended on a read error, not at the end.
  virtual bool Failed() const = 0;

  // A later reading: copies the `size` bytes at `offset`, which the first
  // reading has read, into `into`: the very bytes it read. Throws MapChanged
  // when they are no longer there.
  virtual void ReadAt(std::uint64_t offset, char* into, std::size_t size) = 0;
  // Throws MapChanged when the map is no longer the one the first reading
  // read. Bytes that stay in memory never change.
  virtual void CheckUnchanged() {}
};

// Bytes in memory, which must stay there while the source is used.
class MemorySource final : public MapSource {
 public:
  MemorySource(const char* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t ReadNext(char* into, std::size_t size) override;
  bool Failed() const override { return false; }
  void ReadAt(std::uint64_t offset, char* into, std::size_t size) override;

 private:
  const char* data_;
  std::size_t size_;
  std::size_t read_ = 0;  // bytes the first reading has taken
};

// A stream that can be read only once (a pipe, a device, a file that claims
// no size): what the first reading reads is kept in memory, where the
// later readings find it.
class KeptStreamSource final : public MapSource {
 public:
  // `file` is opened in binary mode by the caller, who closes it.
  explicit KeptStreamSource(std::FILE* file) : file_(file) {}

  std::size_t ReadNext(char* into, std::size_t size) override;
  bool Failed() const override { return failed_; }
  void ReadAt(std::uint64_t offset, char* into, std::size_t size) override;

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;

  std::FILE* file_;
  bool failed_ = false;
  // The bytes read so far, in chunks of kChunk that never move.
  std::vector<std::unique_ptr<char[]>> kept_;
  std::uint64_t kept_size_ = 0;
};

// The number of the map line that holds `offset`, 1 for the first, counted
// from the bytes of `source` that the first reading has read; 0 when they
// cannot be read again.
std::uint64_t LineOfOffset(MapSource& source, std::uint64_t offset);

#endif  // KESTROVETOOL_MAPTREE_MAP_SOURCE_H
