// State of the record writer. The walk itself is MapNode::WriteEntities
// (maptree/map_node.h).
#ifndef KESTROVETOOL_RULES_ENTITY_WRITER_H
#define KESTROVETOOL_RULES_ENTITY_WRITER_H

#include <cstdint>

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

#endif  // KESTROVETOOL_RULES_ENTITY_WRITER_H
