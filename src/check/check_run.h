// One run of the checker, from the command line to the exit status.
#ifndef KESTROVETOOL_CHECK_CHECK_RUN_H
#define KESTROVETOOL_CHECK_CHECK_RUN_H

#include <cstdio>

#include "maptree/scratch.h"
#include "rules/out_stream.h"

// Runs `kestrovecheck [--all] [--records] [--unmarked] MAP...` as the command line asks,
// with `out` and `err` as standard output and error and `input` as standard
// input (the map "-"), and returns the exit status: 0 with no warning, 1
// with warnings, 2 when a map could not be read or has an error, or the
// command line is wrong. Every byte kept outside memory (a pipe's, the
// sorted lines') goes to scratch that `make_scratch` makes.
int RunCheck(int argc, const char* const* argv, OutStream& out, OutStream& err, std::FILE* input,
             ScratchMaker make_scratch);

#endif  // KESTROVETOOL_CHECK_CHECK_RUN_H
