#include "maptree/map_node.h"

#include "maptree/line_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

MapNode* g_root = nullptr;
MapNode* g_current = nullptr;

namespace {

// Hands out memory in chunks, so that millions of lines cost a few hundred
// allocations, not millions; it is given back all at once, or back to a mark,
// in which case the chunks stay for what is made next.
class Arena {
 public:
  ~Arena() { FreeAll(); }

  // Returns `size` bytes aligned to `align` (a power of two); null when out
  // of memory.
  void* Take(std::size_t size, std::size_t align) {
    std::size_t at = (used_ + align - 1) & ~(align - 1);
    if (at + size > room_) {
      if (!Advance(size + align)) return nullptr;
      at = 0;
    }
    used_ = at + size;
    return memory_ + at;
  }

  // Where the arena stands: the chunk being filled and how much of it is used.
  std::size_t Chunk() const { return current_; }
  std::size_t Used() const { return used_; }

  // Forgets everything taken since Chunk() and Used() gave these values.
  void RollBack(std::size_t chunk, std::size_t used) {
    current_ = chunk;
    used_ = used;
    Point();
  }

  void FreeAll() {
    for (const Slab& chunk : chunks_) std::free(chunk.memory);
    chunks_.clear();
    current_ = 0;
    used_ = 0;
    Point();
  }

 private:
  struct Slab {
    char* memory;
    std::size_t size;
  };
  static constexpr std::size_t kFirstChunk = std::size_t{64} << 10;
  static constexpr std::size_t kMaxChunk = std::size_t{32} << 20;

  // Points memory_ and room_ at the chunk being filled, if there is one.
  void Point() {
    memory_ = current_ < chunks_.size() ? chunks_[current_].memory : nullptr;
    room_ = current_ < chunks_.size() ? chunks_[current_].size : 0;
  }

  // Moves on to a chunk with room for `at_least` bytes: the next one kept
  // from before a roll-back when it is large enough, else a new one.
  bool Advance(std::size_t at_least) {
    std::size_t next = chunks_.empty() ? 0 : current_ + 1;
    if (next < chunks_.size() && chunks_[next].size >= at_least) {
      current_ = next;
      used_ = 0;
      Point();
      return true;
    }
    // Chunks after this one are too small for the request: they go.
    for (std::size_t i = next; i < chunks_.size(); ++i) std::free(chunks_[i].memory);
    chunks_.resize(next);
    std::size_t size = chunks_.empty() ? kFirstChunk : std::min(chunks_.back().size * 2, kMaxChunk);
    size = std::max(size, at_least);
    char* fresh = static_cast<char*>(std::malloc(size));
    if (fresh == nullptr) return false;
    try {
      chunks_.push_back(Slab{fresh, size});
    } catch (const std::bad_alloc&) {
      std::free(fresh);
      return false;
    }
    current_ = next;
    used_ = 0;
    Point();
    return true;
  }

  std::vector<Slab> chunks_;
  char* memory_ = nullptr;   // the chunk being filled
  std::size_t room_ = 0;     // its size
  std::size_t current_ = 0;  // the chunk being filled
  std::size_t used_ = 0;     // bytes of it handed out
};

// Nodes and texts apart, so that neither pays for the other's alignment.
Arena g_nodeArena;
Arena g_textArena;

// The blocks enclosing g_current, innermost last. It gives the same answer as
// walking down the chain of first sub-blocks from the root, without costing a
// walk as long as the nesting on every closing brace.
std::vector<MapNode*> g_openBlocks;

// A line as the sort sees it: its key, worked out once, which orders most
// pairs without reading the texts again.
struct RankedLine {
  std::uint64_t key;
  std::string_view text;
  MapNode* node;
};

// One buffer reused for every block: at most one sorting array exists at a time.
std::vector<RankedLine> g_sortScratch;

// Out of memory for the array is a failure of the run like any other: a
// block left unsorted would write its marker line last, and an empty record.
void SortOwnLines(MapNode* block) {
  if (block->lines == nullptr || block->lines->next == nullptr) return;
  g_sortScratch.clear();
  for (MapNode* line = block->lines; line != nullptr; line = line->next) {
    const std::string_view text(line->text);
    g_sortScratch.push_back(RankedLine{LineOrderKey(line->rank, text), text, line});
  }
  std::sort(g_sortScratch.begin(), g_sortScratch.end(), [](const RankedLine& a, const RankedLine& b) {
    return LineGoesBefore(a.key, a.text, b.key, b.text);
  });
  const std::size_t count = g_sortScratch.size();
  block->lines = g_sortScratch[0].node;
  for (std::size_t i = 0; i + 1 < count; ++i) g_sortScratch[i].node->next = g_sortScratch[i + 1].node;
  g_sortScratch[count - 1].node->next = nullptr;
}

}  // namespace

void RaiseReaderFailure(const char* why, std::uint64_t offset) { throw ReaderFailure{why, offset}; }

MapNode::MapNode() {
  if (g_root == nullptr) {
    g_root = this;
    g_current = this;
  }
}

namespace {
// Nodes given back, chained through next, to be made again first.
MapNode* g_freeNodes = nullptr;
}  // namespace

void* MapNode::operator new(std::size_t size) {
  if (g_freeNodes != nullptr) {
    MapNode* node = g_freeNodes;
    g_freeNodes = node->next;
    return node;
  }
  void* memory = g_nodeArena.Take(size, alignof(MapNode));
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void MapNode::AddLine(const char* source, std::size_t length, std::uint64_t at) {
  MapNode* line = new MapNode;
  char* copy = static_cast<char*>(g_textArena.Take(length + 1, 1));
  if (copy == nullptr) RaiseReaderFailure("out of memory", at);
  if (length != 0) std::memcpy(copy, source, length);
  copy[length] = '\0';
  line->text = copy;
  line->offset = at;
  // The sort and the writer both ask for the rank, and the text is at hand now.
  line->rank = static_cast<std::uint8_t>(LineRank(std::string_view(source, length)));
  line->next = lines;
  lines = line;
}

void MapNode::AddPiece(const char* piece, std::size_t size, std::uint64_t at) {
  AddLine(piece, TextOf(piece, size).size(), at);
}

void ReleaseNode(MapNode* node) {
  node->next = g_freeNodes;
  g_freeNodes = node;
}

void MapNode::AddBlock(MapNode* node) {
  node->next = blocks;
  blocks = node;
}

namespace {

void OpenBlock(std::uint64_t offset) {
  MapNode* block = new MapNode;
  block->offset = offset;
  g_current->AddBlock(block);
  g_openBlocks.push_back(g_current);
  g_current = block;
}

// Only a "}" whose step closes a block comes here: OpenBlock opened
// g_current and kept the block around it.
void CloseBlock() {
  g_current = g_openBlocks.back();
  g_openBlocks.pop_back();
}

}  // namespace

void ReadMapPiece(const char* piece, std::size_t size, std::uint64_t offset, PieceStep step) {
  switch (step.role) {
    case PieceRole::kOpen:
      OpenBlock(offset);
      break;
    case PieceRole::kClose:
      CloseBlock();
      break;
    case PieceRole::kStrayClose:
      RaiseReaderFailure("closing brace without an open block", offset);
    case PieceRole::kComment:
      break;
    case PieceRole::kText:
      g_current->AddPiece(piece, size, offset);
      break;
  }
}

void BeginBlockReading(MapNode* block) {
  g_current = block;
  g_openBlocks.clear();
}


void MapNode::SortLines() {
  WalkTree(this, SortOwnLines, [](MapNode*) {});
}

MapTreeMark MarkMapTree() {
  return MapTreeMark{g_nodeArena.Chunk(), g_nodeArena.Used(), g_textArena.Chunk(), g_textArena.Used()};
}

void RollBackMapTree(const MapTreeMark& mark) {
  // Nodes given back may stand in the memory given back now.
  g_freeNodes = nullptr;
  g_nodeArena.RollBack(mark.nodes_chunk, mark.nodes_used);
  g_textArena.RollBack(mark.texts_chunk, mark.texts_used);
}

void ResetMapTree() {
  g_freeNodes = nullptr;
  g_root = nullptr;
  g_current = nullptr;
  g_openBlocks.clear();
  g_openBlocks.shrink_to_fit();
  g_sortScratch.clear();
  g_sortScratch.shrink_to_fit();
  g_nodeArena.FreeAll();
  g_textArena.FreeAll();
}
