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
void (*g_adviseLargeMemory)(void* memory, std::size_t size) = nullptr;

namespace {

// Hands out memory in large chunks so that a map of millions of lines costs a
// few hundred allocations, not millions. Everything goes back at once.
class Arena {
 public:
  ~Arena() { Release(); }

  // Returns `size` bytes aligned to `align` (a power of two); null when out of
  // memory. Each chunk is filled from its end down: the tree is walked last
  // read first, so the walks then read memory upwards, as caches prefer.
  void* Take(std::size_t size, std::size_t align) {
    if (size + align > static_cast<std::size_t>(cursor_ - floor_) && !Grow(size + align)) return nullptr;
    cursor_ -= size;
    cursor_ -= reinterpret_cast<std::uintptr_t>(cursor_) & (align - 1);
    return cursor_;
  }

  void Release() {
    for (void* chunk : chunks_) std::free(chunk);
    chunks_.clear();
    floor_ = nullptr;
    cursor_ = nullptr;
    next_chunk_ = kFirstChunk;
  }

 private:
  static constexpr std::size_t kFirstChunk = std::size_t{64} << 10;
  static constexpr std::size_t kMaxChunk = std::size_t{32} << 20;

  bool Grow(std::size_t at_least) {
    std::size_t chunk = std::max(at_least, next_chunk_);
    void* fresh = std::malloc(chunk);
    if (fresh == nullptr) return false;
    try {
      chunks_.push_back(fresh);
    } catch (const std::bad_alloc&) {
      std::free(fresh);
      return false;
    }
    if (g_adviseLargeMemory != nullptr && chunk >= kMaxChunk) g_adviseLargeMemory(fresh, chunk);
    floor_ = static_cast<char*>(fresh);
    cursor_ = floor_ + chunk;
    next_chunk_ = std::min(next_chunk_ * 2, kMaxChunk);
    return true;
  }

  std::vector<void*> chunks_;
  char* floor_ = nullptr;   // start of the chunk being filled
  char* cursor_ = nullptr;  // lowest byte handed out from it so far
  std::size_t next_chunk_ = kFirstChunk;
};

// Nodes and texts apart, so that neither pays for the other's alignment.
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

// The longest piece one read of the map hands on: the reader's line buffer
// holds 1024 characters, its terminating NUL included.
constexpr std::size_t kPieceLength = 1023;

// Handles one piece of a line: `size` characters from `piece`, its line feed
// not among them. Only the text up to a NUL is ever seen, so only that much
// is kept.
void ReadPiece(const char* piece, std::size_t size) {
  switch (size == 0 ? '\n' : piece[0]) {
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
      const void* nul = std::memchr(piece, '\0', size);
      g_current->AddLine(piece, nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - piece) : size);
      break;
    }
  }
}

// A line as the sort sees it: its group, worked out once, and its first
// bytes packed into one number that orders most pairs without reading the
// texts again.
struct RankedLine {
  std::uint64_t key;
  MapNode* node;
};

std::uint64_t SortKey(int rank, const char* text) {
  // The rank takes the top byte; the next seven bytes of the text follow,
  // NUL-padded, so that the key orders like the rank and then the bytes.
  std::uint64_t key = static_cast<std::uint64_t>(rank) << 56;
  for (int i = 0; i < 7 && text[i] != '\0'; ++i) {
    key |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[i])) << (48 - 8 * i);
  }
  return key;
}

bool GoesBefore(const RankedLine& a, const RankedLine& b) {
  if (a.key != b.key) return a.key < b.key;
  return std::strcmp(a.node->text, b.node->text) < 0;
}

// One buffer reused for every block: at most one sorting array exists at a time.
std::vector<RankedLine> g_sortScratch;

void SortOwnLines(MapNode* block) {
  if (block->lines == nullptr || block->lines->next == nullptr) return;
  g_sortScratch.clear();
  try {
    for (MapNode* line = block->lines; line != nullptr; line = line->next) {
      g_sortScratch.push_back(RankedLine{SortKey(LineRank(line->text), line->text), line});
    }
  } catch (const std::bad_alloc&) {
    return;  // left in reading order; the rest of the tree is still sorted
  }
  std::sort(g_sortScratch.begin(), g_sortScratch.end(), GoesBefore);
  const std::size_t count = g_sortScratch.size();
  block->lines = g_sortScratch[0].node;
  for (std::size_t i = 0; i + 1 < count; ++i) g_sortScratch[i].node->next = g_sortScratch[i + 1].node;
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
  void* memory = g_nodeArena.Take(size, alignof(MapNode));
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void MapNode::AddLine(const char* source, std::size_t length) {
  MapNode* line = new MapNode;
  char* copy = static_cast<char*>(g_textArena.Take(length + 1, 1));
  if (copy == nullptr) RaiseReaderFailure("out of memory");
  if (length != 0) std::memcpy(copy, source, length);
  copy[length] = '\0';
  line->text = copy;
  line->next = lines;
  lines = line;
}

void MapNode::AddBlock(MapNode* node) {
  node->next = blocks;
  blocks = node;
}

void MapNode::ReadMapLine(char* line) {
  if (line[0] != '{' && line[0] != '}' && line[0] != '/') {
    if (char* feed = std::strchr(line, '\n')) *feed = '\0';
  }
  ReadPiece(line, std::strlen(line));
}

void MapNode::SortLines() {
  WalkTree(this, SortOwnLines, [](MapNode*) {});
}

bool ContainsMarker(const char* text) {
  for (const char* at = std::strchr(text, 'k'); at != nullptr; at = std::strchr(at + 1, 'k')) {
    if (at[1] == 'e' && std::strncmp(at, "kestrove", 8) == 0) return true;
  }
  return false;
}

int LineRank(const char* text) {
  // One sweep looks for the first letters of all three words; this runs for
  // every line of the map.
  int rank = 3;
  for (const char* at = std::strpbrk(text, "kco"); at != nullptr; at = std::strpbrk(at + 1, "kco")) {
    // The second letter is checked first: it rules out most candidates.
    if (*at == 'k') {
      if (at[1] == 'e' && std::strncmp(at, "kestrove", 8) == 0) return 0;
    } else if (*at == 'c') {
      if (rank > 1 && at[1] == 'l' && std::strncmp(at, "classname", 9) == 0) rank = 1;
    } else if (rank > 2 && at[1] == 'r' && std::strncmp(at, "origin", 6) == 0) {
      rank = 2;
    }
  }
  return rank;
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

MapTextReader::MapTextReader() {
  g_failure = "";
  g_lineNumber = 0;
}

void MapTextReader::Feed(const char* data, std::size_t size) {
  if (stopped_) return;
  if (g_root == nullptr) new MapNode;
  // Text-mode reading stops at the first end-of-file byte.
  if (const void* stop = std::memchr(data, 0x1A, size)) {
    size = static_cast<std::size_t>(static_cast<const char*>(stop) - data);
    stopped_ = true;
  }
  const char* const end = data + size;
  const char* start = data;
  while (start < end) {
    const char* feed = static_cast<const char*>(std::memchr(start, '\n', static_cast<std::size_t>(end - start)));
    if (feed == nullptr) break;
    if (carry_.empty()) {
      Line(start, feed, true);
    } else {
      carry_.append(start, feed);
      Line(carry_.data(), carry_.data() + carry_.size(), true);
      carry_.clear();
    }
    start = feed + 1;
  }
  // The line goes on in the next block. Its leading pieces can be handed on
  // already, so that a huge line is never held twice.
  if (carry_.empty()) {
    start += LeadingPieces(start, end);
    carry_.assign(start, end);
  } else {
    carry_.append(start, end);
    carry_.erase(0, LeadingPieces(carry_.data(), carry_.data() + carry_.size()));
  }
}

std::size_t MapTextReader::LeadingPieces(const char* start, const char* end) {
  // With no line feed among the next 1025 bytes, the first 1023 are all text
  // (a CR among them cannot be the one dropped before a line feed) and more
  // than a piece's worth follows them: they make a piece of their own.
  std::size_t taken = 0;
  while (static_cast<std::size_t>(end - start) - taken >= kPieceLength + 2) {
    if (!in_line_) {
      ++g_lineNumber;
      in_line_ = true;
    }
    ReadPiece(start + taken, kPieceLength);
    taken += kPieceLength;
  }
  return taken;
}

void MapTextReader::Finish() {
  if (g_root == nullptr) new MapNode;
  if (!carry_.empty()) Line(carry_.data(), carry_.data() + carry_.size(), false);
  carry_.clear();
  carry_.shrink_to_fit();
  stopped_ = true;
  g_lineNumber = 0;
}

void MapTextReader::Line(const char* start, const char* content_end, bool has_feed) {
  if (!in_line_) ++g_lineNumber;
  in_line_ = false;
  // CR LF reads as LF; any other CR is an ordinary character.
  if (has_feed && content_end > start && content_end[-1] == '\r') --content_end;
  const std::size_t content = static_cast<std::size_t>(content_end - start);
  // The characters the line hands to the reader, its line feed included.
  const std::size_t length = content + (has_feed ? 1 : 0);
  std::size_t offset = 0;
  for (; length - offset > kPieceLength; offset += kPieceLength) ReadPiece(start + offset, kPieceLength);
  ReadPiece(start + offset, content - offset);
}

void ReadMapText(const char* data, std::size_t size) {
  MapTextReader reader;
  reader.Feed(data, size);
  reader.Finish();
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
