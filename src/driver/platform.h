// The few things the tool needs from the operating system beyond the C++
// standard library. Everything platform-specific lives behind these calls.
#ifndef KESTROVETOOL_DRIVER_PLATFORM_H
#define KESTROVETOOL_DRIVER_PLATFORM_H

#include <cstddef>

// Puts standard output and standard error in binary mode, so that the tool
// alone decides the line ends, and keeps a closed pipe on standard output a
// write error instead of a fatal signal.
void PrepareStandardStreams();

// True when both names lead to one existing file, however each is spelled
// (relative, absolute, through a hard or a symbolic link).
bool IsSameFile(const char* first, const char* second);

// Asks the system to back `size` bytes at `memory` with large pages where it
// can; the tree's memory is written once and read in sweeps, so fewer, larger
// pages save most of the cost of first touching it. Does nothing elsewhere.
void AdviseLargePages(void* memory, std::size_t size);

// True when `name` names a folder.
bool IsFolder(const char* name);

#endif  // KESTROVETOOL_DRIVER_PLATFORM_H
