#include "maptree/spill_log.h"

#include <algorithm>
#include <cstring>

SpillLog::SpillLog(std::size_t limit, ScratchMaker make_scratch) : limit_(limit), make_scratch_(make_scratch) {}

void SpillLog::Clear() {
  // The slabs stay for the next bytes; the scratch goes.
  scratch_.reset();
  tried_scratch_ = false;
  size_ = 0;
  in_memory_ = 0;
  pending_.clear();
  window_.clear();
  window_start_ = 0;
}

void SpillLog::Append(const void* data, std::size_t size) {
  if (size == 0) return;
  // Never more than the limit in memory.
  if (scratch_ == nullptr && size_ + size > limit_) Spill();
  if (scratch_ != nullptr) {
    // Most appends are small: they reach the scratch a slab at a time.
    if (pending_.size() + size > kSlab) FlushPending();
    if (size > kSlab) {
      if (!scratch_->Append(static_cast<const char*>(data), size)) throw ScratchLost();
    } else {
      pending_.insert(pending_.end(), static_cast<const char*>(data), static_cast<const char*>(data) + size);
    }
    size_ += size;
    return;
  }
  const char* from = static_cast<const char*>(data);
  while (size != 0) {
    const std::size_t at = static_cast<std::size_t>(size_ % kSlab);
    const std::size_t slab = static_cast<std::size_t>(size_ / kSlab);
    if (slab == slabs_.size()) slabs_.emplace_back(new char[kSlab]);
    const std::size_t part = std::min(size, kSlab - at);
    std::memcpy(slabs_[slab].get() + at, from, part);
    from += part;
    size -= part;
    size_ += part;
  }
}

void SpillLog::FlushPending() {
  if (!pending_.empty() && !scratch_->Append(pending_.data(), pending_.size())) {
    throw ScratchLost();
  }
  pending_.clear();
}

void SpillLog::Seal() {
  if (scratch_ != nullptr) FlushPending();
}

void SpillLog::Spill() {
  if (tried_scratch_) return;
  tried_scratch_ = true;
  // Without room elsewhere, what would go there stays in memory.
  scratch_ = make_scratch_ != nullptr ? make_scratch_() : nullptr;
  if (scratch_ == nullptr) return;
  // What is in memory stays there: the log goes on in the scratch.
  in_memory_ = size_;
  pending_.reserve(kSlab);
}

std::string_view SpillLog::Bytes(std::uint64_t offset, std::uint64_t size) {
  if (scratch_ == nullptr || offset < in_memory_) {
    const std::uint64_t memory_end = scratch_ == nullptr ? size_ : in_memory_;
    const std::size_t at = static_cast<std::size_t>(offset % kSlab);
    const std::size_t part =
        static_cast<std::size_t>(std::min<std::uint64_t>(std::min<std::uint64_t>(size, kSlab - at), memory_end - offset));
    return std::string_view(slabs_[static_cast<std::size_t>(offset / kSlab)].get() + at, part);
  }
  Seal();
  // The scratch holds the log from in_memory_ on. A window that ends where
  // the bytes asked for end serves the bytes before them too.
  const std::uint64_t from = offset - in_memory_;
  const std::uint64_t window_end = window_start_ + window_.size();
  if (from < window_start_ || from >= window_end) {
    const std::uint64_t end = std::min(from + std::min<std::uint64_t>(size, kSlab), size_ - in_memory_);
    window_start_ = end - std::min<std::uint64_t>(end, kSlab);
    window_.resize(static_cast<std::size_t>(end - window_start_));
    if (!scratch_->ReadAt(window_start_, window_.data(), window_.size())) throw ScratchLost();
  }
  const std::size_t at = static_cast<std::size_t>(from - window_start_);
  return std::string_view(window_.data() + at,
                          static_cast<std::size_t>(std::min<std::uint64_t>(size, window_.size() - at)));
}

void SpillLog::Read(std::uint64_t offset, std::size_t size, std::string& into) {
  into.clear();
  while (into.size() < size) {
    const std::string_view part = Bytes(offset + into.size(), size - into.size());
    into.append(part);
  }
}

std::uint64_t SpillLog::NumberAt(std::uint64_t offset) {
  char bytes[sizeof(std::uint64_t)];
  for (std::size_t done = 0; done < sizeof bytes;) {
    const std::string_view part = Bytes(offset + done, sizeof bytes - done);
    std::memcpy(bytes + done, part.data(), part.size());
    done += part.size();
  }
  std::uint64_t number;
  std::memcpy(&number, bytes, sizeof number);
  return number;
}
