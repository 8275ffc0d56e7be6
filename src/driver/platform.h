// The few things the tool needs from the operating system beyond the C++
// standard library. Everything platform-specific lives behind these calls.
#ifndef KESTROVETOOL_DRIVER_PLATFORM_H
#define KESTROVETOOL_DRIVER_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Puts standard output and standard error in binary mode, so that the tool
// alone decides the line ends, and keeps a closed pipe on standard output a
// write error instead of a fatal signal.
void PrepareStandardStreams();

// True when both names lead to one existing file, however each is spelled
// (relative, absolute, through a hard or a symbolic link).
bool IsSameFile(const char* first, const char* second);

// Stores the size of `file` in `size` and returns true when it is a regular
// file, whose bytes can be read again at any offset; false for a pipe, a
// device or a file the system cannot describe.
bool FileSizeOf(std::FILE* file, std::uint64_t* size);

// Reads exactly `size` bytes at `offset` of `file`, a regular file, without
// moving its position; 64-bit offsets on every system. False on a read
// error or when the file ends before.
bool ReadFileAt(std::FILE* file, std::uint64_t offset, char* into, std::size_t size);

// True when `name` names a folder.
bool IsFolder(const char* name);

#endif  // KESTROVETOOL_DRIVER_PLATFORM_H
