// The reading rules for a map's bytes: how they split into the pieces that
// the reader classifies by their first character. One reader serves every
// reading of a map, so all of them see the same pieces.
#ifndef KESTROVETOOL_MAPTREE_MAP_READER_H
#define KESTROVETOOL_MAPTREE_MAP_READER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "maptree/line_text.h"
#include "maptree/map_node.h"
#include "maptree/map_source.h"

// The longest piece one read of a line hands on: the reader's line buffer
// holds 1024 characters, its terminating NUL included.
constexpr std::size_t kPieceLength = 1023;

// The byte that ends a map: nothing after it counts.
constexpr char kEndOfMap = '\x1a';

// One piece of a line: its characters without the line feed, and where its
// first byte stands in the map.
struct MapPiece {
  const char* data = nullptr;
  std::size_t size = 0;
  std::uint64_t offset = 0;
};

// Cuts the bytes of a source into pieces: a 0x1A byte ends the input, CR LF
// reads as LF (any other CR is an ordinary character), and a line longer
// than 1023 characters, its line feed counted, arrives as pieces of at most
// 1023, each handed on as a line of its own.
//
// A line's pieces start every 1023 bytes from the line's start, so reading
// may also begin at any piece's first byte and still see the same pieces.
class MapReader {
 public:
  // How much of the map one read asks for, unless told otherwise.
  static constexpr std::size_t kChunk = std::size_t{64} << 10;
  // How many bytes Keep() holds at most, unless told otherwise.
  static constexpr std::size_t kKeepLimit = std::size_t{1} << 20;

  // Reads `source`, whose first byte stands at `first_offset` in the map,
  // `chunk` bytes (at least one) at a time.
  explicit MapReader(MapSource& source, std::uint64_t first_offset = 0, std::size_t chunk = kChunk,
                     std::size_t keep_limit = kKeepLimit);
  // Reads the `size` bytes at `data`, which stay there while they are read,
  // in place; the first stands at `first_offset` in the map.
  MapReader(const char* data, std::size_t size, std::uint64_t first_offset);

  // Hands out the next piece, whose bytes stay valid until the next call;
  // false at the end of the bytes that count. Throws MapChanged when the
  // source does.
  bool Next(MapPiece* piece);

  // Holds the bytes from `offset`, the start of a piece handed out, in
  // memory as the reading goes on, while they come to at most the limit;
  // kNoOffset holds none.
  void Keep(std::uint64_t offset) { keep_ = offset; }
  // The bytes from `offset` to the end of the last piece handed out, when
  // they are all still in memory; null otherwise.
  const char* Kept(std::uint64_t offset) const {
    return offset >= base_ && offset - base_ <= pos_ ? bytes_ + (offset - base_) : nullptr;
  }

  // Past the last byte in memory: those after the last piece handed out
  // may be looked at, not handed on.
  const char* BytesEnd() const { return bytes_ + end_; }

  // The offset just past the last byte that counts, once Next() has
  // returned false.
  std::uint64_t End() const { return base_ + end_; }
  // True when a 0x1A byte ended the reading.
  bool MetEndByte() const { return met_end_byte_; }
  // True when bytes after that 0x1A byte came with it (more may follow,
  // which are not read).
  bool ReadPastEndByte() const { return read_past_end_byte_; }

 private:
  // Reads more bytes behind those still needed; false when there are none.
  bool Refill();
  // Hands out `size` bytes at pos_ as a piece, and moves past `advance`.
  void Hand(MapPiece* piece, std::size_t size, std::size_t advance);

  MapSource* source_;  // null for bytes read in place
  const std::size_t chunk_;
  const std::size_t keep_limit_;
  std::vector<char> buffer_;
  const char* bytes_ = nullptr;  // buffer_'s bytes, or those read in place
  std::uint64_t base_;          // where buffer_[0] stands in the map
  std::size_t pos_ = 0;         // the first byte not yet handed out
  std::size_t end_ = 0;         // past the last byte read
  std::size_t searched_ = 0;    // no line feed stands between pos_ and here
  bool at_end_ = false;         // nothing more comes from the source
  bool met_end_byte_ = false;
  bool read_past_end_byte_ = false;
  std::uint64_t keep_ = kNoOffset;
  // The line being cut, once its end is known: where its text ends and where
  // the next line starts.
  bool in_line_ = false;
  bool has_feed_ = false;
  std::size_t content_end_ = 0;
  std::size_t line_end_ = 0;
};

inline void MapReader::Hand(MapPiece* piece, std::size_t size, std::size_t advance) {
  piece->data = bytes_ + pos_;
  piece->size = size;
  piece->offset = base_ + pos_;
  pos_ += advance;
}

inline bool MapReader::Next(MapPiece* piece) {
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
    // One memchr per line: comparing 64-byte blocks at once and walking
    // their bits was measured, and the whole run took as long.
    const std::size_t from = std::max(pos_, searched_);
    const void* feed = from < end_ ? std::memchr(bytes_ + from, '\n', end_ - from) : nullptr;
    if (feed != nullptr) {
      line_end_ = static_cast<std::size_t>(static_cast<const char*>(feed) - bytes_) + 1;
      content_end_ = line_end_ - 1;
      // A CR just before the line feed is dropped with it.
      if (content_end_ > pos_ && bytes_[content_end_ - 1] == '\r') --content_end_;
      // Most lines are one piece: handed on at once.
      if (content_end_ - pos_ < kPieceLength) {
        Hand(piece, content_end_ - pos_, line_end_ - pos_);
        return true;
      }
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

// Tells which pieces of one reading hold the marker word whole, searching
// the bytes in memory ahead of a piece once for the pieces that follow,
// rather than each piece on its own.
class MarkerSearch {
 public:
  // True when the marker word stands whole in `piece`, a piece of `reader`
  // handed out after those asked about before.
  bool In(const MapPiece& piece, const MapReader& reader) {
    const std::uint64_t end = piece.offset + piece.size;
    if (hit_ != kNoOffset && hit_ >= piece.offset) return hit_ + kWord <= end;
    if (hit_ == kNoOffset && end < limit_ + kWord) return false;
    Search(piece, static_cast<std::size_t>(reader.BytesEnd() - piece.data));
    return hit_ != kNoOffset && hit_ + kWord <= end;
  }

  // True when `piece` is a text piece that the marker word stands whole in.
  bool InText(const MapPiece& piece, const MapReader& reader) {
    return PieceKindOf(piece.data, piece.size) == PieceKind::kText && In(piece, reader);
  }

 private:
  static constexpr std::size_t kWord = 8;  // the length of "kestrove"

  // Finds the first marker word that starts in the `size` bytes from the
  // piece's first one.
  void Search(const MapPiece& piece, std::size_t size);

  std::uint64_t hit_ = kNoOffset;  // the first word found from the last search on
  std::uint64_t limit_ = 0;        // where the last search stopped looking for a word's start
};

#endif  // KESTROVETOOL_MAPTREE_MAP_READER_H
