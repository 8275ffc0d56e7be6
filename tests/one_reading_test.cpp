// The tool's one reading of a map: in reads of every awkward size, with
// little or nothing kept, with records spilled to a temporary file, from
// files that change while they are read and from pipes. Whatever the way,
// the bytes written must be those of the whole-map conversion, which the
// writer's own tests pin to hand-worked records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "driver/convert.h"
#include "driver/file_source.h"
#include "driver/platform.h"
#include "driver/temp_scratch.h"
#include "maptree/map_source.h"
#include "support/bytes.h"
#include "support/corpus.h"
#include "support/in_process.h"
#include "support/planned_scratch.h"
#include "support/run_capture.h"

namespace fs = std::filesystem;

namespace {

// A conversion's outcome, printed in part when a test fails.
struct Conversion : Captured {};

void PrintTo(const Conversion& c, std::ostream* out) {
  *out << "records " << ::testing::PrintToString(c.records.substr(0, 400)) << ", console "
       << ::testing::PrintToString(c.console.substr(0, 200)) << ", count " << c.count << ", failed " << c.failed
       << " at line " << c.failed_line << ", read " << c.read << ", scratch lost " << c.scratch_lost << ", left open "
       << c.left_open;
}

// Runs one conversion with fresh program-wide state, records and console
// texts in streams of their own; `convert` gets a copy of the bytes of
// `map`, from which the failure line is counted.
Conversion RunConversion(const std::string& map, const std::function<bool(const char*, std::size_t)>& convert) {
  return {RunAndCapture(map, true, convert)};
}

Conversion Whole(const std::string& map) {
  return RunConversion(map, [](const char* bytes, std::size_t size) {
    ConvertWholeMap(bytes, size);
    return true;
  });
}

// The sizes given, with the tool's temporary files as room outside memory.
ConvertOptions Sizes(std::size_t chunk, std::size_t keep_limit = MapReader::kKeepLimit,
                     std::size_t results_limit = ConvertOptions{}.results_limit,
                     std::size_t sort_limit = ConvertOptions{}.sort_limit) {
  ConvertOptions options;
  options.chunk = chunk;
  options.keep_limit = keep_limit;
  options.results_limit = results_limit;
  options.sort_limit = sort_limit;
  options.make_scratch = MakeTempScratch;
  return options;
}

Conversion OneReading(const std::string& map, const ConvertOptions& options = Sizes(MapReader::kChunk)) {
  return RunConversion(map, [&](const char* bytes, std::size_t size) {
    MemorySource source(bytes, size);
    return ConvertMap(source, options);
  });
}

std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PutFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}


const char kMarked[] = "{\n\"classname\" \"light\"\n\"kestrove\" \"\"\n\"origin\" \"1 2 3\"\n}\n";
const char kPlain[] = "{\n\"classname\" \"info_null\"\n\"origin\" \"4 5 6\"\n}\n";
const char kMarkedBrush[] = "{\n\"kestrove\" \"1\"\n\"classname\" \"func_door\"\n{\n( 0 0 0 ) x\n( 8 -8 4 ) y\n}\n}\n";
const char kPlainBrush[] = "{\n\"classname\" \"func_wall\"\n{\n( 1 1 1 ) a\nbad line\n}\n}\n";

const char kNulBrush[] = "{\n\"kestrove\" \"\"\n{\n( 1 2 3 )\0kestrove\n( 4 5 6 )\n}\n}\n";

struct MapCase {
  const char* name;
  std::string map;
};

std::vector<MapCase> EdgeMaps() {
  const std::string spaces(1023, ' ');
  // Brace lines longer than a 64-byte step, starting at every place in one.
  std::string long_brace_lines;
  for (std::size_t shift = 0; shift < 130; ++shift) {
    long_brace_lines += "{\n\"kestrove\" \"\"\n" + std::string(shift, 'p') + "\n{" + std::string(70, 'q') +
                        "\n( 1 2 3 )\n}" + std::string(70, 'r') + "\n}\n";
  }
  // The marker word at every place of a 64-byte step, each in an entity of
  // its own, with unmarked ones between.
  std::string words_everywhere;
  for (std::size_t shift = 0; shift < 130; ++shift) {
    words_everywhere += "{\n" + std::string(shift, 'p') + "\n\"a\" \"kestrove\"\n}\n" + kPlainBrush;
  }
  // A long line whose first piece ends with the marker word and whose next
  // piece closes the block, and one whose pieces close a block, open the
  // next and mark it.
  const std::string marker_piece = "\"a\" \"" + std::string(1010, 'x') + "kestrove";
  const std::string closing_long_line = "{\n\"ab\" \"c\"\n" + marker_piece + "}\n";
  const std::string through_blocks = "{\n\"a\" \"b\"\n" + std::string(1023, 'p') + "}" + std::string(1022, 'q') + "{" +
                                     std::string(1022, 'r') + "\"kestrove\" \"1\"\n\"c\" \"d\"\n}\n";
  return {
      {"a long line's piece with the marker, then its piece that closes the block", closing_long_line},
      {"the same, two blocks in a row", closing_long_line + closing_long_line + kPlain},
      {"a long line's pieces close a block, open the next and mark it", through_blocks},
      {"brushes with points of every kind",
       "{\n\"kestrove\" \"\"\n{\n( 1 2 3 )\n( -4 5.5 6 )\n}\n{\n( 7 8 9 )\n}\n{\n( 1.5 0 0 )\n}\n"
       "{\n( 0 0 0\r1 )\n( 9 9 9.9 )\n}\n}\n"},
      {"runs of brushes parted by comments, key lines, empty blocks and a block in a brush",
       "{\n\"kestrove\" \"\"\n{\n( 1 1 1 )\n}\n// c\n{\n( 2 2 2 )\n}\n\"k\" \"v\"\n{\n( -3 3 3 )\n}\n{\n}\n"
       "{\n( 4 -4 4 )\n}\n{\n( 5 5 5 )\n{\n( 6 6 6 )\n}\n}\n{\n( 7 7 -7 )\n}\n}\n"},
      {"a block without lines, with a block in it, then brushes: their lines are written",
       "{\n\"kestrove\" \"\"\n{\n( 1 2 3 )\n( 4 5 6 )\n}\n{\n{\n( 7 8 9 )\n}\n}\n{\n( 0 0 0 )\n}\n}\n" +
           std::string(kMarked)},
      {"the same, never closed", "{\n\"kestrove\" \"\"\n{\n( 1 2 3 )\n}\n{\n{\n( 7 8 9 )\n"},
      {"the marker after the brushes", "{\n{\n( 1 2 3 )\n}\n{\n( 4 5 6 )\n}\n\"kestrove\" \"\"\n}\n"},
      {"a brush of a marked entity holds the marker", "{\n\"kestrove\" \"\"\n{\n( 1 2 3 )\n( 4 5 6 ) kestrove\n}\n}\n"},
      {"a NUL before the marker word in a brush line", std::string(kNulBrush, sizeof kNulBrush - 1)},
      {"a brush never closed", "{\n\"kestrove\" \"\"\n{\n( 1 2 3 )\n( 4 5 6 )\n"},
      {"a marker outside every block, then brushes", "\"kestrove\" \"\"\n{\n\"a\" \"b\"\n{\n( 1 2 3 )\n}\n}\n" +
                                                        std::string(kPlainBrush)},
      {"brace lines longer than a step, at every place in it", long_brace_lines},
      {"the marker word at every place in a step", words_everywhere},
      {"nothing", ""},
      {"marked and unmarked entities", std::string(kPlain) + kMarked + kPlainBrush + kMarkedBrush + kPlain},
      {"a marker outside every block feeds the blocks after it",
       std::string("\"kestrove\" \"top\"\n") + kPlain + kPlainBrush + kPlain},
      {"a marker outside every block after them all", std::string(kPlainBrush) + kPlain + "\"kestrove\" \"\"\n"},
      {"text outside blocks between them", std::string(kMarked) + "loose line\n// note\n" + kPlain + "x\n"},
      {"the last block never closed", std::string(kPlain) + "{\n\"kestrove\" \"\"\n{\n( 1 2 3 )\n"},
      {"an unmarked last block never closed", std::string(kMarked) + "{\n\"a\" \"b\"\n{\n"},
      {"a block opened by a piece in the middle of a line",
       std::string(kPlain) + spaces + "{\n\"kestrove\" \"\"\n\"classname\" \"c\"\n}\n"},
      {"a block closed by a piece in the middle of a line, more root pieces after it",
       "{\n\"kestrove\" \"\"\n" + spaces + "}" + std::string(1022, 'r') + "root\n" + kPlain},
      {"a long line closes its block, then one brace too many",
       "{\n\"kestrove\" \"\"\n" + std::string(1023, 'a') + "}" + std::string(1022, 'b') + "}\n" + kPlain},
      {"two blocks on one long line", spaces + "{" + std::string(1022, 'a') + "}" + std::string(1022, 'b') + "{\n" +
                                          "\"kestrove\" \"\"\n}\n"},
      {"the word cut by a piece end is no marker",
       "{\n\"a\" \"" + std::string(1023 - 7, 'x') + "kestrove\"\n}\n" + kMarked},
      {"the word after a NUL is no marker", std::string("{\n\"a\" \"\0kestrove\"\n}\n", 20) + kPlain},
      {"the word in a comment or a brace line is no marker", "{ kestrove\n// kestrove\n\"a\" \"b\"\n}\n"},
      {"the word in a brush of an unmarked entity", "{\n\"classname\" \"x\"\n{\n( 1 2 3 ) kestrove\n( 4 5 6 )\n}\n}\n"},
      {"blocks inside brushes close the record early",
       "{\n\"kestrove\" \"\"\n{\nbrushDef\n{\n( 1 2 3 )\n}\n}\n{\n( 7 7 7 )\n}\n}\n" + std::string(kPlain)},
      {"CR LF and lone CR", "{\r\n\"kestrove\" \"\"\r\n\"a\" \"b\r\"\r\n{\r\n( 1 2 3 )\r\n\r}\r\n}\r\n}\r\n"},
      {"0x1A inside a block ends the map", std::string(kMarked) + "{\n\"kestrove\" \"\"\n\"a\" \"b\"\x1a}\n" + kPlain},
      {"empty lines and a last line without a feed", std::string("{\n\n\"kestrove\" \"\"\n\n}\n{\n\"kestrove\"")},
      {"a closing brace too many", std::string(kMarked) + kPlain + "}\n" + kMarked},
      {"a closing brace first", "}\n" + std::string(kMarked)},
      {"a second marker line in one entity", "{\n\"kestrove\" \"a\"\n\"target\" \"kestrove_2\"\n{\n( 1 1 1 )\n}\n}\n"},
      {"only blocks without lines", "{\n{\n{\n( 1 2 3 )\n}\n}\n}\n\"kestrove\" \"\"\n{\n}\n"},
      {"many small blocks", Repeat(std::string(kMarked) + kPlain + kPlainBrush, 300)},
  };
}

// Larger maps of the kinds that stress the reading: deep nesting, long
// lines, bytes that are no map.
std::vector<MapCase> HostileMaps() {
  std::mt19937 random(7);
  std::string noise(1 << 20, '\0');
  static const char kAlphabet[] = "{}\n\r/( )0123456789-kestrove\"\x1a";
  for (char& c : noise) c = kAlphabet[random() % (sizeof kAlphabet - 1)];
  // Random bytes without 0x1A, so that all of them count.
  std::string open_noise = noise;
  for (char& c : open_noise) {
    if (c == '\x1a' || c == '}') c = '{';
  }
  return {
      {"100000 blocks deep", "{\n\"kestrove\" \"\"\n" + Repeat("{\n", 99999) + "( 1 2 3 )\n" + Repeat("}\n", 100000)},
      {"100000 blocks deep, never closed", "{\n\"kestrove\" \"\"\n" + Repeat("{\n\"a\" \"b\"\n", 99999)},
      {"a 3 MB line in a marked entity", "{\n\"kestrove\" \"\"\n\"k\" \"" + std::string(3 << 20, 'v') + "\"\n}\n"},
      {"a 3 MB line of digits in a brush", "{\n\"kestrove\" \"\"\n{\n( " + std::string(3 << 20, '7') + " 1 1 )\n}\n}\n"},
      {"random bytes", noise},
      {"random bytes that open blocks only", open_noise},
      {"NUL bytes", std::string(1 << 20, '\0')},
  };
}

// Chunks, kept bytes, records and lines in memory: the tool's own sizes,
// then sizes that put every edge of the reading somewhere in a small map:
// no block kept, records spilled to the temporary file from the first on,
// a block's lines sorted a line or a few at a time and merged.
const ConvertOptions kWays[] = {
    Sizes(MapReader::kChunk), Sizes(1, 0, 0), Sizes(2, 7), Sizes(7, 1023, 1, 1), Sizes(64, 64, 100, 40),
    Sizes(1023, 1025), Sizes(1025, 4096, 4096, 100), Sizes(4096, 0), Sizes(MapReader::kChunk, 1, 1, 1),
};

std::string WayName(const ConvertOptions& way) {
  return "chunk " + std::to_string(way.chunk) + ", kept " + std::to_string(way.keep_limit) + ", results " +
         std::to_string(way.results_limit) + ", sort " + std::to_string(way.sort_limit);
}

TEST(OneReadingTest, WritesWhatTheWholeMapConversionWrites) {
  for (const MapCase& c : EdgeMaps()) {
    SCOPED_TRACE(c.name);
    const Conversion whole = Whole(c.map);
    for (const ConvertOptions& way : kWays) {
      SCOPED_TRACE(WayName(way));
      EXPECT_EQ(OneReading(c.map, way), whole);
    }
  }
}

// Records and a block's lines past their limits, where no room outside
// memory can be had, stay in memory: the same bytes. Where that room fails,
// writing or reading, the run fails with nothing written.
TEST(OneReadingTest, RoomOutsideMemoryMissingOrFailing) {
  std::string many = "{\n\"classname\" \"info_null\"\n\"kestrove\" \"\"\n";
  for (int i = 0; i < 200; ++i) many += "\"k" + std::to_string((i * 37) % 200) + "\" \"v\"\n";
  many += "{\n( 1 2 3 ) t\n}\n}\n{\n\"kestrove\" \"\"\n}\n";
  const Conversion whole = Whole(many);
  ASSERT_FALSE(whole.failed);
  for (const ConvertOptions& way : kWays) {
    SCOPED_TRACE(WayName(way));
    ConvertOptions none = way;
    none.make_scratch = MakePlannedScratch;
    PlanScratch(NoScratch());
    EXPECT_EQ(OneReading(many, none), whole);
  }
  const struct {
    const char* name;
    ScratchPlan plan;
    bool reads_fail;  // the bytes were kept: only reading them back fails
  } failures[] = {
      {"no write kept", WritesFailPast(0), false},
      {"writes kept up to 100 bytes", WritesFailPast(100), false},
      {"no read back", ReadsFailPast(0), true},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.name);
    for (const bool records : {true, false}) {
      SCOPED_TRACE(records ? "records spilled" : "lines spilled");
      ConvertOptions way = Sizes(MapReader::kChunk, MapReader::kKeepLimit, records ? 1 : std::size_t{16} << 20,
                                 records ? std::size_t{8} << 20 : 1);
      way.make_scratch = MakePlannedScratch;
      PlanScratch(failure.plan);
      const Conversion one = OneReading(many, way);
      EXPECT_TRUE(one.scratch_lost);
      EXPECT_FALSE(one.failed);
      EXPECT_EQ(one.console, "");
      // Records that cannot be read back fail the run while the Kestrove file
      // is being written, which the driver then empties; any other failure
      // comes before a byte is written.
      if (!(records && failure.reads_fail)) {
        EXPECT_EQ(one.records, "");
      }
    }
  }
}

TEST(OneReadingTest, HostileMapsToo) {
  for (const MapCase& c : HostileMaps()) {
    SCOPED_TRACE(c.name);
    const Conversion whole = Whole(c.map);
    EXPECT_EQ(OneReading(c.map), whole);
    EXPECT_EQ(OneReading(c.map, Sizes(4097, 1000, 1000)), whole);
  }
}

// The real maps beside the project, with every entity marked.
TEST(OneReadingTest, RealMapsWithMarkers) {
  const fs::path folder = CorpusFolder();
  if (!fs::is_directory(folder)) KESTROVETOOL_WITHOUT_CORPUS(folder, "no maps in " << folder << ": real maps not checked");
  int maps = 0;
  std::int64_t records = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".map") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::string original = FileBytes(entry.path());
    std::string map;
    for (std::size_t at = 0; at < original.size();) {
      std::size_t end = original.find('\n', at);
      end = end == std::string::npos ? original.size() : end + 1;
      const std::string line = original.substr(at, end - at);
      map += line;
      if (line.compare(0, 11, "\"classname\"") == 0) map += "\"kestrove\" \"\"\n";
      at = end;
    }
    const Conversion whole = Whole(map);
    records += whole.count;
    EXPECT_EQ(OneReading(map), whole);
    EXPECT_EQ(OneReading(map, Sizes(300, 300, 300)), whole);
    ++maps;
  }
  EXPECT_GT(maps, 0);
  EXPECT_GT(records, 0);
}


// A CR LF whose CR ends one read and whose LF starts the next, on the edge
// of a 1023-character piece: the line is one piece, its CR dropped.
TEST(OneReadingTest, ACarriageReturnAndItsLineFeedInTwoReads) {
  const std::string line = "\"k\" \"" + std::string(1016, 'v') + "\"";  // 1022 characters
  const std::string map = "{\r\n\"kestrove\" \"\"\r\n" + line + "\r\n}\r\n";
  const std::size_t cr = map.find('\r', map.find(line));
  Conversion expected;
  expected.records = Crlf("<entity_add>\n<entity> { " + line + " } </entity>\n</entity_add>\n");
  expected.count = 1;
  for (std::size_t chunk : {cr, cr + 1, cr + 2}) {
    SCOPED_TRACE(std::to_string(chunk) + " bytes at a time");
    for (std::size_t kept : {std::size_t{0}, cr, cr + 1, MapReader::kKeepLimit}) {
      SCOPED_TRACE(std::to_string(kept) + " bytes kept");
      EXPECT_EQ(OneReading(map, Sizes(chunk, kept)), expected);
    }
  }
}

// A map file on disk, read through the sources the tool uses.
class MapFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = fs::temp_directory_path() / ("kestrove-file-" + std::to_string(std::random_device()()) + ".map");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }

  // Converts the file at path_ as the tool does, with `wrap` around the
  // source it picks.
  template <typename Wrap>
  Conversion ConvertFile(const std::string& map, const ConvertOptions& options, Wrap wrap) {
    return RunConversion(map, [&](const char*, std::size_t) {
      std::FILE* file = std::fopen(path_.string().c_str(), "rb");
      EXPECT_NE(file, nullptr);
      if (file == nullptr) return false;
      std::unique_ptr<MapSource> source = MapSourceFor(file, options.make_scratch);
      const bool read = wrap(*source, options);
      source.reset();
      std::fclose(file);
      return read;
    });
  }

  fs::path path_;
};

// The source of a map that an editor saves while the tool reads it: after
// the first read, before the next; or, for a map opened while empty,
// before the first.
class SavedMeanwhile final : public MapSource {
 public:
  SavedMeanwhile(MapSource& source, fs::path path, std::string after, bool keep_times, int save_before)
      : source_(source),
        path_(std::move(path)),
        after_(std::move(after)),
        keep_times_(keep_times),
        save_before_(save_before) {}
  std::size_t ReadNext(char* into, std::size_t size) override {
    if (reads_++ == save_before_) {
      const fs::file_time_type modified = fs::last_write_time(path_);
      PutFile(path_, after_);
      // An editor that keeps the modification time: only the change time tells.
      if (keep_times_) fs::last_write_time(path_, modified);
    }
    return source_.ReadNext(into, size);
  }
  bool Failed() const override { return source_.Failed(); }
  void ReadAt(std::uint64_t offset, char* into, std::size_t size) override { source_.ReadAt(offset, into, size); }
  void CheckUnchanged() override { source_.CheckUnchanged(); }

 private:
  MapSource& source_;
  fs::path path_;
  std::string after_;
  bool keep_times_;
  int save_before_;
  int reads_ = 0;
};

TEST_F(MapFileTest, AMapChangedWhileReadIsNeverConverted) {
  const std::string map = std::string(kMarked) + kMarkedBrush + kMarked + kPlainBrush;
  std::string same_size = map;
  same_size[same_size.find("light")] = 'n';
  const struct {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"cut short", map, map.substr(0, map.size() / 2)},
      {"grown", map, map + kMarked},
      {"emptied", map, ""},
      {"the same size, another value", map, same_size},
      {"the same bytes written again", map, map},
      // An editor's save: emptied, then written. Opened while empty, the
      // file claims no size and is read as a stream.
      {"empty when opened, then written", "", map},
  };
  for (const auto& c : cases) {
    for (const bool keep_times : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (keep_times ? ", modification time kept" : ""));
      PutFile(path_, c.before);
      // Reads of a few bytes, so that the save comes while the map is read.
      const Conversion changed = ConvertFile(map, Sizes(16), [&](MapSource& source, const ConvertOptions& options) {
        SavedMeanwhile saving(source, path_, c.after, keep_times, c.before.empty() ? 0 : 1);
        return ConvertMap(saving, options);
      });
      EXPECT_FALSE(changed.read);
      EXPECT_EQ(changed.records, "");
      EXPECT_EQ(changed.console, "");
    }
  }
}

// Read from the file where it stands, a block that needs its bytes again
// (the marker late in a block longer than what is kept, a marker outside
// every block) gives the same records as the whole map in memory.
TEST_F(MapFileTest, BytesReadAgainFromTheFileAreTheSame) {
  const std::string late_marker = "{\n" + Repeat("{\n( 1 2 3 )\n( -4 5 6 )\n}\n", 2000) + "\"kestrove\" \"\"\n}\n";
  for (const std::string& map : {std::string(kMarked) + late_marker + kPlain,
                                 "\"kestrove\" \"\"\n" + std::string(kMarkedBrush) + kPlainBrush}) {
    PutFile(path_, map);
    const Conversion whole = Whole(map);
    for (const ConvertOptions& way : {Sizes(MapReader::kChunk), Sizes(100, 0, 0)}) {
      EXPECT_EQ(ConvertFile(map, way, [](MapSource& source, const ConvertOptions& options) {
                  return ConvertMap(source, options);
                }),
                whole);
    }
  }
}

#ifndef _WIN32
// A pipe is read as it arrives; what the conversion needs again comes from
// the temporary file its bytes went to.
TEST_F(MapFileTest, APipeGivesTheSameRecords) {
  const std::string late_marker = "{\n" + Repeat("{\n( 1 2 3 )\n}\n", 500) + "\"kestrove\" \"\"\n}\n";
  for (const std::string& map : {std::string(kPlain) + kMarkedBrush + "\"kestrove\" \"\"\n" + kPlainBrush,
                                 std::string(kPlain) + late_marker + kMarked}) {
    PutFile(path_, map);
    const Conversion whole = Whole(map);
    for (const ConvertOptions& way : {Sizes(MapReader::kChunk), Sizes(5, 0, 0)}) {
      const Conversion piped = RunConversion(map, [&](const char*, std::size_t) {
        std::FILE* pipe = popen(("cat '" + path_.string() + "'").c_str(), "r");
        EXPECT_NE(pipe, nullptr);
        if (pipe == nullptr) return false;
        bool read = false;
        {
          StreamSource source(pipe, nullptr, way.make_scratch);
          read = ConvertMap(source, way);
        }
        pclose(pipe);
        return read;
      });
      EXPECT_EQ(piped, whole);
    }
  }
}
#endif

}  // namespace
