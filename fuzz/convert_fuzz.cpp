// The whole conversion run in process on one input taken as a map file's
// bytes: once with the records apart from the console texts (an output file
// was named), once with both in one stream (records on standard output),
// once more fed in blocks of awkward sizes, which must change nothing, and
// once block by block, as the tool converts a file, with both readings in
// reads of awkward sizes: its bytes must be those of the whole-map
// conversion. All stays in memory. Aborts on any broken
// invariant, so that libFuzzer and the replay runner report it like a crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "driver/run.h"
#include "maptree/map_text_reader.h"
#include "rules/entity_writer.h"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "kestrove fuzz: invariant broken: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

void Require(bool holds, const char* what) {
  if (!holds) Broken(what);
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Every line end the tool writes is CR LF, and map text never holds a line feed.
bool EveryFeedAfterCarriageReturn(std::string_view text) {
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
    if (at == 0 || text[at - 1] != '\r') return false;
  }
  return true;
}

std::size_t CountOf(std::string_view text, std::string_view word) {
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

struct Result {
  bool failed = false;           // the reader raised its failure
  std::uint64_t failed_line = 0;
  std::int32_t count = 0;
};

// Block sizes around the reader's limits: a piece of 1023, the 1025 bytes
// it must see before handing a piece on early, a CR and its LF apart.
std::size_t NextBlockSize(std::uint64_t& state) {
  static const std::size_t kSizes[] = {1, 2, 3, 7, 64, 1022, 1023, 1024, 1025, 1026, 2046, 2047, 2049, 4096, 65536};
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return kSizes[state % (sizeof kSizes / sizeof kSizes[0])];
}

// Reads the input as the driver reads a file, one block at a time, each
// block in a buffer of its own size so that a read past it is caught.
void ReadInBlocks(const std::uint8_t* data, std::size_t size) {
  std::uint64_t state = 0xcbf29ce484222325u;
  for (std::size_t i = 0; i < size; ++i) state = (state ^ data[i]) * 0x100000001b3u;
  state |= 1;
  MapTextReader reader;
  for (std::size_t at = 0; at < size;) {
    std::size_t length = std::min(NextBlockSize(state), size - at);
    std::unique_ptr<char[]> block(new char[length]);
    std::memcpy(block.get(), data + at, length);
    reader.Feed(block.get(), length);
    at += length;
  }
  reader.Finish();
}

// How one conversion reads the input.
enum class Reading { kWhole, kWholeInBlocks, kBlockByBlock };

// Sizes for the reads of both readings: a byte, a piece and its neighbours,
// a 64-byte step and its neighbours, the tool's own.
constexpr std::size_t kReadSizes[] = {1, 2, 5, 63, 64, 65, 1023, 1024, 1025, 4096, std::size_t{64} << 10};
constexpr std::size_t kReadSizeCount = sizeof kReadSizes / sizeof kReadSizes[0];

std::uint64_t Hash(const std::uint8_t* data, std::size_t size) {
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  for (std::size_t i = 0; i < size; ++i) state = (state ^ data[i]) * 0x100000001b3u;
  return state;
}

// One conversion, on a copy of exactly the input's bytes.
Result Convert(const std::uint8_t* data, std::size_t size, OutStream& console, OutStream* records,
               Reading reading = Reading::kWhole) {
  ResetMapTree();
  ResetWriter(console);
  Result result;
  MapNode* root = new MapNode;
  if (records != nullptr) root->SetOutput(records);
  try {
    std::unique_ptr<char[]> copy(new char[size == 0 ? 1 : size]);
    if (size != 0) std::memcpy(copy.get(), data, size);
    if (reading == Reading::kWholeInBlocks) {
      ReadInBlocks(data, size);
      WriteKestroveFile(root);
    } else if (reading == Reading::kBlockByBlock) {
      MapSource source(copy.get(), size);
      const std::uint64_t hash = Hash(data, size);
      Require(ConvertBlockByBlock(source, kReadSizes[hash % kReadSizeCount], kReadSizes[(hash >> 32) % kReadSizeCount]),
              "bytes in memory could not be read again");
    } else {
      ConvertWholeMap(copy.get(), size);
    }
    Require(!g_inEntity && !g_inBrushes, "a record is still open after the walk");
    Require(g_lineNumber == 0, "the line number outlives the reading");
  } catch (const char* thrown) {
    Require(std::strcmp(thrown, "error") == 0, "the reader threw something other than \"error\"");
    result.failed = true;
    result.failed_line = g_lineNumber;
    Require(result.failed_line != 0, "a failure without a line number");
  }
  result.count = g_entityCount;
  ResetMapTree();
  ResetWriter();
  return result;
}

void CheckRecords(std::string_view records, std::int32_t count) {
  constexpr std::string_view kOpen = "<entity_add>\r\n";
  constexpr std::string_view kClose = "</entity_add>\r\n";
  Require(StartsWith(records, kOpen), "the Kestrove file does not start with <entity_add>");
  Require(EndsWith(records, kClose), "the Kestrove file does not end with </entity_add>");
  Require(records.size() >= kOpen.size() + kClose.size(), "the wrapper lines overlap");
  std::string_view inside = records.substr(kOpen.size(), records.size() - kOpen.size() - kClose.size());
  // Nothing is written outside a record, and every record that opens is closed.
  Require((count == 0) == inside.empty(), "records without a marker, or a marker without a record");
  if (!inside.empty()) {
    Require(StartsWith(inside, "<entity> { "), "the first record does not open with \"<entity> { \"");
    Require(EndsWith(inside, "} </entity>\r\n"), "the last record is not closed");
  }
}

void CheckConsole(std::string_view console) {
  if (console.empty()) return;
  Require(StartsWith(console, "Error in brush : \""), "a console text that is not a brush message");
  Require(EndsWith(console, "\"\r\n"), "a brush message without its closing quote and line end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The reader stops at the first 0x1A; what follows can change nothing.
  std::string_view read = input.substr(0, input.find('\x1a'));

  OutStream console;
  OutStream records;
  Result apart = Convert(data, size, console, &records);

  OutStream shared;
  Result together = Convert(data, size, shared, nullptr);

  OutStream block_console;
  OutStream block_records;
  Result in_blocks = Convert(data, size, block_console, &block_records, Reading::kWholeInBlocks);
  Require(in_blocks.failed == apart.failed && in_blocks.failed_line == apart.failed_line &&
              in_blocks.count == apart.count,
          "reading in blocks gave another tree");
  Require(block_records.Contents() == records.Contents() && block_console.Contents() == console.Contents(),
          "reading in blocks gave other output");

  // The tool's way of reading must write the very same bytes.
  OutStream indexed_console;
  OutStream indexed_records;
  Result indexed = Convert(data, size, indexed_console, &indexed_records, Reading::kBlockByBlock);
  Require(indexed.failed == apart.failed && indexed.failed_line == apart.failed_line && indexed.count == apart.count,
          "reading block by block gave another result");
  Require(indexed_records.Contents() == records.Contents(), "reading block by block gave other records");
  Require(indexed_console.Contents() == console.Contents(), "reading block by block gave other console texts");

  Require(apart.failed == together.failed && apart.failed_line == together.failed_line,
          "the reader failed differently for the same bytes");
  Require(apart.count == together.count, "the count depends on where the records go");
  Require(!apart.failed || read.find('}') != std::string_view::npos, "a failure without a closing brace");
  // Every marker line holds the word, and no line is seen twice.
  Require(static_cast<std::size_t>(apart.count) <= CountOf(read, "kestrove"), "more markers than the input holds");

  if (apart.failed) {
    // The run stops inside the reader: nothing at all may have been written.
    Require(records.Contents().empty() && console.Contents().empty() && shared.Contents().empty(),
            "output written before the reader failed");
    return 0;
  }
  CheckRecords(records.Contents(), apart.count);
  CheckConsole(console.Contents());
  Require(EveryFeedAfterCarriageReturn(records.Contents()), "a line feed without CR in the records");
  Require(EveryFeedAfterCarriageReturn(console.Contents()), "a line feed without CR on the console");
  Require(EveryFeedAfterCarriageReturn(shared.Contents()), "a line feed without CR in the shared stream");
  // The same writes in the same order, only in one stream instead of two.
  Require(shared.Contents().size() == records.Contents().size() + console.Contents().size(),
          "the shared stream is not the records and the console texts together");
  Require(StartsWith(shared.Contents(), "<entity_add>\r\n") && EndsWith(shared.Contents(), "</entity_add>\r\n"),
          "the shared stream lost its wrapper lines");
  return 0;
}
