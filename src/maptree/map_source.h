// Where the bytes of a map come from: read once from start to end, and in
// the rare cases that need it again at offsets already read. The program
// hands in the source that fits its map: bytes in memory here, a file or a
// stream in src/driver/file_source.h.
#ifndef KESTROVETOOL_MAPTREE_MAP_SOURCE_H
#define KESTROVETOOL_MAPTREE_MAP_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <vector>

// Thrown when a map no longer holds what was read from it: it was changed
// (saved by an editor, say) or cut while the tool read it.
struct MapChanged {};

// The bytes of one map.
class MapSource {
 public:
  virtual ~MapSource() = default;

  // The forward reading: copies the next bytes, up to `size`, into `into`
  // and returns how many, which may be fewer than asked; 0 at the end or
  // after a read error (see Failed()).
  virtual std::size_t ReadNext(char* into, std::size_t size) = 0;
  // True when the forward reading ended on a read error, not at the end.
  virtual bool Failed() const = 0;

  // Copies the `size` bytes at `offset`, which the forward reading has
  // read, into `into`: the very bytes it read. Throws MapChanged when they
  // are no longer there.
  virtual void ReadAt(std::uint64_t offset, char* into, std::size_t size) = 0;
  // Throws MapChanged when the map is no longer the one that was opened.
  // Bytes in memory never change.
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
  std::size_t read_ = 0;  // bytes the forward reading has taken
};

// The bytes from `from` to `until` of another source, which its forward
// reading has read, as a forward reading of their own.
class RangeSource final : public MapSource {
 public:
  RangeSource(MapSource& source, std::uint64_t from, std::uint64_t until)
      : source_(source), at_(from), until_(until) {}

  std::size_t ReadNext(char* into, std::size_t size) override;
  bool Failed() const override { return false; }
  void ReadAt(std::uint64_t offset, char* into, std::size_t size) override { source_.ReadAt(offset, into, size); }

 private:
  MapSource& source_;
  std::uint64_t at_;
  std::uint64_t until_;
};

// The number of the map line that holds each of `offsets` (sorted, each
// once), 1 for the first: counted in one pass over the bytes of `source`
// that its forward reading has read, up to the last of them. Throws
// MapChanged when they cannot be read again.
std::vector<std::uint64_t> LinesOf(MapSource& source, const std::vector<std::uint64_t>& offsets);

#endif  // KESTROVETOOL_MAPTREE_MAP_SOURCE_H
