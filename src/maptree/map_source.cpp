#include "maptree/map_source.h"

#include <algorithm>
#include <cstring>

#include "maptree/map_text_reader.h"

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

std::size_t KeptStreamSource::ReadNext(char* into, std::size_t size) {
  const std::size_t got = std::fread(into, 1, size, file_);
  if (got < size && std::ferror(file_) != 0) failed_ = true;
  for (std::size_t done = 0; done < got;) {
    const std::size_t at = static_cast<std::size_t>(kept_size_ % kChunk);
    if (at == 0) kept_.emplace_back(new char[kChunk]);
    const std::size_t part = std::min(got - done, kChunk - at);
    std::memcpy(kept_.back().get() + at, into + done, part);
    kept_size_ += part;
    done += part;
  }
  return got;
}

void KeptStreamSource::ReadAt(std::uint64_t offset, char* into, std::size_t size) {
  if (offset > kept_size_ || size > kept_size_ - offset) throw MapChanged();
  while (size != 0) {
    const std::size_t at = static_cast<std::size_t>(offset % kChunk);
    const std::size_t part = std::min(size, kChunk - at);
    std::memcpy(into, kept_[static_cast<std::size_t>(offset / kChunk)].get() + at, part);
    into += part;
    offset += part;
    size -= part;
  }
}

std::uint64_t LineOfOffset(MapSource& source, std::uint64_t offset) {
  std::vector<char> chunk(std::size_t{64} << 10);
  std::uint64_t feeds = 0;
  try {
    for (std::uint64_t at = 0; at < offset;) {
      const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), offset - at));
      source.ReadAt(at, chunk.data(), size);
      feeds += CountLineFeeds(chunk.data(), size);
      at += size;
    }
  } catch (const MapChanged&) {
    return 0;
  }
  return feeds + 1;
}
