// State of the record writer, and the walk of a map read block by block.
// The walk of a whole tree is MapNode::WriteEntities (maptree/map_node.h).
#ifndef KESTROVETOOL_RULES_ENTITY_WRITER_H
#define KESTROVETOOL_RULES_ENTITY_WRITER_H

#include <cstdint>

#include "maptree/block_index.h"
#include "maptree/block_loader.h"
#include "maptree/map_node.h"
#include "rules/out_stream.h"

// Receives the records: standard output until MapNode::SetOutput names another.
extern OutStream* g_output;
// Receives the "Error in brush" messages: standard output.
extern OutStream* g_console;
// Marker lines met by the walk: one per record in a well-formed map.
extern std::int32_t g_entityCount;
// A record is open.
extern bool g_inEntity;
// The lines being visited belong to brushes: their points feed the bounds.
extern bool g_inBrushes;
// Running bounds of the open record's brush points, x, y, z.
extern std::int32_t g_mins[3];
extern std::int32_t g_maxs[3];

// Puts the writer state back as it is when the program starts, with both
// streams on `console`.
void ResetWriter(OutStream& console = StandardOutput());

// Writes the records of a map read block by block, as MapNode::WriteEntities
// on the whole tree writes them: the root's own lines, from the tree under
// `root`, then each top-level block of `index`, last first, loaded through
// `loader` only when it can write something, then the root's end.
void WriteEntitiesByBlock(MapNode* root, const BlockIndex& index, BlockLoader& loader);

#endif  // KESTROVETOOL_RULES_ENTITY_WRITER_H
