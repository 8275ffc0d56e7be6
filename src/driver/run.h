// One run of the tool, from the command line to the summary.
#ifndef KESTROVETOOL_DRIVER_RUN_H
#define KESTROVETOOL_DRIVER_RUN_H

#include <cstddef>

#include "maptree/map_node.h"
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

// Turns a map file's bytes into the Kestrove file on g_output: reads them
// into the tree under `root`, then writes as WriteKestroveFile does.
void ConvertMap(MapNode* root, const char* data, std::size_t size);

// Reports a failure thrown out of Run on `err` as "map:line: reason" and
// flushes what `out` still holds.
void ReportFailure(const char* map_name, OutStream& out, OutStream& err);

#endif  // KESTROVETOOL_DRIVER_RUN_H
