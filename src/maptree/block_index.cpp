#include "maptree/block_index.h"

#include <algorithm>
#include <vector>

#include "maptree/line_scan.h"
#include "maptree/map_text_reader.h"

// What the first reading does with each piece: the root's own pieces as the
// whole-map reading handles them; inside a top-level block only the braces,
// which tell where it ends, and the marker word in its other pieces or in
// the lines passed over unread.
class BlockIndexSink {
 public:
  explicit BlockIndexSink(BlockIndex& index) : index_(index) {}

  void Piece(const char* piece, std::size_t size, std::uint64_t offset) {
    const char first = size == 0 ? '\n' : piece[0];
    if (depth_ != 0) {
      if (first == '{') {
        ++depth_;
      } else if (first == '}') {
        if (--depth_ == 0) Close();
      } else if (FindMarker(piece, piece + size) != piece + size) {
        open_->may_hold_marker = 1;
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

  // The marker word stands in a line passed over inside the open block.
  void MarkerWord() { open_->may_hold_marker = 1; }

  // Ends the reading: a block may be open still.
  void Finish() {
    if (depth_ == 0) return;
    Close();
    index_.last_closed_ = false;
  }

 private:
  void Close() {
    g_current = g_root;
    depth_ = 0;
  }

  BlockIndex& index_;
  IndexedBlock* open_ = nullptr;  // the top-level block being read
  std::uint64_t depth_ = 0;       // blocks open inside the root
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

bool BlockIndex::Read(MapSource& source, std::size_t read_block) {
  g_failure = "";
  g_lineNumber = 0;
  if (g_root == nullptr) new MapNode;
  BlockIndexSink sink(*this);
  PieceReader<BlockIndexSink> pieces(sink);
  std::vector<char> buffer(std::max<std::size_t>(read_block, 1));
  for (;;) {
    const std::size_t got = source.ReadNext(buffer.data(), buffer.size());
    if (got == 0) break;
    if (pieces.Stopped()) continue;
    pieces.Feed(buffer.data(), got);
    if (pieces.Stopped()) source.StopKeeping();
  }
  if (source.Failed()) return false;
  pieces.Finish();
  end_ = pieces.End();
  sink.Finish();
  g_lineNumber = 0;
  return true;
}
