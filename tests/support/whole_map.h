// The plain conversion of a whole map held in memory, into one tree: what
// the tool's one reading must always agree with, for the tests and the
// fuzz target.
#ifndef KESTROVETOOL_TESTS_SUPPORT_WHOLE_MAP_H
#define KESTROVETOOL_TESTS_SUPPORT_WHOLE_MAP_H

#include <cstddef>

// Reads a whole map held in memory into the tree, each piece as
// ReadMapPiece reads it, with its step counted from the map's start, on
// g_root (made first if there is none) with no block open. Raises the
// reader failure as ReadMapPiece does.
void ReadMapText(const char* data, std::size_t size);

// Reads a whole map held in memory into one tree, as ReadMapText does, and
// writes its Kestrove file as WriteKestroveFile does.
void ConvertWholeMap(const char* data, std::size_t size);

#endif  // KESTROVETOOL_TESTS_SUPPORT_WHOLE_MAP_H
