#include "rules/out_stream.h"

#include <cstring>

namespace {
constexpr std::size_t kBufferSize = std::size_t{1} << 18;
}

OutStream::OutStream() = default;

OutStream::OutStream(std::FILE* file) : file_(file), buffer_(kBufferSize) {}

OutStream::~OutStream() { Drain(); }

void OutStream::Put(const char* data, std::size_t size) {
  if (file_ == nullptr) {
    memory_.append(data, size);
    return;
  }
  if (size > buffer_.size() - used_) {
    Drain();
    if (size >= buffer_.size()) {
      if (!failed_ && std::fwrite(data, 1, size, file_) != size) failed_ = true;
      return;
    }
  }
  std::memcpy(buffer_.data() + used_, data, size);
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


std::size_t FormatInt(std::int64_t value, char* into) {
  char digits[20];
  std::size_t count = 0;
  // Work on the magnitude as unsigned so that the most negative value is safe.
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::size_t size = 0;
  if (value < 0) into[size++] = '-';
  while (count != 0) into[size++] = digits[--count];
  return size;
}

void OutStream::WriteInt(std::int64_t value) {
  char text[kIntDigits];
  Put(text, FormatInt(value, text));
}

void OutStream::Drain() {
  if (file_ == nullptr || used_ == 0) return;
  if (!failed_ && std::fwrite(buffer_.data(), 1, used_, file_) != used_) failed_ = true;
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
