// Byte output shared by the records and the console texts.
#ifndef KESTROVETOOL_RULES_OUT_STREAM_H
#define KESTROVETOOL_RULES_OUT_STREAM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Takes the bytes of a memory stream a part at a time, as they are written.
class OutSink {
 public:
  virtual ~OutSink() = default;
  // Takes the next `bytes` written, line ends already as CR LF.
  virtual void Take(std::string_view bytes) = 0;
};

// A buffered byte stream that writes every line feed as CR LF, so that the
// bytes are the same on every platform. It goes to a C stream opened in
// binary mode, or, when made without one, into memory. Write failures are
// remembered, never thrown.
class OutStream {
 public:
  // Collects everything in memory (see Contents()).
  OutStream();
  // Collects in memory, but hands what it holds to `sink` before it would
  // hold more than `part` bytes (at least one), so that it never does.
  OutStream(OutSink& sink, std::size_t part);
  // Writes to `file`, which the caller opened in binary mode and closes.
  explicit OutStream(std::FILE* file);
  ~OutStream();
  OutStream(const OutStream&) = delete;
  OutStream& operator=(const OutStream&) = delete;

  // Writes `size` bytes, each line feed as CR LF.
  void Write(const char* data, std::size_t size);
  void Write(std::string_view text) { Write(text.data(), text.size()); }
  // Writes `size` bytes as they are, line ends included.
  void WriteRaw(const char* data, std::size_t size) { Put(data, size); }
  // Writes `value` in signed decimal.
  void WriteInt(std::int64_t value);

  // Hands everything buffered to the file and flushes it; false when any
  // write so far has failed.
  bool Flush();
  // Forgets what is buffered and not yet handed to the file.
  void Discard() { used_ = 0; }
  // True once a write to the file has failed.
  bool Failed() const { return failed_; }

  // What a memory stream has collected and not handed to its sink, line
  // ends already as CR LF; valid until the next write.
  std::string_view Contents() const { return std::string_view(buffer_, file_ == nullptr ? used_ : 0); }
  // Forgets what a memory stream has collected.
  void ClearContents() {
    if (file_ == nullptr) used_ = 0;
  }

 private:
  // Most writes are short: they go straight into the buffer.
  void Put(const char* data, std::size_t size) {
    if (size <= capacity_ - used_) {
      if (size != 0) std::memcpy(buffer_ + used_, data, size);
      used_ += size;
      return;
    }
    PutLong(data, size);
  }
  // A write the buffer has no room for: a memory stream's buffer grows, a
  // file's is handed on first.
  void PutLong(const char* data, std::size_t size);
  void Drain();

  std::FILE* file_ = nullptr;
  OutSink* sink_ = nullptr;
  // A file's bytes not yet handed on, or all of a memory stream's: memory
  // that grows without being touched before it is written.
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  bool failed_ = false;
};

inline OutStream& operator<<(OutStream& stream, std::string_view text) {
  stream.Write(text);
  return stream;
}

// The most characters a 64-bit integer takes in signed decimal.
constexpr std::size_t kIntDigits = 20;

// The process's standard output and standard error, as byte streams.
OutStream& StandardOutput();
OutStream& StandardError();

#endif  // KESTROVETOOL_RULES_OUT_STREAM_H
