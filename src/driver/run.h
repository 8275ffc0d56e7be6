// One run of the tool, from the command line to the summary.
#ifndef KESTROVETOOL_DRIVER_RUN_H
#define KESTROVETOOL_DRIVER_RUN_H

#include <cstddef>

#include "maptree/block_loader.h"
#include "maptree/map_node.h"
#include "maptree/map_source.h"
#include "rules/out_stream.h"

// The two banner lines and the empty line after them.
extern const char kBanner[];
// The help text printed after the banner.
extern const char kHelp[];

// Runs the tool as the command line asks, with `out` as standard output and
// `err` as standard error, and returns the exit status. Reader failures
// propagate as thrown (see ReportFailure).
int Run(int argc, const char* const* argv, OutStream& out, OutStream& err);

// Sorts the tree under `root` and writes the Kestrove file on g_output: the
// wrapper lines around the records.
void WriteKestroveFile(MapNode* root);

// Reads a whole map held in memory into one tree, under g_root (made first
// if there is none), and writes its Kestrove file as WriteKestroveFile does:
// the plain conversion that the block-by-block one must always agree with.
void ConvertWholeMap(const char* data, std::size_t size);

// The tool's conversion: reads the map from `source` once to index its
// top-level blocks, under g_root (made first if there is none), then writes
// the Kestrove file as WriteKestroveFile does, reading each block again when
// the walk needs it, in windows of `window` bytes; the first reading takes
// `chunk` bytes at a time. False when the map could not be read to its end,
// or no longer held what the first reading found; then the Kestrove file
// may stand on g_output in part. Reader failures propagate as thrown, with
// g_failureLine set where the map tells it.
bool ConvertBlockByBlock(MapSource& source, std::size_t window = BlockLoader::kWindow,
                         std::size_t chunk = BlockIndex::kChunk);

// Reports a failure thrown out of Run on `err` as "map:line: reason" and
// flushes what `out` still holds.
void ReportFailure(const char* map_name, OutStream& out, OutStream& err);

#endif  // KESTROVETOOL_DRIVER_RUN_H
