#include "driver/file_source.h"

#include <algorithm>
#include <cstring>

FileSource::FileSource(std::FILE* file, const FileIdentity& identity) : file_(file), identity_(identity) {}

std::size_t FileSource::ReadNext(char* into, std::size_t size) {
  // Every read says where: on Windows, a read at an offset moves the
  // file's one position, which reads in turn would then follow.
  const std::size_t got = ReadSomeAt(file_, read_, into, size, &failed_);
  if (got == 0 && !failed_) at_end_ = true;
  read_ += got;
  return got;
}

void FileSource::ReadAt(std::uint64_t offset, char* into, std::size_t size) {
  if (offset > read_ || size > read_ - offset || !ReadFileAt(file_, offset, into, size)) throw MapChanged();
}

void FileSource::CheckUnchanged() {
  FileIdentity now;
  if (!IdentityOf(file_, &now) || !(now == identity_)) throw MapChanged();
  // Read to its end, the file gave as many bytes as it had.
  if (at_end_ && read_ != identity_.size) throw MapChanged();
}

StreamSource::StreamSource(std::FILE* file, const FileIdentity* identity, ScratchMaker make_scratch)
    : file_(file), regular_(identity != nullptr), spool_(make_scratch != nullptr ? make_scratch() : nullptr) {
  if (identity != nullptr) identity_ = *identity;
}

std::size_t StreamSource::ReadNext(char* into, std::size_t size) {
  const std::size_t got = ReadSome(file_, into, size, &failed_);
  if (spool_ != nullptr) {
    // A spool that cannot take the bytes makes them unreadable again,
    // which fails the run only where they are needed.
    if (!spool_->Append(into, got)) {
      spool_.reset();
      lost_ = true;
    }
  } else if (!lost_) {
    for (std::size_t done = 0; done < got;) {
      const std::size_t at = static_cast<std::size_t>((read_ + done) % kChunk);
      if (at == 0) kept_.emplace_back(new char[kChunk]);
      const std::size_t part = std::min(got - done, kChunk - at);
      std::memcpy(kept_.back().get() + at, into + done, part);
      done += part;
    }
  }
  read_ += got;
  return got;
}

void StreamSource::ReadAt(std::uint64_t offset, char* into, std::size_t size) {
  if (offset > read_ || size > read_ - offset) throw MapChanged();
  if (spool_ != nullptr) {
    if (!spool_->ReadAt(offset, into, size)) throw StreamCopyFailed();
    return;
  }
  if (lost_) throw StreamCopyFailed();
  while (size != 0) {
    const std::size_t at = static_cast<std::size_t>(offset % kChunk);
    const std::size_t part = std::min(size, kChunk - at);
    std::memcpy(into, kept_[static_cast<std::size_t>(offset / kChunk)].get() + at, part);
    into += part;
    offset += part;
    size -= part;
  }
}

void StreamSource::CheckUnchanged() {
  if (!regular_) return;
  FileIdentity now;
  if (!IdentityOf(file_, &now) || !(now == identity_)) throw MapChanged();
}

std::unique_ptr<MapSource> MapSourceFor(std::FILE* file, ScratchMaker make_scratch) {
  FileIdentity identity;
  if (!IdentityOf(file, &identity)) return std::make_unique<StreamSource>(file, nullptr, make_scratch);
  if (identity.size == 0) return std::make_unique<StreamSource>(file, &identity, make_scratch);
  return std::make_unique<FileSource>(file, identity);
}
