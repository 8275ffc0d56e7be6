// The reading rules for a map's bytes: how they split into the pieces that
// the reader classifies by their first character. The same rules serve the
// whole-map reading, the first reading that indexes the top-level blocks,
// and the second reading of one block, so all three see the same pieces.
#ifndef KESTROVETOOL_MAPTREE_MAP_TEXT_READER_H
#define KESTROVETOOL_MAPTREE_MAP_TEXT_READER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "maptree/line_scan.h"
#include "maptree/map_node.h"

// The longest piece one read of a line hands on: the reader's line buffer
// holds 1024 characters, its terminating NUL included.
constexpr std::size_t kPieceLength = 1023;

// Splits bytes handed over in blocks of any size into pieces: a 0x1A byte
// ends the input, CR LF reads as LF (any other CR is an ordinary character),
// and a line longer than 1023 characters arrives as pieces of at most 1023,
// each handed on as a line of its own. A piece never holds its line feed.
// Each piece goes to sink.Piece(piece, size, offset), `offset` being where
// its first byte stands, counted from the offset given to the constructor.
// While sink.OnlyBraces() is true, the sink does nothing with a piece that
// does not begin with a brace, and such pieces may not be handed on; it is
// told instead, by sink.MarkerWord(), of each marker word in the lines
// passed over.
// g_lineNumber is raised by one at the start of every line, so that it
// names the line of the piece being handed on.
//
// A line's pieces start every 1023 bytes from the line's start, so reading
// may also begin at any piece's first byte and still see the same pieces.
template <typename Sink>
class PieceReader {
 public:
  explicit PieceReader(Sink& sink, std::uint64_t first_offset = 0) : sink_(sink), position_(first_offset) {}

  // Reads the next `size` bytes.
  void Feed(const char* data, std::size_t size) {
    if (stopped_) return;
    if (const void* stop = std::memchr(data, 0x1A, size)) {
      size = static_cast<std::size_t>(static_cast<const char*>(stop) - data);
      stopped_ = true;
    }
    const std::uint64_t base = position_;
    position_ += size;
    const char* const end = data + size;
    const char* start = data;
    if (!carry_.empty()) {
      // The carried line ends in this block, or goes on past it.
      const char* feed = FindLineFeed(start, end);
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
    // Just past the last line feed: the lines before it are whole.
    const char* lines_end = nullptr;
    auto skim = [&]() {
      if (lines_end == nullptr) {
        lines_end = end;
        while (lines_end != start && lines_end[-1] != '\n') --lines_end;
      }
      start = Skim(start, lines_end, base, data);
    };
    if (sink_.OnlyBraces()) skim();
    LineFeeds feeds(start, end);
    for (const char* feed = feeds.Next(); feed != end; feed = feeds.Next()) {
      const std::uint64_t offset = base + static_cast<std::uint64_t>(start - data);
      if (static_cast<std::size_t>(feed - start) < kPieceLength) {
        // Most lines: one piece, without its CR LF.
        ++g_lineNumber;
        const char* content_end = feed != start && feed[-1] == '\r' ? feed - 1 : feed;
        sink_.Piece(start, static_cast<std::size_t>(content_end - start), offset);
      } else {
        Line(start, feed, true, offset);
      }
      start = feed + 1;
      if (sink_.OnlyBraces()) {
        skim();
        feeds = LineFeeds(start, end);
      }
    }
    // The line goes on in the next block. Its leading pieces can be handed
    // on already, so that a huge line is never held twice.
    std::uint64_t offset = base + static_cast<std::uint64_t>(start - data);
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
  // Hands on, of the whole lines from `start` on, only the pieces that
  // begin with a brace, for as long as the sink asks for no other; the
  // other lines are only counted. Finds line feeds and braces 64 bytes at a
  // time. `lines_end` stands just past the last line feed of the block fed.
  // Returns the start of the first line not handed on: where the sink
  // asked for every piece again, or `lines_end`.
  const char* Skim(const char* start, const char* lines_end, std::uint64_t base, const char* data) {
    std::uint64_t lines = g_lineNumber;  // lines begun before `at`
    unsigned long long line_starts = 1;  // bit 0: whether `at` starts a line
    unsigned long long k_before = 0;     // bit 0: whether the byte before `at` is a 'k'
    // 64-byte steps in a row without a line feed: a line of 1023 characters
    // or more spans at least 14 of them.
    unsigned bare_steps = 0;
    for (const char* at = start; at < lines_end; at += 64) {
      const std::size_t count = std::min<std::size_t>(64, static_cast<std::size_t>(lines_end - at));
      const ByteMasks masks = MasksOf(at, count);
      // Where "ke" starts, the step before this one included (bit 0 then
      // stands for the byte before `at`).
      unsigned long long words = (masks.k & (masks.e >> 1)) << 1 | (k_before & masks.e);
      k_before = count == 64 ? masks.k >> 63 : 0;
      if (masks.feeds == 0) {
        ++bare_steps;
        if ((line_starts & masks.braces) == 0) {
          Words(words, at, lines_end);
          line_starts = 0;
          continue;
        }
      } else {
        if (bare_steps >= 14) {
          const char* feed = at + LowestSetBit(masks.feeds);
          const char* line = feed;
          while (line != start && line[-1] != '\n') --line;
          if (static_cast<std::size_t>(feed - line) >= kPieceLength) {
            // A long line ends here: its pieces after the first one.
            g_lineNumber = lines + 1;
            if (!RestOfLine(line, feed, base, data)) return feed + 1;
          }
        }
        bare_steps = 0;
      }
      const unsigned long long valid = count == 64 ? ~0ull : (1ull << count) - 1;
      unsigned long long candidates = (line_starts | (masks.feeds << 1)) & masks.braces & valid;
      for (; candidates != 0; candidates &= candidates - 1) {
        const unsigned bit = LowestSetBit(candidates);
        // The words before the brace stand inside the block still open.
        Words(words & ((2ull << bit) - 1), at, lines_end);
        words &= ~((2ull << bit) - 1);
        g_lineNumber = lines + SetBits(masks.feeds & ((1ull << bit) - 1)) + 1;
        const char* piece = at + bit;
        const char* feed = FindLineFeed(piece, lines_end);
        const char* content_end = feed != piece && feed[-1] == '\r' ? feed - 1 : feed;
        const std::size_t content = static_cast<std::size_t>(content_end - piece);
        sink_.Piece(piece, content + 1 > kPieceLength ? kPieceLength : content,
                    base + static_cast<std::uint64_t>(piece - data));
        if (!sink_.OnlyBraces()) {
          // Whatever follows in this line goes on in full.
          if (content + 1 > kPieceLength) RestOfLine(piece, feed, base, data);
          return feed + 1;
        }
      }
      Words(words, at, lines_end);
      lines += SetBits(masks.feeds);
      line_starts = masks.feeds >> 63;
    }
    g_lineNumber = lines;
    return lines_end;
  }

  // Tells the sink of the marker word wherever it stands whole before
  // `lines_end` at a place whose bit is set in `words`: bit 0 for the byte
  // before `step`, bit 1 for `step` and so on.
  void Words(unsigned long long words, const char* step, const char* lines_end) {
    for (; words != 0; words &= words - 1) {
      const char* at = step + LowestSetBit(words) - 1;
      if (static_cast<std::size_t>(lines_end - at) >= kMarkerLength &&
          std::memcmp(at, kMarkerWord, kMarkerLength) == 0) {
        sink_.MarkerWord();
      }
    }
  }

  // Hands on the pieces after the first of the line from `start` to `feed`:
  // while the sink asks only for braces, those that begin with one; after
  // it asks for all, every one. False when it asks for all at the end.
  bool RestOfLine(const char* start, const char* feed, std::uint64_t base, const char* data) {
    const char* content_end = feed != start && feed[-1] == '\r' ? feed - 1 : feed;
    const std::size_t content = static_cast<std::size_t>(content_end - start);
    const std::size_t length = content + 1;
    for (std::size_t at = kPieceLength; at < length; at += kPieceLength) {
      const std::size_t size = length - at > kPieceLength ? kPieceLength : content - at;
      const char first = size == 0 ? '\n' : start[at];
      if (!sink_.OnlyBraces() || first == '{' || first == '}') {
        sink_.Piece(start + at, size, base + static_cast<std::uint64_t>(start + at - data));
      }
    }
    return sink_.OnlyBraces();
  }

  // With no line feed among the next 1025 bytes, the first 1023 are all
  // text (a CR among them cannot be the one dropped before a line feed) and
  // more than a piece's worth follows them: they make a piece of their own.
  std::size_t LeadingPieces(const char* start, const char* end, std::uint64_t offset) {
    std::size_t taken = 0;
    while (static_cast<std::size_t>(end - start) - taken >= kPieceLength + 2) {
      if (!in_line_) {
        ++g_lineNumber;
        in_line_ = true;
      }
      sink_.Piece(start + taken, kPieceLength, offset + taken);
      taken += kPieceLength;
    }
    return taken;
  }

  void Line(const char* start, const char* content_end, bool has_feed, std::uint64_t offset) {
    if (!in_line_) ++g_lineNumber;
    in_line_ = false;
    if (has_feed && content_end > start && content_end[-1] == '\r') --content_end;
    const std::size_t content = static_cast<std::size_t>(content_end - start);
    // The characters the line hands to the reader, its line feed included.
    const std::size_t length = content + (has_feed ? 1 : 0);
    std::size_t at = 0;
    for (; length - at > kPieceLength; at += kPieceLength) sink_.Piece(start + at, kPieceLength, offset + at);
    sink_.Piece(start + at, content - at, offset + at);
  }

  Sink& sink_;
  std::uint64_t position_;         // offset of the next byte fed
  std::string carry_;              // the part of a line that the next block goes on with
  std::uint64_t carry_offset_ = 0;  // where carry_ starts
  bool in_line_ = false;           // pieces of the current line were handed on already
  bool stopped_ = false;           // a 0x1A byte was met
};

// Reads a whole map into the tree, handed over in blocks of any size, as
// ReadMapPiece reads each piece, on g_root (made first if there is none).
// Raises the reader failure as ReadMapPiece does; g_lineNumber tells the line.
class MapTextReader {
 public:
  // Starts a reading: no failure yet, no line read.
  MapTextReader();
  // Reads the next `size` bytes of the map.
  void Feed(const char* data, std::size_t size);
  // Reads a last line that has no line feed; call once, after the last Feed.
  // No line is being read any more afterwards (g_lineNumber is 0).
  void Finish();

 private:
  struct TreeSink {
    void Piece(const char* piece, std::size_t size, std::uint64_t) { ReadMapPiece(piece, size); }
    static constexpr bool OnlyBraces() { return false; }
    void MarkerWord() {}
  };
  TreeSink sink_;
  PieceReader<TreeSink> pieces_;
};

// Reads a whole map held in memory into the tree, as MapTextReader does.
void ReadMapText(const char* data, std::size_t size);

#endif  // KESTROVETOOL_MAPTREE_MAP_TEXT_READER_H
