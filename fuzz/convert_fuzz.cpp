// The whole conversion run in process on one input taken as a map file's
// bytes: the whole-map conversion with the records apart from the console
// texts (an output file was named) and with both in one stream (records on
// standard output), then the tool's own one-reading conversion from memory,
// at its own sizes and at one awkward set of sizes picked by the input's
// hash, with so little room for converted records that they go to a
// temporary file. Every one-reading run must give what the whole-map
// conversion gives, byte for byte: folding brushes, keeping and reading
// again, chunks and spilled results may change nothing. Aborts on any broken
// invariant, so that libFuzzer and the replay runner report it like a crash.
// The checker's reading of the same bytes, watched, must agree with the
// reference: every place, note and error that the definitions of its kinds
// give on the reference reading and walk, and no other, both those shown by
// default and with --unmarked; and each note's text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "check/map_check.h"
#include "driver/convert.h"
#include "driver/temp_scratch.h"
#include "maptree/map_source.h"
#include "support/reference_check.h"
#include "support/reference_conversion.h"
#include "support/run_capture.h"
#include "support/whole_map.h"

namespace {

[[noreturn]] void Broken(const char* what, const char* where = nullptr) {
  if (where != nullptr) {
    std::fprintf(stderr, "kestrove fuzz: invariant broken (%s): %s\n", where, what);
  } else {
    std::fprintf(stderr, "kestrove fuzz: invariant broken: %s\n", what);
  }
  std::fflush(stderr);
  std::abort();
}

void Require(bool holds, const char* what, const char* where = nullptr) {
  if (!holds) Broken(what, where);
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

// One conversion through the shared harness, which gets no say in what
// counts as broken: that is judged here, and breaks the run at once.
Captured RunConversion(const std::uint8_t* data, std::size_t size, bool apart, const char* way,
                       const std::function<bool(const char*, std::size_t)>& convert) {
  const Captured result =
      RunAndCapture(std::string_view(reinterpret_cast<const char*>(data), size), apart, convert);
  Require(!result.failed || result.failed_line != 0, "a failure without a line number", way);
  Require(!result.scratch_lost, "the temporary file of records or lines failed", way);
  Require(result.read, "bytes in memory could not be read to their end", way);
  Require(!result.left_open, "a record is still open after the walk", way);
  return result;
}

// Read sizes around the reader's limits: a byte, a CR and its LF apart, a
// 64-byte step and its neighbours, a piece of 1023 and the 1025 bytes it
// must see before handing a piece on early, two pieces, a page.
constexpr std::size_t kAwkwardSizes[] = {1, 2, 3, 7, 63, 64, 65, 1022, 1023, 1024, 1025, 1026, 2047, 2049, 4096};
constexpr std::size_t kAwkwardCount = sizeof kAwkwardSizes / sizeof kAwkwardSizes[0];

std::uint64_t Hash(const std::uint8_t* data, std::size_t size) {
  std::uint64_t state = 0xcbf29ce484222325u;
  for (std::size_t i = 0; i < size; ++i) state = (state ^ data[i]) * 0x100000001b3u;
  // The low and high halves pick the two sizes; mix so that both vary.
  state ^= state >> 29;
  state *= 0xbf58476d1ce4e5b9u;
  return state ^ (state >> 32);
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

  auto whole_map = [](const char* bytes, std::size_t length) {
    ConvertWholeMap(bytes, length);
    return true;
  };
  const Captured apart = RunConversion(data, size, true, "whole map, records apart", whole_map);
  const Captured together = RunConversion(data, size, false, "whole map, one stream", whole_map);

  Require(apart.failed == together.failed && apart.failed_line == together.failed_line,
          "the reader failed differently for the same bytes");
  // The reference written from the rules alone, sharing no code with the
  // tool: the tree, the order and the walk as they are laid down.
  const RefConversion reference = RefConvert(input);
  Require(reference.failed == apart.failed, "the reference failed and the tool did not, or the other way");
  Require(reference.failed_line == apart.failed_line, "another failure line than the reference's");
  Require(reference.count == apart.count, "another count than the reference's");
  Require(reference.kestrove == apart.records, "other records than the reference's");
  Require(reference.console == apart.console, "other console texts than the reference's");
  Require(reference.together == together.console, "another standard output than the reference's");
  Require(apart.count == together.count, "the count depends on where the records go");
  Require(!apart.failed || read.find('}') != std::string_view::npos, "a failure without a closing brace");
  Require(apart.failed_line <= CountOf(read, "\n") + 1, "a failure line past the map's lines");
  // Every marker line holds the word, and no line is seen twice.
  Require(static_cast<std::size_t>(apart.count) <= CountOf(read, "kestrove"), "more markers than the input holds");

  // The tool's own sizes on every input: a fault there must never wait for
  // the hash to pick them.
  const std::uint64_t hash = Hash(data, size);
  struct Way {
    ConvertOptions options;
    const char* name;
  };
  ConvertOptions own;
  own.make_scratch = MakeTempScratch;
  ConvertOptions awkward = own;
  awkward.chunk = kAwkwardSizes[hash % kAwkwardCount];
  awkward.keep_limit = kAwkwardSizes[(hash >> 16) % kAwkwardCount];
  // Room for a record or two at most: the rest spill to the temporary file.
  awkward.results_limit = kAwkwardSizes[(hash >> 32) % kAwkwardCount];
  // So little room for a block's lines that every line of more than one
  // goes through sorted runs and their merge, on every input.
  awkward.sort_limit = kAwkwardSizes[(hash >> 48) % 5];
  const Way ways[] = {{own, "one reading, the tool's own sizes"}, {awkward, "one reading, awkward sizes"}};
  for (const Way& way : ways) {
    char name[160];
    std::snprintf(name, sizeof name, "%s: chunk %zu, keep %zu, results %zu, sort %zu", way.name, way.options.chunk,
                  way.options.keep_limit, way.options.results_limit, way.options.sort_limit);
    for (const bool records_apart : {true, false}) {
      const Captured one = RunConversion(data, size, records_apart, name, [&way](const char* bytes, std::size_t length) {
        MemorySource source(bytes, length);
        return ConvertMap(source, way.options);
      });
      const Captured& whole = records_apart ? apart : together;
      Require(one.failed == whole.failed, "the reader failed in one conversion and not the other", name);
      Require(one.failed_line == whole.failed_line, "another failure line", name);
      // Nothing is written before the map has been read to its end.
      Require(!one.failed || (one.records.empty() && one.console.empty()), "output written before the reader failed",
              name);
      Require(one.count == whole.count, "another count", name);
      Require(one.records == whole.records, "other records", name);
      Require(one.console == whole.console, "other console texts", name);
    }
  }

  for (const bool unmarked : {false, true}) {
    // The checker, with its notes: one per record the reference writes,
    // the error line when the reading fails, and status 2 only then; by
    // default and with --unmarked.
    const char* way = unmarked ? "checker, --all --records --unmarked" : "checker, --all --records";
    MemorySource source(reinterpret_cast<const char*>(data), size);
    OutStream out;
    OutStream err;
    CheckOptions all;
    all.all = true;
    all.records = true;
    all.unmarked = unmarked;
    const CheckStatus status = CheckMap("m", source, all, out, err);
    const std::string_view said = out.Contents();
    std::size_t notes = 0;
    std::size_t errors = 0;
    std::size_t lines = 0;
    for (std::size_t at = said.find('\n'); at != std::string::npos; at = said.find('\n', at + 1)) {
      ++lines;
      const std::string_view line = std::string_view(said).substr(0, at);
      if (EndsWith(line, " [record]")) ++notes;
      if (EndsWith(line, " [error]")) ++errors;
    }
    Require(StartsWith(said, "m:") || said.empty(), "a checker line that does not name the map", way);
    Require(said.empty() || said.back() == '\n', "a checker line without its line feed", way);
    Require(err.Contents().empty(), "the checker failed to read bytes in memory", way);
    Require((status == CheckStatus::kFailed) == reference.failed, "the checker's status 2 and the reference disagree",
            way);
    Require(errors == (reference.failed ? 1u : 0u), "the checker's error line and the reference disagree", way);
    if (reference.failed) {
      const std::string error_at = "m:" + std::to_string(reference.failed_line) + ": error: ";
      Require(said.find(error_at) != std::string::npos, "the checker's error at another line than the reference's",
              way);
      Require(notes == 0, "notes of records from a map that failed", way);
    } else {
      Require(notes == static_cast<std::size_t>(reference.count), "another number of notes than of records", way);
      Require((status == CheckStatus::kClean) == (lines == notes), "a status that does not match the warnings", way);
    }
    // Every place, note and error, and none missing: those the definitions
    // give on the reference reading and walk; and what each note says.
    std::vector<std::string> places = PlacesOf(said, "m");
    SortPlaces(places);
    Require(places == RefCheckPlaces(input, reference, unmarked ? RefShown::kUnmarked : RefShown::kDefault),
            "the checker's places are not those the definitions give", way);
    std::vector<std::string> noted = NotesOf(said, "m");
    SortPlaces(noted);
    Require(noted == RefCheckNotes(reference), "the checker's notes do not say what the records hold", way);
  }

  if (apart.failed) {
    // The run stops inside the reader: nothing at all may have been written.
    Require(apart.records.empty() && apart.console.empty() && together.console.empty(),
            "output written before the reader failed");
    return 0;
  }
  CheckRecords(apart.records, apart.count);
  CheckConsole(apart.console);
  Require(EveryFeedAfterCarriageReturn(apart.records), "a line feed without CR in the records");
  Require(EveryFeedAfterCarriageReturn(apart.console), "a line feed without CR on the console");
  Require(EveryFeedAfterCarriageReturn(together.console), "a line feed without CR in the shared stream");
  // The same writes in the same order, only in one stream instead of two.
  Require(together.records.empty(), "records written apart with no stream of their own");
  Require(together.console.size() == apart.records.size() + apart.console.size(),
          "the shared stream is not the records and the console texts together");
  Require(StartsWith(together.console, "<entity_add>\r\n") && EndsWith(together.console, "</entity_add>\r\n"),
          "the shared stream lost its wrapper lines");
  return 0;
}
