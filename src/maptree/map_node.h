// The in-memory block tree of a map file, the reader that grows it and the
// ordering of every block's lines.
#ifndef KESTROVETOOL_MAPTREE_MAP_NODE_H
#define KESTROVETOOL_MAPTREE_MAP_NODE_H

#include <cstddef>
#include <cstdint>
#include <vector>

class OutStream;

// An offset that stands for no place in the map.
constexpr std::uint64_t kNoOffset = ~std::uint64_t{0};

// One node of the tree: a block (text is null) or a text line (lines and
// blocks are null). Both lists grow at the front. Nodes and their texts live
// in a pool owned by the tree and are released all at once, by ResetMapTree().
class MapNode {
 public:
  MapNode* lines = nullptr;   // this block's text lines, chained through next
  MapNode* next = nullptr;    // the following node of the list holding this one
  MapNode* blocks = nullptr;  // blocks opened directly inside this block, last opened first
  // A text line's NUL-terminated text, without its line feed: the copy that
  // AddLine made, with the line's group in the byte before it (TextGroup).
  char* text = nullptr;

  // Sets every field to null; the first node ever made becomes g_root and g_current.
  MapNode();

  // Nodes come from the tree's pool; throws std::bad_alloc when it cannot grow.
  static void* operator new(std::size_t size);
  // Pool memory is given back by ResetMapTree(), never one node at a time.
  static void operator delete(void*) noexcept {}

  // Adds a copy of the first `length` characters of `source` as this block's
  // first line. Raises the reader failure when no memory is left for the copy,
  // naming `offset` as where the line stands in the map.
  void AddLine(const char* source, std::size_t length, std::uint64_t offset = kNoOffset);

  // Makes `node`, made by the caller, this block's first sub-block.
  void AddBlock(MapNode* node);

  // Handles one line as read from the map, classified by its first character:
  // "{" opens a block, "}" closes one, "/" drops the line, anything else is
  // stored in g_current, up to its first line feed, which becomes a NUL in
  // `line`. Works on the program-wide reader state, not on this node. Raises
  // the reader failure for a "}" with no open block.
  void ReadMapLine(char* line);

  // Sorts the lines of this node, of every block nested in it and of every
  // node after it through next, as CompareLines orders them.
  void SortLines();

  // Makes `stream` the destination of the records (g_output).
  static void SetOutput(OutStream* stream);

  // Writes one record per marked entity found from this node on (itself,
  // everything nested in it, every node after it through next) to g_output,
  // counting the marker lines in g_entityCount.
  void WriteEntities();
};

// The top-level block and the block receiving lines; null until the first node.
extern MapNode* g_root;
extern MapNode* g_current;

// Why the reader last raised its failure, which is thrown as a pointer to
// the characters "error"; where the piece it failed on starts in the map
// (kNoOffset when unknown); and the map line that holds it, 1 for the first,
// which the reading that catches the failure works out from the offset (0
// while unknown).
extern const char* g_failure;
extern std::uint64_t g_failureOffset;
extern std::uint64_t g_failureLine;

// Remembers `why` and `offset` and throws the reader failure.
[[noreturn]] void RaiseReaderFailure(const char* why, std::uint64_t offset = kNoOffset);

// Orders two text lines for the sort, given pointers to two elements of an
// array of MapNode pointers: negative when a's line goes first, positive when
// b's does, 0 only for identical texts. Lines holding "kestrove" go first,
// then "classname", then "origin", then the rest; within each group the bytes
// decide as unsigned values, a prefix before the longer text.
int CompareLines(const void* a, const void* b);

// The group of a line in that order: 0 "kestrove", 1 "classname", 2 "origin", 3 other.
int LineRank(const char* text);

// LineRank of a text line made by AddLine, as AddLine found it.
inline int TextGroup(const MapNode* line) { return static_cast<unsigned char>(line->text[-1]); }

// Handles one piece of a map line, as the reader cuts it (see
// map_text_reader.h): `size` characters from `piece`, its line feed not among
// them, classified as ReadMapLine classifies a line; `offset` is where it
// starts in the map. Only the text up to a NUL is kept. Raises the reader
// failure for a "}" with no open block.
void ReadMapPiece(const char* piece, std::size_t size, std::uint64_t offset);

// Visits `first`, everything nested in it and every node after it through
// next, in the order the records are written: enter(node) on the way in,
// then its sub-blocks, then leave(node). The nesting lives on an explicit
// stack, never on the call stack, however deep the map goes.
template <typename Enter, typename Leave>
void WalkTree(MapNode* first, Enter enter, Leave leave) {
  std::vector<MapNode*> open;  // nodes whose sub-blocks are being walked, innermost last
  MapNode* node = first;
  for (;;) {
    while (node != nullptr) {
      enter(node);
      if (node->blocks != nullptr) {
        open.push_back(node);
        node = node->blocks;
        continue;
      }
      leave(node);
      node = node->next;
    }
    if (open.empty()) return;
    node = open.back();
    open.pop_back();
    leave(node);
    node = node->next;
  }
}

// Releases every node and text copy and forgets the open blocks, so that a
// new tree can be built (the next node made becomes the root). What the last
// failure was (g_failure, g_failureOffset, g_failureLine) stays readable.
void ResetMapTree();

// How far the tree's memory was taken, so that what is made after it can be
// given back on its own.
struct MapTreeMark {
  std::size_t nodes_chunk, nodes_used, texts_chunk, texts_used;
};

// Where the tree's memory stands now.
MapTreeMark MarkMapTree();

// Gives back every node and text made since `mark`, keeping the memory for
// the nodes made next. Nothing made since may still be linked into the tree.
void RollBackMapTree(const MapTreeMark& mark);

// Makes `block` the block that receives the pieces read next, with no block
// open around it: the "}" that would close it has no open block.
void BeginBlockReading(MapNode* block);


#endif  // KESTROVETOOL_MAPTREE_MAP_NODE_H
