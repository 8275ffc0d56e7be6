// The few things the tool needs from the operating system beyond the C++
// standard library. Everything platform-specific lives behind these calls.
#ifndef KESTROVETOOL_DRIVER_PLATFORM_H
#define KESTROVETOOL_DRIVER_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

// Closes a C stream that the program opened, when it goes out of use.
struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, CloseFile>;

// Puts standard output and standard error in binary mode, so that the tool
// alone decides the line ends, and keeps a closed pipe on standard output,
// or a file grown past the size limit, a write error instead of a fatal
// signal. Standard input, output or error closed at the start gets the null
// device, opened the other way round, so that the descriptor still fails
// as a closed one does and no file the program opens takes its place.
void PrepareStandardStreams();

// Standard input, in binary mode, so that a map read from it keeps its bytes.
std::FILE* StandardInputInBinary();

// What tells one state of a regular file from another: which file it is,
// its size and when its contents and its description last changed.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the system's own units
  std::int64_t changed = 0;
};
bool operator==(const FileIdentity& a, const FileIdentity& b);

// Stores what identifies `file` now in `identity` and returns true when it
// is a regular file, whose bytes can be read again at any offset; false for
// a pipe, a device or a file the system cannot describe.
bool IdentityOf(std::FILE* file, FileIdentity* identity);

// Reads up to `size` bytes at `offset` of `file`, a regular file, without
// moving the position that its other reads and writes use; 64-bit offsets
// on every system. Returns how many; 0 at the end, or on a read error,
// which sets `failed`.
std::size_t ReadSomeAt(std::FILE* file, std::uint64_t offset, char* into, std::size_t size, bool* failed);

// Reads exactly `size` bytes at `offset` of `file`, a regular file, without
// moving its position; 64-bit offsets on every system. False on a read
// error or when the file ends before.
bool ReadFileAt(std::FILE* file, std::uint64_t offset, char* into, std::size_t size);

// Empties `file`, opened for writing, through the handle itself when it is
// a regular file (what is buffered for it is written first); leaves a pipe
// or a device as it is. False when a regular file could not be emptied.
bool EmptyOpenFile(std::FILE* file);

// True when `name` names a folder.
bool IsFolder(const char* name);

// Opens `name` for writing as the Kestrove file, emptied. Refuses (null,
// with `refused` set, the file left as it was) when the file it opens is
// `map`, the open map (null when there is none), however the name is
// spelled, or when it is an existing map: a file whose name, as typed or as
// the system resolves it (links followed; on Windows with trailing dots and
// spaces, stream suffixes and short names undone), ends in ".map" in any
// letter case. Null without `refused` when it cannot be opened. The stream
// is in binary mode.
std::FILE* OpenOutput(const char* name, std::FILE* map, bool* refused);

// Reads what has arrived of `file`, up to `size` bytes, with the system's
// own read, which does not wait for more than one byte; 0 at the end, or on
// a read error, which sets `failed`.
std::size_t ReadSome(std::FILE* file, char* into, std::size_t size, bool* failed);

// A new file for the run's own bytes, opened for reading and writing in
// binary mode, that the system deletes when it is closed or the process
// ends; null when none can be made.
std::FILE* OpenTempFile();

#endif  // KESTROVETOOL_DRIVER_PLATFORM_H
