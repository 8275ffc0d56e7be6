#include "maptree/map_text_reader.h"

#include "maptree/map_node.h"

std::uint64_t CountLineFeeds(const char* data, std::size_t size) {
  std::uint64_t count = 0;
  for (const char* end = data + size;;) {
    const void* feed = std::memchr(data, '\n', static_cast<std::size_t>(end - data));
    if (feed == nullptr) return count;
    ++count;
    data = static_cast<const char*>(feed) + 1;
  }
}

namespace {

struct TreeSink {
  void Piece(const char* piece, std::size_t size, std::uint64_t offset) { ReadMapPiece(piece, size, offset); }
};

}  // namespace

void ReadMapText(const char* data, std::size_t size) {
  if (g_root == nullptr) new MapNode;
  TreeSink sink;
  PieceReader<TreeSink> pieces(sink);
  try {
    pieces.Feed(data, size);
    pieces.Finish();
  } catch (const char*) {
    if (g_failureOffset <= size) g_failureLine = CountLineFeeds(data, static_cast<std::size_t>(g_failureOffset)) + 1;
    throw;
  }
}
