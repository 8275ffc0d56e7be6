#include "driver/file_source.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint64_t kPrime1 = 0x9e3779b185ebca87u;
constexpr std::uint64_t kPrime2 = 0xc2b2ae3d27d4eb4fu;
constexpr std::uint64_t kPrime3 = 0x165667b19e3779f9u;

std::uint64_t RotateLeft(std::uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

std::uint64_t Load64(const unsigned char* bytes) {
  std::uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// One multiplication a word: the bytes are compared with themselves, not
// defended against an adversary.
std::uint64_t Round(std::uint64_t lane, const unsigned char* bytes) {
  return RotateLeft((lane ^ Load64(bytes)) * kPrime1, 29);
}

}  // namespace

void Checksum::Stripe(const unsigned char* bytes) {
  for (int lane = 0; lane < 4; ++lane) lanes_[lane] = Round(lanes_[lane], bytes + 8 * lane);
}

void Checksum::Add(const char* data, std::size_t size) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
  total_ += size;
  if (pending_size_ != 0) {
    const std::size_t part = std::min(size, sizeof pending_ - pending_size_);
    std::memcpy(pending_ + pending_size_, bytes, part);
    pending_size_ += part;
    bytes += part;
    size -= part;
    if (pending_size_ < sizeof pending_) return;
    Stripe(pending_);
    pending_size_ = 0;
  }
  // Four lanes that do not wait for each other, kept out of memory: the
  // bytes read could alias them.
  std::uint64_t a = lanes_[0], b = lanes_[1], c = lanes_[2], d = lanes_[3];
  for (; size >= sizeof pending_; bytes += sizeof pending_, size -= sizeof pending_) {
    a = Round(a, bytes);
    b = Round(b, bytes + 8);
    c = Round(c, bytes + 16);
    d = Round(d, bytes + 24);
  }
  lanes_[0] = a;
  lanes_[1] = b;
  lanes_[2] = c;
  lanes_[3] = d;
  if (size != 0) std::memcpy(pending_, bytes, size);
  pending_size_ = size;
}

std::uint64_t Checksum::Value() const {
  std::uint64_t value = RotateLeft(lanes_[0], 1) + RotateLeft(lanes_[1], 7) + RotateLeft(lanes_[2], 12) +
                        RotateLeft(lanes_[3], 18);
  value ^= total_ * kPrime3;
  for (std::size_t i = 0; i < pending_size_; ++i) value = RotateLeft((value ^ pending_[i]) * kPrime1, 11);
  value ^= value >> 33;
  value *= kPrime2;
  value ^= value >> 29;
  value *= kPrime3;
  value ^= value >> 32;
  return value;
}

FileSource::FileSource(std::FILE* file, const FileIdentity& identity) : file_(file), identity_(identity) {
  // The reading buffer is ours: the stream's own would copy every byte once more.
  std::setvbuf(file, nullptr, _IONBF, 0);
}

std::size_t FileSource::ReadNext(char* into, std::size_t size) {
  const std::size_t got = std::fread(into, 1, size, file_);
  if (got < size) {
    if (std::ferror(file_) != 0) failed_ = true;
    if (std::feof(file_) != 0) at_end_ = true;
  }
  for (std::size_t done = 0; done < got;) {
    const std::size_t part =
        std::min<std::size_t>(got - done, kRegion - static_cast<std::size_t>(read_ % kRegion));
    open_sum_.Add(into + done, part);
    done += part;
    read_ += part;
    if (read_ % kRegion == 0) {
      sums_.push_back(open_sum_.Value());
      open_sum_ = Checksum();
    }
  }
  return got;
}

void FileSource::ReadRegion(std::uint64_t region, char* into, std::size_t size) {
  const std::uint64_t start = region * kRegion;
  if (!ReadFileAt(file_, start, into, size)) throw MapChanged();
  Checksum sum;
  sum.Add(into, size);
  const std::uint64_t expected = region < sums_.size() ? sums_[static_cast<std::size_t>(region)] : open_sum_.Value();
  if (sum.Value() != expected) throw MapChanged();
}

void FileSource::ReadAt(std::uint64_t offset, char* into, std::size_t size) {
  if (offset > read_ || size > read_ - offset) throw MapChanged();
  while (size != 0) {
    const std::uint64_t region = offset / kRegion;
    const std::uint64_t region_start = region * kRegion;
    // The region as far as the first reading read it.
    const std::size_t region_size = static_cast<std::size_t>(std::min<std::uint64_t>(kRegion, read_ - region_start));
    const std::size_t skip = static_cast<std::size_t>(offset - region_start);
    const std::size_t part = std::min(size, region_size - skip);
    if (skip == 0 && part == region_size) {
      ReadRegion(region, into, region_size);
    } else {
      scratch_.resize(kRegion);
      ReadRegion(region, scratch_.data(), region_size);
      std::memcpy(into, scratch_.data() + skip, part);
    }
    into += part;
    offset += part;
    size -= part;
  }
}

void FileSource::CheckUnchanged() {
  FileIdentity now;
  if (!IdentityOf(file_, &now) || !(now == identity_)) throw MapChanged();
  // Read to its end, the file gave as many bytes as it had.
  if (at_end_ && read_ != identity_.size) throw MapChanged();
}

std::unique_ptr<MapSource> MapSourceFor(std::FILE* file) {
  FileIdentity identity;
  if (IdentityOf(file, &identity) && identity.size != 0) return std::make_unique<FileSource>(file, identity);
  return std::make_unique<KeptStreamSource>(file);
}
