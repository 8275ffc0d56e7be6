// Reading a map block by block: the first reading's index, the second
// reading of each block through windows of every awkward size, maps that
// change between the two, and maps that cannot be read twice. Whatever the
// way, the bytes written must be those of the whole-map conversion, which
// the writer's own tests pin to hand-worked records.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "driver/platform.h"
#include "driver/run.h"
#include "maptree/block_index.h"
#include "maptree/block_loader.h"
#include "maptree/map_source.h"
#include "support/bytes.h"
#include "support/in_process.h"

namespace fs = std::filesystem;

namespace {

struct Conversion {
  std::string records;
  std::string console;
  std::int32_t count = 0;
  bool failed = false;          // the reader raised its failure
  std::uint64_t failed_line = 0;
  bool read = true;             // ConvertBlockByBlock's answer
};

bool operator==(const Conversion& a, const Conversion& b) {
  return a.records == b.records && a.console == b.console && a.count == b.count && a.failed == b.failed &&
         a.failed_line == b.failed_line && a.read == b.read;
}

void PrintTo(const Conversion& c, std::ostream* out) {
  *out << "records " << ::testing::PrintToString(c.records.substr(0, 400)) << ", console "
       << ::testing::PrintToString(c.console.substr(0, 200)) << ", count " << c.count << ", failed " << c.failed
       << " at line " << c.failed_line << ", read " << c.read;
}

// Runs one conversion of `map` with fresh program-wide state, records and
// console texts in streams of their own; `source` null means the whole map.
template <typename Convert>
Conversion RunConversion(Convert convert) {
  ResetMapTree();
  OutStream console;
  OutStream records;
  ResetWriter(console);
  MapNode::SetOutput(&records);
  Conversion result;
  try {
    result.read = convert();
  } catch (const char*) {
    result.failed = true;
    result.failed_line = g_lineNumber;
  }
  result.records = records.Contents();
  result.console = console.Contents();
  result.count = g_entityCount;
  ResetMapTree();
  ResetWriter();
  return result;
}

Conversion Whole(const std::string& map) {
  return RunConversion([&] {
    ConvertWholeMap(map.data(), map.size());
    return true;
  });
}

Conversion BlockByBlock(const std::string& map, std::size_t window,
                        std::size_t read_block = BlockIndex::kReadBlock) {
  return RunConversion([&] {
    MapSource source(map.data(), map.size());
    return ConvertBlockByBlock(source, window, read_block);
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
  return {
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

const std::size_t kWindows[] = {1, 2, 7, 64, 1023, 1025, 4096, BlockLoader::kDefaultWindow};

TEST(BlockReadingTest, WritesWhatTheWholeMapConversionWrites) {
  for (const MapCase& c : EdgeMaps()) {
    SCOPED_TRACE(c.name);
    const Conversion whole = Whole(c.map);
    for (std::size_t window : kWindows) {
      SCOPED_TRACE("window " + std::to_string(window));
      EXPECT_EQ(BlockByBlock(c.map, window), whole);
    }
    // The first reading in reads of awkward sizes too.
    for (std::size_t read_block : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{1025}}) {
      SCOPED_TRACE("first reading " + std::to_string(read_block) + " bytes at a time");
      EXPECT_EQ(BlockByBlock(c.map, 1023, read_block), whole);
    }
  }
}

TEST(BlockReadingTest, HostileMapsToo) {
  for (const MapCase& c : HostileMaps()) {
    SCOPED_TRACE(c.name);
    const Conversion whole = Whole(c.map);
    for (std::size_t window : {std::size_t{1000}, BlockLoader::kDefaultWindow}) {
      SCOPED_TRACE("window " + std::to_string(window));
      EXPECT_EQ(BlockByBlock(c.map, window), whole);
    }
    EXPECT_EQ(BlockByBlock(c.map, 1000, 4097), whole);
  }
}

// The real maps beside the project, with every entity marked.
TEST(BlockReadingTest, RealMapsWithMarkers) {
  const fs::path folder = KESTROVETOOL_CORPUS;
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no maps in " << folder << ": real maps not checked";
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
    for (std::size_t window : {std::size_t{300}, BlockLoader::kDefaultWindow}) {
      EXPECT_EQ(BlockByBlock(map, window), whole);
    }
    ++maps;
  }
  EXPECT_GT(maps, 0);
  EXPECT_GT(records, 0);
}

class BlockIndexTest : public TreeTest {};

TEST_F(BlockIndexTest, KeepsWhereEachTopLevelBlockStands) {
  const std::string map = "top\n{\n\"kestrove\" \"\"\n{\n( 1 2 3 )\n}\n}\n// between\n{\n\"a\" \"kestrov\"\n}\n{\n";
  MapSource source(map.data(), map.size());
  BlockIndex index;
  ASSERT_TRUE(index.Read(source));
  ASSERT_EQ(index.Count(), 3u);
  EXPECT_EQ(index[0].start, 4u);
  EXPECT_EQ(index[0].first_line, 2u);
  EXPECT_EQ(index[0].may_hold_marker, 1u);
  EXPECT_EQ(index[1].start, map.find("{\n\"a\""));
  EXPECT_EQ(index[1].first_line, 9u);
  EXPECT_EQ(index[1].may_hold_marker, 0u);
  EXPECT_EQ(index[2].first_line, 12u);
  EXPECT_FALSE(index.LastClosed());
  EXPECT_EQ(index.End(), map.size());
  // The root holds its own line and the three stand-ins, last first, empty.
  EXPECT_EQ(Dump(g_root), "{'top'{}{}{}}");
  EXPECT_EQ(g_root->blocks, &index[2].node);
}

TEST_F(BlockIndexTest, TheTreeNamesNoStandInOnceTheIndexIsGone) {
  const std::string map = std::string(kMarked) + kPlain;
  {
    MapSource source(map.data(), map.size());
    BlockIndex index;
    ASSERT_TRUE(index.Read(source));
    ASSERT_NE(g_root->blocks, nullptr);
  }
  EXPECT_EQ(g_root->blocks, nullptr);
  EXPECT_EQ(g_current, g_root);
}

TEST_F(BlockIndexTest, FindsTheWordAcrossReadBlocks) {
  // The reading takes 64 KiB at a time; the word straddles the first end.
  for (std::size_t cut = 1; cut < 8; ++cut) {
    const std::size_t at = (std::size_t{64} << 10) - cut;
    std::string map = "{\n\"a\" \"" + std::string(at - 7, 'x') + "\"\n";
    map.replace(at, 0, "kestrove");
    map += "}\n";
    ResetMapTree();
    MapSource source(map.data(), map.size());
    BlockIndex index;
    ASSERT_TRUE(index.Read(source));
    ASSERT_EQ(index.Count(), 1u);
    EXPECT_EQ(index[0].may_hold_marker, 1u) << "cut " << cut;
  }
}

TEST_F(BlockIndexTest, ReadingReleasesEachBlockForTheNext) {
  const std::string map = std::string(kMarkedBrush) + kMarked;
  MapSource source(map.data(), map.size());
  BlockIndex index;
  ASSERT_TRUE(index.Read(source));
  BlockLoader loader(index, source, 16);
  MapNode* first = loader.Load(0);
  EXPECT_EQ(Dump(first), "{'\"kestrove\" \"1\"''\"classname\" \"func_door\"'{'( 0 0 0 ) x''( 8 -8 4 ) y'}}");
  EXPECT_EQ(first->next, nullptr);
  loader.Release(0);
  EXPECT_EQ(Dump(g_root), "{{}{}}");
  EXPECT_EQ(index[1].node.next, &index[0].node);
  MapNode* second = loader.Load(1);
  EXPECT_EQ(Dump(second), "{'\"kestrove\" \"\"''\"classname\" \"light\"''\"origin\" \"1 2 3\"'}");
  loader.Release(1);
}

// A map file on disk, read with the system's positioned reads.
class ChangedMapTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    g_fileSize = FileSizeOf;
    g_readFileAt = ReadFileAt;
    path_ = fs::temp_directory_path() / ("kestrove-changed-" + std::to_string(std::random_device()()) + ".map");
  }
  void TearDown() override {
    g_fileSize = nullptr;
    g_readFileAt = nullptr;
    std::error_code ignored;
    fs::remove(path_, ignored);
    TreeTest::TearDown();
  }

  // Indexes `before`, then finds `after` in the file instead, and converts.
  bool Convert(const std::string& before, const std::string& after) {
    PutFile(path_, before);
    std::FILE* file = std::fopen(path_.string().c_str(), "rb");
    EXPECT_NE(file, nullptr);
    MapSource source(file);
    BlockIndex index;
    EXPECT_TRUE(index.Read(source));
    if (after != before) PutFile(path_, after);
    bool unchanged = true;
    try {
      source.CheckUnchanged();
      BlockLoader loader(index, source, 64);
      for (std::size_t i = index.Count(); i-- > 0;) {
        loader.Load(i);
        loader.Release(i);
      }
      source.CheckUnchanged();
    } catch (const MapChanged&) {
      unchanged = false;
    }
    std::fclose(file);
    return unchanged;
  }

  fs::path path_;
};

TEST_F(ChangedMapTest, IsNoticedAndNeverReadOutOfRange) {
  const std::string map = std::string(kMarked) + kMarkedBrush + kMarked;
  std::string moved = map;  // same size, the second block one line later
  moved.replace(map.find(kMarkedBrush), 2, "x\n");
  std::string unclosed = map;  // same size, the last block no longer closed
  unclosed[unclosed.size() - 2] = 'x';
  const struct {
    const char* name;
    std::string after;
    bool unchanged;
  } cases[] = {
      {"unchanged", map, true},
      {"cut short", map.substr(0, map.size() / 2), false},
      {"grown", map + kMarked, false},
      {"emptied", "", false},
      {"a block start moved", moved, false},
      {"the last block no longer closed", unclosed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetMapTree();
    EXPECT_EQ(Convert(map, c.after), c.unchanged);
  }
}

#ifndef _WIN32
// A pipe cannot be read twice: its bytes are kept while first read.
TEST_F(ChangedMapTest, APipeGivesTheSameRecords) {
  const std::string map = std::string(kPlain) + kMarkedBrush + "\"kestrove\" \"\"\n" + kPlainBrush;
  PutFile(path_, map);
  const Conversion whole = Whole(map);
  const Conversion piped = RunConversion([&] {
    std::FILE* pipe = popen(("cat '" + path_.string() + "'").c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    MapSource source(pipe);
    EXPECT_FALSE(source.ReadsFileAgain());
    const bool read = ConvertBlockByBlock(source, 5);
    pclose(pipe);
    return read;
  });
  EXPECT_EQ(piped, whole);
}
#endif

}  // namespace
