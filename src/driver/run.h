// One run of the tool, from the command line to the summary.
#ifndef KESTROVETOOL_DRIVER_RUN_H
#define KESTROVETOOL_DRIVER_RUN_H

#include <cstdint>

#include "maptree/scratch.h"
#include "rules/out_stream.h"

// The two banner lines and the empty line after them.
extern const char kBanner[];
// The help text printed after the banner.
extern const char kHelp[];

// Runs the tool as the command line asks, with `out` as standard output and
// `err` as standard error, and returns the exit status; every byte kept
// outside memory (a pipe's, the records', the sorted lines') goes to
// scratch that `make_scratch` makes. A reader failure is reported here
// (see ReportFailure); running out of memory elsewhere propagates as
// std::bad_alloc, with the output file emptied.
int Run(int argc, const char* const* argv, OutStream& out, OutStream& err, ScratchMaker make_scratch);

// Reports a failure that stopped the run on `err` as "map:line: why" ("map:
// why" when `line` is 0), after flushing what `out` still holds.
void ReportFailure(const char* map_name, const char* why, std::uint64_t line, OutStream& out, OutStream& err);

#endif  // KESTROVETOOL_DRIVER_RUN_H
