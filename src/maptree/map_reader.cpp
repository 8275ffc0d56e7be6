#include "maptree/map_reader.h"

#include <algorithm>
#include <cstring>

// SSE2 is part of every x86-64 processor: no check at run time is needed.
#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define KESTROVETOOL_FEED_BLOCKS 1
#endif

#include "maptree/line_text.h"

namespace {

#if defined(KESTROVETOOL_FEED_BLOCKS)
constexpr bool kFeedBlocks = true;

// Bit i tells whether at[i] is a line feed, for the 64 bytes from `at`.
std::uint64_t FeedsOf(const char* at) {
  const __m128i feed = _mm_set1_epi8('\n');
  std::uint64_t feeds = 0;
  for (int part = 0; part < 4; ++part) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * part));
    const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed)));
    feeds |= std::uint64_t{bits} << (16 * part);
  }
  return feeds;
}
#else
constexpr bool kFeedBlocks = false;

std::uint64_t FeedsOf(const char*) { return 0; }
#endif

}  // namespace

MapReader::MapReader(MapSource& source, std::uint64_t first_offset, std::size_t chunk, std::size_t keep_limit,
                     FeedSearch search)
    : source_(&source),
      chunk_(std::max<std::size_t>(chunk, 1)),
      keep_limit_(keep_limit),
      base_(first_offset),
      plain_(search == FeedSearch::kPlain) {}

MapReader::MapReader(const char* data, std::size_t size, std::uint64_t first_offset, FeedSearch search)
    : source_(nullptr),
      chunk_(1),
      keep_limit_(0),
      bytes_(data),
      base_(first_offset),
      at_end_(true),
      plain_(search == FeedSearch::kPlain) {
  const void* stop = size != 0 ? std::memchr(data, kEndOfMap, size) : nullptr;
  met_end_byte_ = stop != nullptr;
  end_ = stop != nullptr ? static_cast<std::size_t>(static_cast<const char*>(stop) - data) : size;
  read_past_end_byte_ = end_ + 1 < size;
}

std::size_t MapReader::Search(std::size_t from) {
  static_assert(kBlock == 64, "a block's feeds are the bits of one 64-bit word");
  if (kFeedBlocks && !plain_) {
    // A window of blocks at a time, while whole blocks are left.
    while (end_ - from >= kBlock) {
      const std::size_t blocks = std::min(kWindow, (end_ - from) / kBlock);
      std::uint64_t any = 0;
      for (std::size_t block = 0; block < blocks; ++block) {
        feeds_[block] = FeedsOf(bytes_ + from + block * kBlock);
        any |= feeds_[block];
      }
      feeds_at_ = from;
      feeds_end_ = from + blocks * kBlock;
      feeds_blocks_ = blocks;
      if (any != 0) {
        for (std::size_t block = 0;; ++block) {
          if (feeds_[block] != 0) return from + block * kBlock + LowestBit(feeds_[block]);
        }
      }
      from = feeds_end_;
    }
  }
  // Fewer bytes than a block are left, or no blocks are compared.
  const void* feed = from < end_ ? std::memchr(bytes_ + from, '\n', end_ - from) : nullptr;
  return feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - bytes_) : end_;
}

bool MapReader::Refill() {
  if (at_end_) return false;
  // The bytes move: their feeds are compared again.
  feeds_end_ = 0;
  // What stays: the line being read, and the bytes asked to be kept while
  // they fit the limit.
  std::size_t stay = pos_;
  if (keep_ != kNoOffset && keep_ >= base_ && keep_ - base_ <= pos_) {
    const std::size_t kept = static_cast<std::size_t>(keep_ - base_);
    if (end_ - kept + chunk_ <= keep_limit_) stay = kept;
  }
  if (stay != 0) {
    std::memmove(buffer_.data(), buffer_.data() + stay, end_ - stay);
    base_ += stay;
    pos_ -= stay;
    end_ -= stay;
    searched_ -= std::min(searched_, stay);
  }
  if (buffer_.size() < end_ + chunk_) buffer_.resize(end_ + chunk_);
  bytes_ = buffer_.data();
  const std::size_t got = source_->ReadNext(buffer_.data() + end_, chunk_);
  if (got == 0) {
    at_end_ = true;
    return false;
  }
  // Nothing after a 0x1A byte counts, and nothing more is read: a pipe that
  // goes on after it must not hold the run.
  if (const void* stop = std::memchr(bytes_ + end_, kEndOfMap, got)) {
    read_past_end_byte_ = static_cast<const char*>(stop) + 1 < bytes_ + end_ + got;
    end_ = static_cast<std::size_t>(static_cast<const char*>(stop) - bytes_);
    at_end_ = true;
    met_end_byte_ = true;
    return true;
  }
  end_ += got;
  return true;
}

void MarkerSearch::Search(const MapPiece& piece, std::size_t size) {
  hit_ = kNoOffset;
  limit_ = piece.offset + (size >= kWord ? size - kWord + 1 : 0);
  const char* at = piece.data;
  const char* const last = piece.data + (size >= kWord ? size - kWord + 1 : 0);
  while (at < last) {
    at = static_cast<const char*>(std::memchr(at, kMarkerWord[0], static_cast<std::size_t>(last - at)));
    if (at == nullptr) return;
    if (std::memcmp(at, kMarkerWord.data(), kWord) == 0) {
      hit_ = piece.offset + static_cast<std::uint64_t>(at - piece.data);
      return;
    }
    ++at;
  }
}
