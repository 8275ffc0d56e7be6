// A map opened from the command line as a source of its bytes: a regular
// file, read again where it stands when need be, or a stream, whose bytes
// go to a temporary file as they are read, so that they can be read again.
#ifndef KESTROVETOOL_DRIVER_FILE_SOURCE_H
#define KESTROVETOOL_DRIVER_FILE_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "driver/platform.h"
#include "maptree/map_source.h"
#include "maptree/scratch.h"

// Thrown when bytes of a stream that were read and are needed again are
// gone: its temporary file could not take them, or give them back (a full
// temporary folder, say). The map itself read as it should.
struct StreamCopyFailed {};

// A regular file that claims a size, read again at its offsets. It is
// judged unchanged while it is the file that was opened, of the same size,
// with the same modification and change times.
class FileSource final : public MapSource {
 public:
  // `file`, opened in binary mode by the caller, who closes it, is the
  // regular file that `identity` describes.
  FileSource(std::FILE* file, const FileIdentity& identity);

  std::size_t ReadNext(char* into, std::size_t size) override;
  bool Failed() const override { return failed_; }
  void ReadAt(std::uint64_t offset, char* into, std::size_t size) override;
  void CheckUnchanged() override;

 private:
  std::FILE* file_;
  FileIdentity identity_;
  bool failed_ = false;
  bool at_end_ = false;     // the forward reading met the end of the file
  std::uint64_t read_ = 0;  // bytes the forward reading has read
};

// A stream (a pipe, a device, a file that claims no size), read with the
// system's own read, which hands on what has arrived. What it gives goes
// to scratch room (the program's temporary file), or stays in memory when
// none can be had. A regular file among them is judged unchanged as a
// FileSource is.
class StreamSource final : public MapSource {
 public:
  // `file` is opened in binary mode by the caller, who closes it;
  // `identity` describes it when it is a regular file, else is null; its
  // bytes go to the scratch that `make_scratch` makes (null: to memory).
  // ReadAt throws StreamCopyFailed when that scratch failed.
  StreamSource(std::FILE* file, const FileIdentity* identity, ScratchMaker make_scratch);

  std::size_t ReadNext(char* into, std::size_t size) override;
  bool Failed() const override { return failed_; }
  void ReadAt(std::uint64_t offset, char* into, std::size_t size) override;
  void CheckUnchanged() override;

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;

  std::FILE* file_;
  bool regular_;
  FileIdentity identity_;
  bool failed_ = false;
  std::uint64_t read_ = 0;
  std::unique_ptr<Scratch> spool_;  // the scratch room, or null
  bool lost_ = false;  // the spool failed: the bytes cannot be read again
  std::vector<std::unique_ptr<char[]>> kept_;  // without one: the bytes, in chunks of kChunk
};

// The source for `file`, a map opened in binary mode by the caller, who
// closes it: a FileSource for a regular file that claims a size (files of
// /proc claim none and may still hold bytes), a StreamSource otherwise,
// whose bytes go to the scratch that `make_scratch` makes.
std::unique_ptr<MapSource> MapSourceFor(std::FILE* file, ScratchMaker make_scratch);

#endif  // KESTROVETOOL_DRIVER_FILE_SOURCE_H
