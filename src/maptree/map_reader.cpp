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
}

void MapReader::Hand(MapPiece* piece, std::size_t size, std::size_t advance) {
  piece->data = bytes_ + pos_;
  piece->size = size;
  piece->offset = base_ + pos_;
  pos_ += advance;
}

bool MapReader::Next(MapPiece* piece) {
  for (;;) {
    if (in_line_) {
      const std::size_t content = content_end_ - pos_;
      // The characters one read takes count the line feed too.
      if (content + (has_feed_ ? 1 : 0) > kPieceLength) {
        Hand(piece, kPieceLength, kPieceLength);
      } else {
        Hand(piece, content, line_end_ - pos_);
        in_line_ = false;
      }
      return true;
    }
    const std::size_t from = std::max(pos_, searched_);
    const void* feed = from < end_ ? std::memchr(bytes_ + from, '\n', end_ - from) : nullptr;
    if (feed != nullptr) {
      line_end_ = static_cast<std::size_t>(static_cast<const char*>(feed) - bytes_) + 1;
      content_end_ = line_end_ - 1;
      // A CR just before the line feed is dropped with it.
      if (content_end_ > pos_ && bytes_[content_end_ - 1] == '\r') --content_end_;
      has_feed_ = true;
      in_line_ = true;
      continue;
    }
    searched_ = end_;
    // With no line feed among the next 1025 bytes, the first 1023 are all
    // text (a CR among them cannot be the one dropped before a line feed)
    // and more than a piece's worth follows them: they make a piece of
    // their own, so that a huge line is never held whole.
    if (end_ - pos_ >= kPieceLength + 2) {
      Hand(piece, kPieceLength, kPieceLength);
      return true;
    }
    if (Refill()) continue;
    if (pos_ == end_) return false;
    // A last line without a line feed.
    content_end_ = end_;
    line_end_ = end_;
    has_feed_ = false;
    in_line_ = true;
  }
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

void ReadMapText(const char* data, std::size_t size) {
  if (g_root == nullptr) new MapNode;
  MapReader reader(data, size, 0);
  for (MapPiece piece; reader.Next(&piece);) ReadMapPiece(piece.data, piece.size, piece.offset);
}
