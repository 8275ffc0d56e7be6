// The reading rules for a map's bytes: how they split into the pieces that
// the reader classifies by their first character. One reader serves every
// reading of a map (the whole map at once, the first reading that indexes
// its top-level blocks, the second reading of one block), so all of them
// see the same pieces.
#ifndef KESTROVETOOL_MAPTREE_MAP_TEXT_READER_H
#define KESTROVETOOL_MAPTREE_MAP_TEXT_READER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// The longest piece one read of a line hands on: the reader's line buffer
// holds 1024 characters, its terminating NUL included.
constexpr std::size_t kPieceLength = 1023;

// The byte that ends a map: nothing after it counts.
constexpr char kEndOfMap = '\x1a';

// Splits bytes handed over in chunks of any size into pieces: a 0x1A byte
// ends the input, CR LF reads as LF (any other CR is an ordinary character),
// and a line longer than 1023 characters arrives as pieces of at most 1023,
// each handed on as a line of its own. A piece never holds its line feed.
// Each piece goes to sink.Piece(piece, size, offset), `offset` being where
// its first byte stands, counted from the offset given to the constructor.
//
// A line's pieces start every 1023 bytes from the line's start, so reading
// may also begin at any piece's first byte and still see the same pieces.
template <typename Sink>
class PieceReader {
 public:
  // Hands pieces to `sink`, counting offsets from `first_offset`. Bytes
  // that a reading has found to come before the map's end hold no 0x1A,
  // and need not be searched for one again (`before_end`).
  explicit PieceReader(Sink& sink, std::uint64_t first_offset = 0, bool before_end = false)
      : sink_(sink), position_(first_offset), before_end_(before_end) {}

  // Reads the next `size` bytes.
  void Feed(const char* data, std::size_t size) {
    if (stopped_) return;
    if (const void* stop = before_end_ ? nullptr : std::memchr(data, kEndOfMap, size)) {
      size = static_cast<std::size_t>(static_cast<const char*>(stop) - data);
      stopped_ = true;
    }
    const std::uint64_t base = position_;
    position_ += size;
    const char* const end = data + size;
    const char* start = data;
    if (!carry_.empty()) {
      // The carried line ends in this chunk, or goes on past it.
      const char* feed = FindFeed(start, end);
      if (feed == end) {
        carry_.append(start, end);
        const std::size_t taken = LeadingPieces(carry_.data(), carry_.data() + carry_.size(), carry_offset_);
        carry_.erase(0, taken);
        carry_offset_ += taken;
        return;
      }
      carry_.append(start, feed);
      Line(carry_.data(), carry_.data() + carry_.size(), true, carry_offset_);
      carry_.clear();
      start = feed + 1;
    }
    for (const char* feed = FindFeed(start, end); feed != end; feed = FindFeed(start, end)) {
      Line(start, feed, true, base + static_cast<std::uint64_t>(start - data));
      start = feed + 1;
    }
    // The line goes on in the next chunk. Its leading pieces can be handed
    // on already, so that a huge line is never held whole.
    const std::uint64_t offset = base + static_cast<std::uint64_t>(start - data);
    const std::size_t taken = LeadingPieces(start, end, offset);
    carry_.assign(start + taken, end);
    carry_offset_ = offset + taken;
  }

  // Reads a last line that has no line feed; call once, after the last Feed.
  void Finish() {
    if (!carry_.empty()) Line(carry_.data(), carry_.data() + carry_.size(), false, carry_offset_);
    carry_.clear();
    carry_.shrink_to_fit();
    stopped_ = true;
  }

  // True once a 0x1A byte was met: nothing after it counts.
  bool Stopped() const { return stopped_; }
  // The offset just past the last byte that counts so far.
  std::uint64_t End() const { return position_; }

 private:
  static const char* FindFeed(const char* from, const char* end) {
    const void* found = std::memchr(from, '\n', static_cast<std::size_t>(end - from));
    return found != nullptr ? static_cast<const char*>(found) : end;
  }

  // With no line feed among the next 1025 bytes, the first 1023 are all
  // text (a CR among them cannot be the one dropped before a line feed) and
  // more than a piece's worth follows them: they make a piece of their own.
  std::size_t LeadingPieces(const char* start, const char* end, std::uint64_t offset) {
    std::size_t taken = 0;
    while (static_cast<std::size_t>(end - start) - taken >= kPieceLength + 2) {
      sink_.Piece(start + taken, kPieceLength, offset + taken);
      taken += kPieceLength;
    }
    return taken;
  }

  // Hands on the line from `start` to `content_end`, where its line feed
  // stands if it has one.
  void Line(const char* start, const char* content_end, bool has_feed, std::uint64_t offset) {
    if (has_feed && content_end > start && content_end[-1] == '\r') --content_end;
    const std::size_t content = static_cast<std::size_t>(content_end - start);
    // The characters one read takes count the line feed too.
    const std::size_t length = content + (has_feed ? 1 : 0);
    std::size_t at = 0;
    for (; length - at > kPieceLength; at += kPieceLength) sink_.Piece(start + at, kPieceLength, offset + at);
    sink_.Piece(start + at, content - at, offset + at);
  }

  Sink& sink_;
  std::uint64_t position_;          // offset of the next byte fed
  std::string carry_;               // the part of a line that the next chunk goes on with
  std::uint64_t carry_offset_ = 0;  // where carry_ starts
  const bool before_end_;
  bool stopped_ = false;            // a 0x1A byte was met
};

// The number of line feeds in `size` bytes at `data`.
std::uint64_t CountLineFeeds(const char* data, std::size_t size);

// Reads a whole map held in memory into the tree, each piece as
// ReadMapPiece reads it, on g_root (made first if there is none). Raises
// the reader failure as ReadMapPiece does, with g_failureLine set.
void ReadMapText(const char* data, std::size_t size);

#endif  // KESTROVETOOL_MAPTREE_MAP_TEXT_READER_H
