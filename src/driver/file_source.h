// A map file on disk as a source of its bytes: read once, then read again
// at the offsets the walk asks for, with every byte read again checked
// against what the first reading read.
#ifndef KESTROVETOOL_DRIVER_FILE_SOURCE_H
#define KESTROVETOOL_DRIVER_FILE_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "driver/platform.h"
#include "maptree/map_source.h"

// A running checksum of bytes handed over in parts of any size: the same
// bytes give the same value however they are cut. It tells a map from an
// edited version of itself, not from bytes made to collide with it: each
// lane sums its 8-byte words, and sums those sums, so that a word changed,
// added or moved changes the value.
class Checksum {
 public:
  // Takes `size` more bytes.
  void Add(const char* data, std::size_t size);
  // The checksum of all bytes taken so far.
  std::uint64_t Value() const;

 private:
  static constexpr std::size_t kLanes = 4;

  void Stripe(const unsigned char* bytes);

  std::uint64_t sums_[kLanes] = {};
  std::uint64_t sums_of_sums_[kLanes] = {};
  unsigned char pending_[8 * kLanes] = {};
  std::size_t pending_size_ = 0;
  std::uint64_t total_ = 0;
};

// A regular file, read again where it stands. The first reading keeps a
// checksum of each region of kRegion bytes; a later reading reads whole
// regions and throws MapChanged when one no longer gives its checksum, or
// when the file is no longer the one that was opened.
class FileSource final : public MapSource {
 public:
  static constexpr std::size_t kRegion = std::size_t{64} << 10;

  // `file`, opened in binary mode by the caller, who closes it, is the
  // regular file that `identity` describes.
  FileSource(std::FILE* file, const FileIdentity& identity);

  std::size_t ReadNext(char* into, std::size_t size) override;
  bool Failed() const override { return failed_; }
  void ReadAt(std::uint64_t offset, char* into, std::size_t size) override;
  void CheckUnchanged() override;

 private:
  // Reads region `region` whole into `into` and checks it.
  void ReadRegion(std::uint64_t region, char* into, std::size_t size);

  std::FILE* file_;
  FileIdentity identity_;
  bool failed_ = false;
  bool at_end_ = false;     // the first reading met the end of the file
  std::uint64_t read_ = 0;  // bytes the first reading has read
  std::vector<std::uint64_t> sums_;  // the checksums of the regions read whole
  Checksum open_sum_;                // that of the region being read
  std::vector<char> scratch_;        // regions read in part
};

// The source for `file`, a map opened in binary mode by the caller, who
// closes it: a FileSource for a regular file that claims a size (files of
// /proc claim none and may still hold bytes), a KeptStreamSource otherwise.
std::unique_ptr<MapSource> MapSourceFor(std::FILE* file);

#endif  // KESTROVETOOL_DRIVER_FILE_SOURCE_H
