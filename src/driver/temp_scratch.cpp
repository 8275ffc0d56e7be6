#include "driver/temp_scratch.h"

#include <cstdio>

#include "driver/platform.h"

namespace {

class TempScratch final : public Scratch {
 public:
  explicit TempScratch(std::FILE* file) : file_(file) {
    // Written a megabyte at a time, not in the stream's few kilobytes.
    std::setvbuf(file_, nullptr, _IOFBF, std::size_t{1} << 20);
  }
  ~TempScratch() override { std::fclose(file_); }
  TempScratch(const TempScratch&) = delete;
  TempScratch& operator=(const TempScratch&) = delete;

  bool Append(const char* data, std::size_t size) override {
    if (size == 0) return true;
    // A read at an offset may have moved the stream's position (on
    // Windows): writes go to the end.
    if (read_since_write_ && std::fseek(file_, 0, SEEK_END) != 0) return false;
    read_since_write_ = false;
    flushed_ = false;
    return std::fwrite(data, 1, size, file_) == size;
  }

  bool ReadAt(std::uint64_t offset, char* into, std::size_t size) override {
    if (!flushed_ && std::fflush(file_) != 0) return false;
    flushed_ = true;
    read_since_write_ = true;
    return ReadFileAt(file_, offset, into, size);
  }

 private:
  std::FILE* file_;
  bool flushed_ = true;
  bool read_since_write_ = false;
};

}  // namespace

std::unique_ptr<Scratch> MakeTempScratch() {
  std::FILE* file = OpenTempFile();
  if (file == nullptr) return nullptr;
  return std::make_unique<TempScratch>(file);
}
