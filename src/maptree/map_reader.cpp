#include "maptree/map_reader.h"

#include <algorithm>
#include <cstring>

#include "maptree/line_text.h"

MapReader::MapReader(MapSource& source, std::uint64_t first_offset, std::size_t chunk, std::size_t keep_limit)
    : source_(&source), chunk_(std::max<std::size_t>(chunk, 1)), keep_limit_(keep_limit), base_(first_offset) {}

MapReader::MapReader(const char* data, std::size_t size, std::uint64_t first_offset)
    : source_(nullptr), chunk_(1), keep_limit_(0), bytes_(data), base_(first_offset), at_end_(true) {
  const void* stop = size != 0 ? std::memchr(data, kEndOfMap, size) : nullptr;
  met_end_byte_ = stop != nullptr;
  end_ = stop != nullptr ? static_cast<std::size_t>(static_cast<const char*>(stop) - data) : size;
  read_past_end_byte_ = end_ + 1 < size;
}

bool MapReader::Refill() {
  if (at_end_) return false;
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
