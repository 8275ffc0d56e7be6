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

// Spreads every bit of `value` over all of them.
std::uint64_t Mix(std::uint64_t value) {
  value ^= value >> 33;
  value *= kPrime2;
  value ^= value >> 29;
  value *= kPrime3;
  value ^= value >> 32;
  return value;
}

}  // namespace

void Checksum::Stripe(const unsigned char* bytes) {
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    sums_[lane] += Load64(bytes + 8 * lane);
    sums_of_sums_[lane] += sums_[lane];
  }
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
  // The lanes in locals, which the bytes read cannot alias: the compiler
  // keeps them in registers, two lanes to a vector register where it can.
  std::uint64_t sums[kLanes];
  std::uint64_t sums_of_sums[kLanes];
  std::copy(sums_, sums_ + kLanes, sums);
  std::copy(sums_of_sums_, sums_of_sums_ + kLanes, sums_of_sums);
  for (; size >= sizeof pending_; bytes += sizeof pending_, size -= sizeof pending_) {
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
      sums[lane] += Load64(bytes + 8 * lane);
      sums_of_sums[lane] += sums[lane];
    }
  }
  std::copy(sums, sums + kLanes, sums_);
  std::copy(sums_of_sums, sums_of_sums + kLanes, sums_of_sums_);
  if (size != 0) std::memcpy(pending_, bytes, size);
  pending_size_ = size;
}

std::uint64_t Checksum::Value() const {
  std::uint64_t value = total_ * kPrime3;
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    value = RotateLeft(value ^ Mix(sums_[lane] + lane), 27) * kPrime1;
    value = RotateLeft(value ^ Mix(sums_of_sums_[lane] ^ kPrime2), 31) * kPrime1;
  }
  for (std::size_t i = 0; i < pending_size_; ++i) value = RotateLeft((value ^ pending_[i]) * kPrime1, 11);
  return Mix(value);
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
