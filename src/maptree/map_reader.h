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
#if defined(_MSC_VER) && defined(_M_X64) && !defined(__clang__)
#include <intrin.h>
#endif

#include "maptree/line_text.h"
#include "maptree/map_node.h"
#include "maptree/map_source.h"

// The longest piece one read of a line hands on: the reader's line buffer
// holds 1024 characters, its terminating NUL included.
constexpr std::size_t kPieceLength = 1023;

// The byte that ends a map: nothing after it counts.
constexpr char kEndOfMap = '\x1a';

// How a reader finds line feeds: a block of bytes compared at once, where
// the processor can (SSE2 on x86-64), or one memchr per line, the plain
// way that the other is checked against. Both hand out the same pieces.
enum class FeedSearch { kBlocks, kPlain };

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
                     std::size_t keep_limit = kKeepLimit, FeedSearch search = FeedSearch::kBlocks);
  // Reads the `size` bytes at `data`, which stay there while they are read,
  // in place; the first stands at `first_offset` in the map.
  MapReader(const char* data, std::size_t size, std::uint64_t first_offset,
            FeedSearch search = FeedSearch::kBlocks);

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
  // The first line feed at or after `from` (at most end_), or end_ when
  // there is none: from the known blocks while `from` is among them, else
  // by Search().
  std::size_t FeedFrom(std::size_t from);
  // FeedFrom() past the known blocks: those that follow, compared a window
  // at a time.
  std::size_t Search(std::size_t from);

  // The index of the lowest bit set in `bits`, which is not zero.
  static unsigned LowestBit(std::uint64_t bits);

  // How many bytes the feeds of one block are known for, a bit each, and
  // how many blocks are compared at a time: one tight pass over them costs
  // less than a search that stops at every line.
  static constexpr std::size_t kBlock = 64;
  static constexpr std::size_t kWindow = 16;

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
  const bool plain_;
  // Where the line feeds are known, from feeds_at_ to feeds_end_: bit i of
  // feeds_[b] tells whether byte feeds_at_ + 64 * b + i is one. The bytes
  // stay put until Refill() moves them.
  std::size_t feeds_at_ = 0;
  std::size_t feeds_end_ = 0;
  std::size_t feeds_blocks_ = 0;
  std::uint64_t feeds_[kWindow] = {};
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

inline unsigned MapReader::LowestBit(std::uint64_t bits) {
#if defined(__GNUC__) || defined(__clang__)
  return static_cast<unsigned>(__builtin_ctzll(bits));
#elif defined(_MSC_VER) && defined(_M_X64)
  unsigned long at = 0;
  _BitScanForward64(&at, bits);
  return static_cast<unsigned>(at);
#else
  unsigned at = 0;
  for (; (bits & 1) == 0; bits >>= 1) ++at;
  return at;
#endif
}

inline std::size_t MapReader::FeedFrom(std::size_t from) {
  if (from < feeds_end_ && from >= feeds_at_) {
    const std::size_t into = from - feeds_at_;
    std::size_t block = into / kBlock;
    const std::uint64_t later = feeds_[block] >> (into % kBlock);
    if (later != 0) return from + LowestBit(later);
    for (++block; block < feeds_blocks_; ++block) {
      if (feeds_[block] != 0) return feeds_at_ + block * kBlock + LowestBit(feeds_[block]);
    }
    from = feeds_end_;
  }
  return Search(from);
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
    const std::size_t feed = FeedFrom(std::max(pos_, searched_));
    if (feed != end_) {
      line_end_ = feed + 1;
      content_end_ = feed;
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
