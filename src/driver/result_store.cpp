#include "driver/result_store.h"

#include <algorithm>
#include <cstring>

// The log: for each block, its parts, each a number (its size, twice, plus
// one for messages) and its bytes; then the number of where the block
// starts (twice, plus one when it has messages).

ResultStore::ResultStore(std::size_t limit, ScratchMaker make_scratch) : limit_(limit), make_scratch_(make_scratch) {}

void ResultStore::AddPart(bool messages, std::string_view bytes) {
  if (bytes.empty()) return;
  const std::uint64_t number = (static_cast<std::uint64_t>(bytes.size()) << 1) | (messages ? 1 : 0);
  // Room for the part and the block's end: never more than the limit in memory.
  if (scratch_ == nullptr && size_ + bytes.size() + 2 * sizeof number > limit_) Spill();
  if (!block_has_parts_) block_start_ = size_;
  block_has_parts_ = true;
  block_has_messages_ = block_has_messages_ || messages;
  Append(&number, sizeof number);
  Append(bytes.data(), bytes.size());
}

void ResultStore::EndBlock() {
  if (!block_has_parts_) return;
  const std::uint64_t number = (block_start_ << 1) | (block_has_messages_ ? 1 : 0);
  if (scratch_ == nullptr && size_ + sizeof number > limit_) Spill();
  Append(&number, sizeof number);
  block_has_parts_ = false;
  block_has_messages_ = false;
}

void ResultStore::Append(const void* data, std::size_t size) {
  if (scratch_ != nullptr) {
    // Most parts are small: they reach the scratch a slab at a time.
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
    if (at == 0 && slabs_.size() == size_ / kSlab) slabs_.emplace_back(new char[kSlab]);
    const std::size_t part = std::min(size, kSlab - at);
    std::memcpy(slabs_.back().get() + at, from, part);
    from += part;
    size -= part;
    size_ += part;
  }
}

void ResultStore::FlushPending() {
  if (!pending_.empty() && !scratch_->Append(pending_.data(), pending_.size())) {
    throw ScratchLost();
  }
  pending_.clear();
}

void ResultStore::Spill() {
  if (tried_scratch_) return;
  tried_scratch_ = true;
  // Without room elsewhere, what would go there stays in memory.
  scratch_ = make_scratch_ != nullptr ? make_scratch_() : nullptr;
  if (scratch_ == nullptr) return;
  // What is in memory stays there: the log goes on in the scratch.
  in_memory_ = size_;
  pending_.reserve(kSlab);
}

std::string_view ResultStore::Bytes(std::uint64_t offset, std::uint64_t size) {
  if (scratch_ == nullptr || offset < in_memory_) {
    const std::uint64_t memory_end = scratch_ == nullptr ? size_ : in_memory_;
    const std::size_t at = static_cast<std::size_t>(offset % kSlab);
    const std::size_t part =
        static_cast<std::size_t>(std::min<std::uint64_t>(std::min<std::uint64_t>(size, kSlab - at), memory_end - offset));
    return std::string_view(slabs_[static_cast<std::size_t>(offset / kSlab)].get() + at, part);
  }
  // The scratch holds the log from in_memory_ on. Blocks are read last
  // first: a window that ends where the bytes asked for end serves the
  // blocks before them too.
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

void ResultStore::Copy(std::uint64_t offset, std::uint64_t size, OutStream& into) {
  while (size != 0) {
    const std::string_view bytes = Bytes(offset, size);
    into.WriteRaw(bytes.data(), bytes.size());
    offset += bytes.size();
    size -= bytes.size();
  }
}

std::uint64_t ResultStore::NumberAt(std::uint64_t offset) {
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

void ResultStore::Seal() {
  if (scratch_ != nullptr) FlushPending();
}

void ResultStore::WriteLastFirst(OutStream& records, OutStream& messages) {
  Seal();
  for (std::uint64_t end = size_; end != 0;) {
    const std::uint64_t block = NumberAt(end - sizeof(std::uint64_t));
    const std::uint64_t start = block >> 1;
    const std::uint64_t parts_end = end - sizeof(std::uint64_t);
    for (const bool of_messages : {false, true}) {
      if (of_messages && (block & 1) == 0) break;
      for (std::uint64_t at = start; at < parts_end;) {
        const std::uint64_t part = NumberAt(at);
        if (((part & 1) != 0) == of_messages) Copy(at + sizeof part, part >> 1, of_messages ? messages : records);
        at += sizeof part + (part >> 1);
      }
    }
    end = start;
  }
}
