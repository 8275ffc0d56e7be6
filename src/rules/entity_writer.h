// State of the record writer. The walk itself is MapNode::WriteEntities
// (maptree/map_node.h). The state is program-wide: one walk at a time, not
// reentrant.
#ifndef KESTROVETOOL_RULES_ENTITY_WRITER_H
#define KESTROVETOOL_RULES_ENTITY_WRITER_H

#include <cstdint>
#include <string_view>

#include "maptree/block_builder.h"
#include "maptree/map_node.h"
#include "rules/out_stream.h"
#include "rules/reading_observer.h"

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
// Told what the walk does, when someone watches it (the checker); null for
// the tool.
extern ReadingObserver* g_observer;
// The unreadable lines of the brushes folded into the tree being walked
// (maptree/block_builder.h); null when it has none.
extern FoldedLines* g_foldedLines;

// The steps of the walk (MapNode::WriteEntities), for a block that is
// written from its texts, without a tree of its own (rules/plain_entity.h).
//
// The offsets name where a line's piece, or a block's "{", stands in the
// map, for the observer.
//
// Visits a text line of rank `rank` (see LineRank) at `line`, in the block
// at `block`: the marker opens a record, another line of an open record is
// written, or, in its brushes, gives a point to the bounds.
void WalkText(int rank, std::string_view text, std::uint64_t line, std::uint64_t block);
// Enters the sub-blocks of the block at `block`: inside a record, their
// bounds start.
void WalkSubBlocks(std::uint64_t block);
// Points whose least and greatest x, y and z are `least` and `greatest`
// go into the bounds.
void WalkPoints(const std::int32_t least[3], const std::int32_t greatest[3]);
// Leaves the block at `block`, which has lines (`has_lines`) or sub-blocks
// (`has_blocks`): the bounds are written after its sub-blocks, and the
// record it opened is closed.
void WalkBlockEnd(bool has_lines, bool has_blocks, std::uint64_t block);

// Puts the writer state back as it is when the program starts, with both
// streams on `console`.
void ResetWriter(OutStream& console = StandardOutput());

#endif  // KESTROVETOOL_RULES_ENTITY_WRITER_H
