#include "maptree/block_loader.h"

#include <algorithm>

#include "maptree/map_text_reader.h"

BlockLoader* g_blockLoader = nullptr;

// Builds one top-level block from its pieces: its own "{" piece first, then
// everything up to the "}" that closes it, as the whole-map reading builds a
// block; what follows that "}" belongs to the root and was read already.
class BlockSink {
 public:
  void Piece(const char* piece, std::size_t size, std::uint64_t) {
    if (closed_) return;
    const char first = size == 0 ? '\n' : piece[0];
    if (!started_) {
      if (first != '{') throw MapChanged();
      started_ = true;
      return;
    }
    if (first == '{') {
      ++depth_;
    } else if (first == '}') {
      if (depth_ == 0) {
        closed_ = true;
        return;
      }
      --depth_;
    }
    ReadMapPiece(piece, size);
  }

  static constexpr bool OnlyBraces() { return false; }
  void MarkerWord() {}
  bool Started() const { return started_; }
  bool Closed() const { return closed_; }

 private:
  bool started_ = false;
  bool closed_ = false;
  std::uint64_t depth_ = 0;  // blocks open inside the one being built
};

BlockLoader::BlockLoader(BlockIndex& index, MapSource& source, std::size_t window)
    : index_(index), source_(source), window_(std::max<std::size_t>(window, 1)) {}

void BlockLoader::ReadRange(std::uint64_t start, std::uint64_t limit, BlockSink& sink) {
  const std::size_t capacity = window_.size();
  PieceReader<BlockSink> pieces(sink, start);
  if (limit - start <= capacity) {
    // Blocks come last first: a window that ends where this one ends holds
    // the blocks before it too, so that one read serves many of them.
    if (start < window_start_ || limit > window_start_ + window_size_) {
      window_start_ = limit > capacity ? limit - capacity : 0;
      window_size_ = static_cast<std::size_t>(limit - window_start_);
      source_.ReadAt(window_start_, window_.data(), window_size_);
    }
    pieces.Feed(window_.data() + (start - window_start_), static_cast<std::size_t>(limit - start));
  } else {
    // A block larger than the window goes through it from its start on.
    window_size_ = 0;
    for (std::uint64_t at = start; at < limit && !sink.Closed();) {
      const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, limit - at));
      source_.ReadAt(at, window_.data(), size);
      pieces.Feed(window_.data(), size);
      at += size;
    }
  }
  pieces.Finish();
}

MapNode* BlockLoader::Load(std::size_t i) {
  IndexedBlock& block = index_[i];
  const bool last = i + 1 == index_.Count();
  const std::uint64_t limit = last ? index_.End() : index_[i + 1].start;
  mark_ = MarkMapTree();
  next_ = block.node.next;
  block.node.next = nullptr;
  BeginBlockReading(&block.node);
  g_lineNumber = block.first_line - 1;
  BlockSink sink;
  ReadRange(block.start, limit, sink);
  // Every block but the last is closed before the next one starts; the last
  // is closed, or runs to the end, as the first reading found it.
  if (!sink.Started() || sink.Closed() != (!last || index_.LastClosed())) throw MapChanged();
  g_lineNumber = 0;
  block.node.SortLines();
  return &block.node;
}

void BlockLoader::Release(std::size_t i) {
  IndexedBlock& block = index_[i];
  block.node.lines = nullptr;
  block.node.blocks = nullptr;
  block.node.next = next_;
  next_ = nullptr;
  RollBackMapTree(mark_);
  BeginBlockReading(g_root);
}
