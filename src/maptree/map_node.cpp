#include "maptree/map_node.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

MapNode* g_root = nullptr;
MapNode* g_current = nullptr;
const char* g_failure = "";
std::uint64_t g_lineNumber = 0;

namespace {

// Hands out memory in large chunks so that a map of millions of lines costs a
// few hundred allocations, not millions. Everything goes back at once.
class Arena {
 public:
  ~Arena() { Release(); }

  // Returns `size` bytes aligned for any node or text; null when out of memory.
  void* Take(std::size_t size) {
    size = (size + kAlign - 1) & ~(kAlign - 1);
    if (size > left_) {
      std::size_t chunk = std::max(size, next_chunk_);
      void* fresh = std::malloc(chunk);
      if (fresh == nullptr) return nullptr;
      try {
        chunks_.push_back(fresh);
      } catch (const std::bad_alloc&) {
        std::free(fresh);
        return nullptr;
      }
      cursor_ = static_cast<char*>(fresh);
      left_ = chunk;
      next_chunk_ = std::min(next_chunk_ * 2, kMaxChunk);
    }
    void* result = cursor_;
    cursor_ += size;
    left_ -= size;
    return result;
  }

  void Release() {
    for (void* chunk : chunks_) std::free(chunk);
    chunks_.clear();
    cursor_ = nullptr;
    left_ = 0;
    next_chunk_ = kFirstChunk;
  }

 private:
  static constexpr std::size_t kAlign = alignof(std::max_align_t);
  static constexpr std::size_t kFirstChunk = std::size_t{64} << 10;
  static constexpr std::size_t kMaxChunk = std::size_t{32} << 20;

  std::vector<void*> chunks_;
  char* cursor_ = nullptr;
  std::size_t left_ = 0;
  std::size_t next_chunk_ = kFirstChunk;
};

Arena g_nodeArena;
Arena g_textArena;

// The blocks enclosing g_current, innermost last. It gives the same answer as
// walking down the chain of first sub-blocks from the root, without costing a
// walk as long as the nesting on every closing brace.
std::vector<MapNode*> g_openBlocks;

[[noreturn]] void RaiseReaderFailure(const char* why) {
  g_failure = why;
  throw "error";
}

void LinkLine(MapNode* block, char* text) {
  MapNode* line = new MapNode;
  line->text = text;
  line->next = block->lines;
  block->lines = line;
}

// A line with its group worked out once, so that sorting does not search the
// same text again on every comparison.
struct RankedLine {
  int rank;
  MapNode* node;
};

bool GoesBefore(const RankedLine& a, const RankedLine& b) {
  if (a.rank != b.rank) return a.rank < b.rank;
  return std::strcmp(a.node->text, b.node->text) < 0;
}

// One buffer reused for every block: at most one sorting array exists at a time.
std::vector<RankedLine> g_sortScratch;

void SortOwnLines(MapNode* block) {
  std::size_t count = 0;
  for (MapNode* line = block->lines; line != nullptr; line = line->next) ++count;
  if (count < 2) return;
  try {
    g_sortScratch.resize(count);
  } catch (const std::bad_alloc&) {
    return;  // left in reading order; the rest of the tree is still sorted
  }
  std::size_t i = 0;
  for (MapNode* line = block->lines; line != nullptr; line = line->next) {
    g_sortScratch[i++] = RankedLine{LineRank(line->text), line};
  }
  std::sort(g_sortScratch.begin(), g_sortScratch.end(), GoesBefore);
  block->lines = g_sortScratch[0].node;
  for (i = 0; i + 1 < count; ++i) g_sortScratch[i].node->next = g_sortScratch[i + 1].node;
  g_sortScratch[count - 1].node->next = nullptr;
}

}  // namespace

MapNode::MapNode() {
  if (g_root == nullptr) {
    g_root = this;
    g_current = this;
  }
}

void* MapNode::operator new(std::size_t size) {
  void* memory = g_nodeArena.Take(size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void MapNode::AddLine(const char* source, std::size_t length) {
  char* copy = static_cast<char*>(g_textArena.Take(length + 1));
  if (copy == nullptr) RaiseReaderFailure("out of memory");
  if (length != 0) std::memcpy(copy, source, length);
  copy[length] = '\0';
  LinkLine(this, copy);
}

void MapNode::AddBlock(MapNode* node) {
  node->next = blocks;
  blocks = node;
}

void MapNode::ReadMapLine(char* line) {
  switch (line[0]) {
    case '{': {
      MapNode* block = new MapNode;
      g_current->AddBlock(block);
      g_openBlocks.push_back(g_current);
      g_current = block;
      break;
    }
    case '}':
      if (g_openBlocks.empty()) RaiseReaderFailure("closing brace without an open block");
      g_current = g_openBlocks.back();
      g_openBlocks.pop_back();
      break;
    case '/':
      break;
    default: {
      char* feed = std::strchr(line, '\n');
      if (feed != nullptr) *feed = '\0';
      LinkLine(g_current, line);
      break;
    }
  }
}

void MapNode::SortLines() {
  // Lists of sub-blocks still to visit; an explicit stack keeps the depth of
  // nesting off the call stack.
  std::vector<MapNode*> pending;
  MapNode* node = this;
  for (;;) {
    for (; node != nullptr; node = node->next) {
      SortOwnLines(node);
      if (node->blocks != nullptr) pending.push_back(node->blocks);
    }
    if (pending.empty()) break;
    node = pending.back();
    pending.pop_back();
  }
}

int LineRank(const char* text) {
  if (std::strstr(text, "kestrove") != nullptr) return 0;
  if (std::strstr(text, "classname") != nullptr) return 1;
  if (std::strstr(text, "origin") != nullptr) return 2;
  return 3;
}

int CompareLines(const void* a, const void* b) {
  const MapNode* first = *static_cast<MapNode* const*>(a);
  const MapNode* second = *static_cast<MapNode* const*>(b);
  int order = std::strcmp(first->text, second->text);
  if (order == 0) return 0;
  int rank_difference = LineRank(first->text) - LineRank(second->text);
  if (rank_difference != 0) return rank_difference;
  return order < 0 ? -1 : 1;
}

namespace {

// The longest piece one read of the map hands on: the reader's line buffer
// holds 1024 characters, its terminating NUL included.
constexpr std::size_t kPieceLength = 1023;

// A piece that is not the last of its line cannot be cut in place (its NUL
// would overwrite the next piece), so it gets a copy in the tree. Only the
// text up to its first NUL can ever be seen, so only that much is copied.
char* CopyPiece(const char* piece) {
  const void* nul = std::memchr(piece, '\0', kPieceLength);
  std::size_t length = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - piece)
                                      : kPieceLength;
  char* copy = static_cast<char*>(g_textArena.Take(length + 1));
  if (copy == nullptr) RaiseReaderFailure("out of memory");
  std::memcpy(copy, piece, length);
  copy[length] = '\0';
  return copy;
}

}  // namespace

void ReadMapText(char* data, std::size_t size) {
  if (g_root == nullptr) new MapNode;
  MapNode* root = g_root;
  // Text-mode reading stops at the first end-of-file byte.
  if (const void* stop = std::memchr(data, 0x1A, size)) {
    size = static_cast<std::size_t>(static_cast<const char*>(stop) - data);
  }
  data[size] = '\0';
  char* const end = data + size;
  char* start = data;
  g_failure = "";
  g_lineNumber = 0;
  while (start < end) {
    ++g_lineNumber;
    char* feed = static_cast<char*>(std::memchr(start, '\n', static_cast<std::size_t>(end - start)));
    char* content_end = feed != nullptr ? feed : end;
    // CR LF reads as LF; any other CR is an ordinary character.
    if (feed != nullptr && content_end > start && content_end[-1] == '\r') --content_end;
    // Characters this line hands to the reader, its line feed included.
    std::size_t length = static_cast<std::size_t>(content_end - start) + (feed != nullptr ? 1 : 0);
    std::size_t offset = 0;
    for (; length - offset > kPieceLength; offset += kPieceLength) {
      root->ReadMapLine(CopyPiece(start + offset));
    }
    *content_end = '\0';
    root->ReadMapLine(start + offset);
    start = feed != nullptr ? feed + 1 : end;
  }
  g_lineNumber = 0;
}

void ResetMapTree() {
  g_root = nullptr;
  g_current = nullptr;
  g_openBlocks.clear();
  g_openBlocks.shrink_to_fit();
  g_sortScratch.clear();
  g_sortScratch.shrink_to_fit();
  g_nodeArena.Release();
  g_textArena.Release();
}
