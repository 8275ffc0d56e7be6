#include "rules/out_stream.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
constexpr std::size_t kBufferSize = std::size_t{1} << 18;
}

OutStream::OutStream() = default;

OutStream::OutStream(std::FILE* file) : file_(file) {
  buffer_ = static_cast<char*>(std::malloc(kBufferSize));
  if (buffer_ == nullptr) throw std::bad_alloc();
  capacity_ = kBufferSize;
}

OutStream::OutStream(OutSink& sink, std::size_t part) : sink_(&sink) {
  capacity_ = std::max<std::size_t>(part, 1);
  buffer_ = static_cast<char*>(std::malloc(capacity_));
  if (buffer_ == nullptr) throw std::bad_alloc();
}

OutStream::~OutStream() {
  Drain();
  std::free(buffer_);
}

void OutStream::PutLong(const char* data, std::size_t size) {
  if (sink_ != nullptr) {
    if (used_ != 0) sink_->Take(std::string_view(buffer_, used_));
    used_ = 0;
    if (size > capacity_) {
      sink_->Take(std::string_view(data, size));
      return;
    }
  } else if (file_ == nullptr) {
    const std::size_t capacity = std::max(used_ + size, std::max<std::size_t>(capacity_ * 2, 4096));
    char* grown = static_cast<char*>(std::realloc(buffer_, capacity));
    if (grown == nullptr) throw std::bad_alloc();
    buffer_ = grown;
    capacity_ = capacity;
  } else {
    Drain();
    if (size >= capacity_) {
      if (!failed_ && std::fwrite(data, 1, size, file_) != size) failed_ = true;
      return;
    }
  }
  std::memcpy(buffer_ + used_, data, size);
  used_ += size;
}

void OutStream::Write(const char* data, std::size_t size) {
  const char* end = data + size;
  while (data < end) {
    // Most writes are short and hold no line feed.
    const char* at = static_cast<const char*>(std::memchr(data, '\n', static_cast<std::size_t>(end - data)));
    if (at == nullptr) {
      Put(data, static_cast<std::size_t>(end - data));
      return;
    }
    Put(data, static_cast<std::size_t>(at - data));
    Put("\r\n", 2);
    data = at + 1;
  }
}

void OutStream::WriteInt(std::int64_t value) {
  char text[kIntDigits];
  Put(text, static_cast<std::size_t>(std::to_chars(text, text + sizeof text, value).ptr - text));
}

void OutStream::Drain() {
  if (file_ == nullptr || used_ == 0) return;
  if (!failed_ && std::fwrite(buffer_, 1, used_, file_) != used_) failed_ = true;
  used_ = 0;
}

bool OutStream::Flush() {
  Drain();
  if (file_ != nullptr && std::fflush(file_) != 0) failed_ = true;
  return !failed_;
}

OutStream& StandardOutput() {
  static OutStream stream(stdout);
  return stream;
}

OutStream& StandardError() {
  static OutStream stream(stderr);
  return stream;
}
