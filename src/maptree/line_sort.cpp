#include "maptree/line_sort.h"

#include <algorithm>
#include <cstring>
#include <queue>

#include "maptree/line_text.h"

namespace {

// A line in a run: its offset (8 bytes), its size (4), its rank (1), its text.
constexpr std::size_t kHead = 13;

// Reads one run back in order, a buffer at a time.
class RunReader {
 public:
  RunReader(Scratch& scratch, std::uint64_t start, std::uint64_t end) : scratch_(scratch), next_(start), end_(end) {}

  // Moves to the run's next line; false at its end.
  bool Advance() {
    pos_ = line_end_;
    if (!Have(kHead)) return false;
    std::uint32_t size;
    std::memcpy(&offset_, buffer_.data() + pos_, 8);
    std::memcpy(&size, buffer_.data() + pos_ + 8, 4);
    rank_ = static_cast<unsigned char>(buffer_[pos_ + 12]);
    if (!Have(kHead + size)) throw ScratchLost();
    text_ = std::string_view(buffer_.data() + pos_ + kHead, size);
    key_ = LineOrderKey(rank_, text_);
    line_end_ = pos_ + kHead + size;
    return true;
  }

  std::uint64_t key_ = 0;
  std::string_view text_;
  int rank_ = 0;
  std::uint64_t offset_ = 0;

 private:
  static constexpr std::size_t kBuffer = std::size_t{64} << 10;

  // True when `size` bytes from pos_ are in the buffer, reading more if
  // need be; false when the run ends first.
  bool Have(std::size_t size) {
    if (filled_ - pos_ >= size) return true;
    // Before the first read the buffer has no memory to move at all.
    if (filled_ != pos_) std::memmove(buffer_.data(), buffer_.data() + pos_, filled_ - pos_);
    filled_ -= pos_;
    line_end_ -= pos_;
    pos_ = 0;
    buffer_.resize(std::max(kBuffer, size));
    const std::size_t more =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size() - filled_, end_ - next_));
    if (more != 0 && !scratch_.ReadAt(next_, buffer_.data() + filled_, more)) {
      throw ScratchLost();
    }
    next_ += more;
    filled_ += more;
    return filled_ - pos_ >= size;
  }

  Scratch& scratch_;
  std::uint64_t next_;  // the next byte of the run not yet in the buffer
  const std::uint64_t end_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;  // the current line
  std::size_t line_end_ = 0;
  std::size_t filled_ = 0;
};

}  // namespace

LineSorter::LineSorter(std::size_t memory_limit, ScratchMaker make_scratch)
    : memory_limit_(memory_limit), make_scratch_(make_scratch) {}

void LineSorter::Clear() {
  lines_.clear();
  texts_.clear();
  runs_.clear();
  // The runs of one block are of no use to the next: the room goes with them.
  scratch_.reset();
  scratch_size_ = 0;
  tried_scratch_ = false;
}

void LineSorter::Add(std::string_view text, int rank, std::uint64_t offset) {
  const std::size_t held = texts_.size() + lines_.size() * sizeof(Line);
  if (held + text.size() + sizeof(Line) > memory_limit_ && !lines_.empty()) {
    if (!tried_scratch_) {
      tried_scratch_ = true;
      if (make_scratch_ != nullptr) scratch_ = make_scratch_();
    }
    if (scratch_ != nullptr) Spill();
  }
  lines_.push_back(Line{LineOrderKey(rank, text), offset, texts_.size(), static_cast<std::uint32_t>(text.size()),
                        static_cast<std::uint8_t>(rank)});
  texts_.append(text);
}

void LineSorter::SortInMemory() {
  const char* texts = texts_.data();
  std::sort(lines_.begin(), lines_.end(), [texts](const Line& a, const Line& b) {
    return LineGoesBefore(a.key, std::string_view(texts + a.at, a.size), b.key, std::string_view(texts + b.at, b.size));
  });
}

void LineSorter::Spill() {
  SortInMemory();
  const std::uint64_t start = scratch_size_;
  record_.clear();
  for (const Line& line : lines_) {
    const std::size_t at = record_.size();
    record_.resize(at + kHead + line.size);
    std::memcpy(record_.data() + at, &line.offset, 8);
    std::memcpy(record_.data() + at + 8, &line.size, 4);
    record_[at + 12] = static_cast<char>(line.rank);
    if (line.size != 0) std::memcpy(record_.data() + at + kHead, texts_.data() + line.at, line.size);
    if (record_.size() >= (std::size_t{1} << 20)) {
      if (!scratch_->Append(record_.data(), record_.size())) throw ScratchLost();
      scratch_size_ += record_.size();
      record_.clear();
    }
  }
  if (!scratch_->Append(record_.data(), record_.size())) throw ScratchLost();
  scratch_size_ += record_.size();
  record_.clear();
  runs_.push_back(Run{start, scratch_size_});
  lines_.clear();
  texts_.clear();
}

void LineSorter::Sorted(const std::function<void(int, std::string_view, std::uint64_t)>& visit) {
  if (runs_.empty()) {
    SortInMemory();
    for (const Line& line : lines_) visit(line.rank, std::string_view(texts_.data() + line.at, line.size), line.offset);
    return;
  }
  if (!lines_.empty()) Spill();
  std::vector<RunReader> readers;
  readers.reserve(runs_.size());
  for (const Run& run : runs_) readers.emplace_back(*scratch_, run.start, run.end);
  // The reader whose line goes first on top.
  auto after = [](const RunReader* a, const RunReader* b) {
    return LineGoesBefore(b->key_, b->text_, a->key_, a->text_);
  };
  std::priority_queue<RunReader*, std::vector<RunReader*>, decltype(after)> next(after);
  for (RunReader& reader : readers) {
    if (reader.Advance()) next.push(&reader);
  }
  while (!next.empty()) {
    RunReader* reader = next.top();
    next.pop();
    visit(reader->rank_, reader->text_, reader->offset_);
    if (reader->Advance()) next.push(reader);
  }
}
