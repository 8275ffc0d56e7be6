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

namespace {

// The line feeds from `from` to `to`. Counted in one-byte tallies of at most
// 255 bytes, which compilers turn into byte-wide compares of many bytes at
// once; std::count's wide tally is four times slower, and the count of the
// checker's places takes a seventh of its run.
std::uint64_t CountFeeds(const char* from, const char* to) {
  std::uint64_t feeds = 0;
  while (from != to) {
    const std::size_t part = std::min<std::size_t>(static_cast<std::size_t>(to - from), 255);
    unsigned char tally = 0;
    for (std::size_t i = 0; i < part; ++i) tally = static_cast<unsigned char>(tally + (from[i] == '\n'));
    feeds += tally;
    from += part;
  }
  return feeds;
}

}  // namespace

std::vector<std::uint64_t> LinesOf(MapSource& source, const std::vector<std::uint64_t>& offsets) {
  std::vector<std::uint64_t> lines(offsets.size(), 1);
  if (offsets.empty()) return lines;
  RangeSource bytes(source, 0, offsets.back());
  std::vector<char> buffer(std::size_t{64} << 10);
  std::uint64_t at = 0;
  std::uint64_t feeds = 0;
  std::size_t next = 0;
  for (;;) {
    while (next < offsets.size() && offsets[next] <= at) lines[next++] = feeds + 1;
    if (next == offsets.size()) return lines;
    const std::size_t got = bytes.ReadNext(buffer.data(), buffer.size());
    if (got == 0) break;
    const char* from = buffer.data();
    while (next < offsets.size() && offsets[next] < at + got) {
      const char* upto = buffer.data() + (offsets[next] - at);
      feeds += CountFeeds(from, upto);
      from = upto;
      lines[next++] = feeds + 1;
    }
    feeds += CountFeeds(from, buffer.data() + got);
    at += got;
  }
  while (next < offsets.size()) lines[next++] = feeds + 1;
  return lines;
}
