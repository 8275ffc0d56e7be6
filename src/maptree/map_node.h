// The in-memory block tree of a map file, the reader that grows it and the
// ordering of every block's lines.
#ifndef KESTROVETOOL_MAPTREE_MAP_NODE_H
#define KESTROVETOOL_MAPTREE_MAP_NODE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "maptree/piece_nesting.h"

class OutStream;

// An offset that stands for no place in the map.
constexpr std::uint64_t kNoOffset = ~std::uint64_t{0};

// Why the reader stopped a run, and where the piece it stopped on starts in
// the map (kNoOffset when unknown). The map line is counted from the
// offset where the failure is reported, since only there are the bytes
// before it at hand.
struct ReaderFailure {
  const char* why;
  std::uint64_t offset;
};

// Throws the reader failure.
[[noreturn]] void RaiseReaderFailure(const char* why, std::uint64_t offset);

// One node of the tree: a block (text is null) or a text line (lines and
// blocks are null). Both lists grow at the front. Nodes and their texts live
// in a pool owned by the tree and are released all at once, by ResetMapTree(),
// or back to a mark (RollBackMapTree).
class MapNode {
 public:
  MapNode* lines = nullptr;   // this block's text lines, chained through next
  MapNode* next = nullptr;    // the following node of the list holding this one
  MapNode* blocks = nullptr;  // blocks opened directly inside this block, last opened first
  char* text = nullptr;       // a text line's NUL-terminated copy, without its line feed
  // A text line's place in the order of its block's lines (see LineRank),
  // worked out once, when the copy is made.
  std::uint8_t rank = 0;
  // A brush that stands for brushes folded into their corners (see
  // block_builder.h): which of their runs holds their unreadable lines, set
  // aside; 0 for none.
  std::uint32_t folded = 0;
  // Where the node's piece stands in the map: a line's, or a block's "{";
  // kNoOffset for the root, which has none, and for a line that the tool
  // made itself. The checker names places by it.
  std::uint64_t offset = kNoOffset;

  // Sets every field to null; the first node ever made becomes g_root and g_current.
  MapNode();

  // Nodes come from the tree's pool; throws std::bad_alloc when it cannot grow.
  static void* operator new(std::size_t size);
  // Pool memory is given back by ResetMapTree(), never one node at a time.
  static void operator delete(void*) noexcept {}

  // Adds a copy of the first `length` characters of `source` as this block's
  // first line, which stands at `at` in the map. Raises the reader failure
  // when no memory is left for the copy, naming `at`.
  void AddLine(const char* source, std::size_t length, std::uint64_t at = kNoOffset);

  // Adds a text piece of `size` characters at `piece`, which stands at `at`
  // in the map, as this block's first line: its text up to a NUL.
  void AddPiece(const char* piece, std::size_t size, std::uint64_t at);

  // Makes `node`, made by the caller, this block's first sub-block.
  void AddBlock(MapNode* node);

  // Sorts the lines of this node, of every block nested in it and of every
  // node after it through next: by rank, then by their bytes as unsigned
  // values, a prefix before the longer text.
  void SortLines();

  // Makes `stream` the destination of the records (g_output).
  static void SetOutput(OutStream* stream);

  // Writes one record per marked entity found from this node on (itself,
  // everything nested in it, every node after it through next) to g_output,
  // counting the marker lines in g_entityCount.
  void WriteEntities();
};

// The top-level block and the block receiving lines; null until the first node.
// Program-wide, like the rest of the tree (its pool and its open blocks):
// one tree at a time, not reentrant.
extern MapNode* g_root;
extern MapNode* g_current;

// ReadMapLine for one piece of a map line, as the reader cuts it (see
// map_reader.h): `size` characters from `piece`, its line feed not among
// them, starting at `offset` in the map, of step `step` (piece_nesting.h):
// a "{" opens a block in g_current, a "}" closes g_current, which must be
// a block that such a "{" opened, a comment is dropped, a text piece is
// stored in g_current, up to a NUL. Raises the reader failure for a stray
// "}".
void ReadMapPiece(const char* piece, std::size_t size, std::uint64_t offset, PieceStep step);

// Visits `first`, everything nested in it and every node after it through
// next, in the order the records are written: enter(node) on the way in,
// then its sub-blocks, then leave(node). The nesting lives on an explicit
// stack, never on the call stack, however deep the map goes.
template <typename Enter, typename Leave>
void WalkTree(MapNode* first, Enter enter, Leave leave) {
  // Nodes whose sub-blocks are being walked, innermost last: kept from one
  // walk to the next, since a walk runs for every block of a map.
  static std::vector<MapNode*> open;
  open.clear();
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

// Gives back `node`, a block without lines that nothing links to any more,
// for the next node made: a tree that keeps dropping blocks does not grow.
void ReleaseNode(MapNode* node);

// Releases every node and text copy and forgets the open blocks, so that a
// new tree can be built (the next node made becomes the root).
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
