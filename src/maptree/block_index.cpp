#include "maptree/block_index.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "maptree/line_scan.h"
#include "maptree/map_text_reader.h"

namespace {

// Small enough that a block read stays in the processor's cache while it is
// scanned, as `wc -l` reads.
constexpr std::size_t kReadBlock = std::size_t{64} << 10;

}  // namespace

// What the first reading does with each piece: the root's own pieces as the
// whole-map reading handles them; inside a top-level block only the braces,
// which tell where it ends. Whether a block may hold the marker comes from
// where the word stands in the raw bytes, found a read block at a time
// before its pieces are handed on.
class BlockIndexSink {
 public:
  explicit BlockIndexSink(BlockIndex& index) : index_(index) {}

  void Piece(const char* piece, std::size_t size, std::uint64_t offset) {
    const char first = size == 0 ? '\n' : piece[0];
    if (depth_ != 0) {
      if (first == '{') {
        ++depth_;
      } else if (first == '}' && --depth_ == 0) {
        Close(offset + size);
      }
      return;
    }
    if (first != '{') {
      ReadMapPiece(piece, size);
      return;
    }
    IndexedBlock& block = index_.Add();
    block.start = offset;
    block.first_line = g_lineNumber;
    g_root->AddBlock(&block.node);
    g_current = &block.node;
    open_ = &block;
    depth_ = 1;
  }

  // Inside a top-level block only braces matter.
  bool OnlyBraces() const { return depth_ != 0; }

  // Notes every place in [from, end) where the word starts; `from` stands
  // at `offset` in the map. Places must come in the order of the map.
  void FindMarkers(const char* from, const char* end, std::uint64_t offset) {
    for (const char* at = FindMarker(from, end); at != end; at = FindMarker(at + 1, end)) {
      markers_.push_back(offset + static_cast<std::uint64_t>(at - from));
    }
  }

  // Settles the places before `handed_on`, whose pieces have all been
  // handed on: inside the block still open they mark it; elsewhere they
  // stood among the root's lines or in blocks already closed. So only the
  // places of one read block wait at any time.
  void Settle(std::uint64_t handed_on) {
    while (next_ < markers_.size() && markers_[next_] < handed_on) {
      if (depth_ != 0 && markers_[next_] >= open_->start) open_->may_hold_marker = 1;
      ++next_;
    }
    markers_.erase(markers_.begin(), markers_.begin() + static_cast<std::ptrdiff_t>(next_));
    next_ = 0;
  }

  // Ends the reading: a block still open runs to `end`.
  void Finish(std::uint64_t end) {
    if (depth_ == 0) return;
    Close(end);
    index_.last_closed_ = false;
  }

 private:
  void Close(std::uint64_t end) {
    // Places before the block stood between blocks, among the root's lines.
    while (next_ < markers_.size() && markers_[next_] < open_->start) ++next_;
    if (next_ < markers_.size() && markers_[next_] < end) open_->may_hold_marker = 1;
    while (next_ < markers_.size() && markers_[next_] < end) ++next_;
    g_current = g_root;
    depth_ = 0;
  }

  BlockIndex& index_;
  IndexedBlock* open_ = nullptr;  // the top-level block being read
  std::uint64_t depth_ = 0;       // blocks open inside the root
  std::vector<std::uint64_t> markers_;  // where the word starts, not yet passed
  std::size_t next_ = 0;                // the first of markers_ not passed
};

BlockIndex::~BlockIndex() {
  if (count_ == 0 || g_root == nullptr) return;
  // The root's list of blocks holds the stand-ins alone, the last one first.
  if (g_root->blocks == &(*this)[count_ - 1].node) g_root->blocks = nullptr;
  g_current = g_root;
}

IndexedBlock& BlockIndex::Add() {
  if (count_ % kChunk == 0) chunks_.emplace_back(new IndexedBlock[kChunk]);
  return (*this)[count_++];
}

bool BlockIndex::Read(MapSource& source) {
  g_failure = "";
  g_lineNumber = 0;
  if (g_root == nullptr) new MapNode;
  BlockIndexSink sink(*this);
  PieceReader<BlockIndexSink> pieces(sink);
  // The last bytes of one read block stay in front of the next, so that a
  // word across the two is found too.
  constexpr std::size_t kTail = kMarkerLength - 1;
  std::vector<char> buffer(kTail + kReadBlock);
  char* const data = buffer.data() + kTail;
  std::size_t tail = 0;
  std::uint64_t offset = 0;
  for (;;) {
    const std::size_t got = source.ReadNext(data, kReadBlock);
    if (got == 0) break;
    if (!pieces.Stopped()) {
      sink.FindMarkers(data - tail, data + got, offset - tail);
      pieces.Feed(data, got);
      sink.Settle(pieces.HandedOn());
      if (pieces.Stopped()) source.StopKeeping();
      const std::size_t kept = std::min(kTail, tail + got);
      std::memmove(data - kept, data + got - kept, kept);
      tail = kept;
    }
    offset += got;
  }
  if (source.Failed()) return false;
  pieces.Finish();
  end_ = pieces.End();
  sink.Finish(end_);
  g_lineNumber = 0;
  return true;
}
