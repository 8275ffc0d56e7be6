#include "maptree/map_source.h"

#include <algorithm>
#include <cstring>

bool (*g_fileSize)(std::FILE* file, std::uint64_t* size) = nullptr;
bool (*g_readFileAt)(std::FILE* file, std::uint64_t offset, char* into, std::size_t size) = nullptr;

namespace {
constexpr std::size_t kKeptChunk = std::size_t{1} << 20;
}

MapSource::MapSource(std::FILE* file) : file_(file) {
  std::uint64_t size = 0;
  // Files that claim no size at all (those of /proc, say) may still hold
  // bytes: only a size that the reading can be checked against counts.
  seekable_ = g_fileSize != nullptr && g_readFileAt != nullptr && g_fileSize(file, &size) && size != 0;
  size_ = size;
  if (seekable_) {
    keeping_ = false;
    // The reading buffer is ours: the stream's own would copy every byte once more.
    std::setvbuf(file, nullptr, _IONBF, 0);
  }
}

MapSource::MapSource(const char* data, std::size_t size) : size_(size), memory_(data) {}

std::size_t MapSource::ReadNext(char* into, std::size_t size) {
  std::size_t got = 0;
  if (memory_ != nullptr) {
    got = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - read_));
    if (got != 0) std::memcpy(into, memory_ + read_, got);
  } else {
    got = std::fread(into, 1, size, file_);
    if (got < size && std::ferror(file_) != 0) failed_ = true;
  }
  if (keeping_ && memory_ == nullptr) {
    for (std::size_t done = 0; done < got;) {
      const std::size_t at = static_cast<std::size_t>(kept_size_ % kKeptChunk);
      if (at == 0) kept_.emplace_back(new char[kKeptChunk]);
      const std::size_t part = std::min(got - done, kKeptChunk - at);
      std::memcpy(kept_.back().get() + at, into + done, part);
      kept_size_ += part;
      done += part;
    }
  }
  read_ += got;
  return got;
}

void MapSource::ReadAt(std::uint64_t offset, char* into, std::size_t size) {
  if (memory_ != nullptr) {
    if (offset > size_ || size > size_ - offset) throw MapChanged();
    std::memcpy(into, memory_ + offset, size);
    return;
  }
  if (seekable_) {
    if (!g_readFileAt(file_, offset, into, size)) throw MapChanged();
    return;
  }
  if (offset > kept_size_ || size > kept_size_ - offset) throw MapChanged();
  while (size != 0) {
    const std::size_t at = static_cast<std::size_t>(offset % kKeptChunk);
    const std::size_t part = std::min(size, kKeptChunk - at);
    std::memcpy(into, kept_[static_cast<std::size_t>(offset / kKeptChunk)].get() + at, part);
    into += part;
    offset += part;
    size -= part;
  }
}

void MapSource::CheckUnchanged() {
  if (!seekable_) return;
  std::uint64_t now = 0;
  if (!g_fileSize(file_, &now) || now != size_) throw MapChanged();
  // Read to its end, the file gave as many bytes as it had.
  if (std::feof(file_) != 0 && read_ != size_) throw MapChanged();
}
