#include "maptree/map_source.h"

#include <algorithm>
#include <cstring>
#include <vector>

std::size_t MemorySource::ReadNext(char* into, std::size_t size) {
  const std::size_t got = std::min(size, size_ - read_);
  if (got != 0) std::memcpy(into, data_ + read_, got);
  read_ += got;
  return got;
}

void MemorySource::ReadAt(std::uint64_t offset, char* into, std::size_t size) {
  if (offset > size_ || size > size_ - offset) throw MapChanged();
  if (size != 0) std::memcpy(into, data_ + offset, size);
}

std::size_t RangeSource::ReadNext(char* into, std::size_t size) {
  const std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(size, until_ - at_));
  source_.ReadAt(at_, into, got);
  at_ += got;
  return got;
}

std::uint64_t LineOfOffset(MapSource& source, std::uint64_t offset) {
  std::vector<char> chunk(std::size_t{64} << 10);
  std::uint64_t feeds = 0;
  try {
    for (std::uint64_t at = 0; at < offset;) {
      const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), offset - at));
      source.ReadAt(at, chunk.data(), size);
      feeds += static_cast<std::uint64_t>(std::count(chunk.data(), chunk.data() + size, '\n'));
      at += size;
    }
  } catch (const MapChanged&) {
    return 0;
  }
  return feeds + 1;
}
