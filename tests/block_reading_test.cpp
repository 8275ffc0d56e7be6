// Reading a map block by block: the first reading's index, the second
// reading of each block through windows of every awkward size, maps that
// change between the two, and maps that cannot be read twice. Whatever the
// way, the bytes written must be those of the whole-map conversion, which
// the writer's own tests pin to hand-worked records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "driver/file_source.h"
#include "driver/platform.h"
#include "driver/run.h"
#include "maptree/block_index.h"
#include "maptree/block_loader.h"
#include "maptree/map_source.h"
#include "support/bytes.h"
#include "support/corpus.h"
#include "support/in_process.h"

namespace fs = std::filesystem;

namespace {

// Both ways of converting are reduced to this one value, so a single EXPECT_EQ compares them
// whole. The defaults describe a conversion that wrote nothing and met no failure; a test that
// builds its expectation by hand sets only the fields that differ.
struct Conversion {
  std::string records;
  std::string console;
  std::int32_t count = 0;
  bool failed = false;          // the reader raised its failure
  std::uint64_t failed_line = 0;
  bool read = true;             // ConvertBlockByBlock's answer
};

// Every field takes part: two conversions with equal records still differ when their console
// texts, their failure lines or their answers do. A new field must be added here too, or a
// difference in it goes unseen.
bool operator==(const Conversion& a, const Conversion& b) {
  return a.records == b.records && a.console == b.console && a.count == b.count && a.failed == b.failed &&
         a.failed_line == b.failed_line && a.read == b.read;
}

// GoogleTest finds this by argument-dependent lookup when a comparison fails. The texts are cut to
// 400 and 200 characters because some maps here run to megabytes; two values may thus print alike
// and still differ further on.
void PrintTo(const Conversion& c, std::ostream* out) {
  *out << "records " << ::testing::PrintToString(c.records.substr(0, 400)) << ", console "
       << ::testing::PrintToString(c.console.substr(0, 200)) << ", count " << c.count << ", failed " << c.failed
       << " at line " << c.failed_line << ", read " << c.read;
}

// Runs one conversion of `map` with fresh program-wide state, records and
// console texts in streams of their own; `source` null means the whole map.
template <typename Convert>
Conversion RunConversion(Convert convert) {
  // The tree, the writer and their counters are program-wide, so they are reset before the run as
  // well as after it; otherwise the second of two compared conversions would start from what the
  // first one left.
  ResetMapTree();
  OutStream console;
  OutStream records;
  ResetWriter(console);
  MapNode::SetOutput(&records);
  Conversion result;
  try {
    // When `convert` throws, this assignment does not happen and `read` keeps its default of true.
    // A failed reading is therefore told by `failed`, and a false answer by `read`.
    result.read = convert();
  } catch (const char*) {
    // Only a thrown `const char*` counts as the reader's failure. Any other exception, such as
    // MapChanged, leaves this function and fails the test that called it.
    result.failed = true;
    result.failed_line = g_failureLine;
  }
  // Records, console and count are copied out before the resets below, and these run while the two
  // local streams, whose addresses or references were handed out above, still exist.
  result.records = records.Contents();
  result.console = console.Contents();
  result.count = g_entityCount;
  ResetMapTree();
  ResetWriter();
  return result;
}

// Gives the reference that the block-by-block results are held against. It always answers true, so
// equality with it also demands that ConvertBlockByBlock returned true.
Conversion Whole(const std::string& map) {
  return RunConversion([&] {
    ConvertWholeMap(map.data(), map.size());
    return true;
  });
}

// `window` is the size used by the second reading, that of single blocks, and `chunk` the size of
// the reads in the first one, which builds the index. The result must depend on neither.
Conversion BlockByBlock(const std::string& map, std::size_t window, std::size_t chunk = BlockIndex::kChunk) {
  return RunConversion([&] {
    MemorySource source(map.data(), map.size());
    return ConvertBlockByBlock(source, window, chunk);
  });
}

// A file that cannot be opened gives an empty string, not an error. Binary mode keeps CR LF pairs
// and 0x1A as they stand on every platform.
std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary that is closed at the end of the statement, so the bytes are in the
// file when this returns. Truncating rewrites the same file in place, which lets a handle already
// open on it meet the new bytes.
void PutFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}


const char kMarked[] = "{\n\"classname\" \"light\"\n\"kestrove\" \"\"\n\"origin\" \"1 2 3\"\n}\n";
const char kPlain[] = "{\n\"classname\" \"info_null\"\n\"origin\" \"4 5 6\"\n}\n";
// Its two points span the corners ( 0 -8 0 ) and ( 8 0 4 ): each axis takes its own least and
// greatest, so neither corner need be a point of the brush.
const char kMarkedBrush[] = "{\n\"kestrove\" \"1\"\n\"classname\" \"func_door\"\n{\n( 0 0 0 ) x\n( 8 -8 4 ) y\n}\n}\n";
const char kPlainBrush[] = "{\n\"classname\" \"func_wall\"\n{\n( 1 1 1 ) a\nbad line\n}\n}\n";

// The literal holds a NUL in its middle, so a string must be made from it with `sizeof kNulBrush -
// 1`; made from the pointer alone it would end at "( 1 2 3 )". This is also why it is an array and
// not a `const char*`.
const char kNulBrush[] = "{\n\"kestrove\" \"\"\n{\n( 1 2 3 )\0kestrove\n( 4 5 6 )\n}\n}\n";

struct MapCase {
  const char* name;
  std::string map;
};

std::vector<MapCase> EdgeMaps() {
  // A long line is read in pieces of 1023 characters. These spaces fill exactly one, so whatever
  // follows them on the same line starts a piece, and a brace there counts as a brace.
  const std::string spaces(1023, ' ');
  // Brace lines longer than a 64-byte step, starting at every place in one.
  std::string long_brace_lines;
  // 130 shifts go past two whole 64-byte steps, so places on both sides of a step's edge are met.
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
  // The opening `"a" "` has 5 characters, and 5 + 1010 + 8 = 1023: the marker word is the very end
  // of the first piece and "}" the first character of the next.
  const std::string closing_long_line = "{\n\"ab\" \"c\"\n" + marker_piece + "}\n";
  // Each brace with its 1022 letters makes one full piece of 1023. The line is thus read as text,
  // a close, an open, and then a piece that starts with the marker word, inside the block just
  // opened.
  const std::string through_blocks = "{\n\"a\" \"b\"\n" + std::string(1023, 'p') + "}" + std::string(1022, 'q') + "{" +
                                     std::string(1022, 'r') + "\"kestrove\" \"1\"\n\"c\" \"d\"\n}\n";
  // Two lengths here are exact. In the cut word, 5 + 1016 = 1021 characters stand before it, so
  // "ke" ends one piece and "strove" starts the next. In the word after a NUL, 20 is the literal's
  // full length, given because the NUL would otherwise end the string. Changing either text means
  // counting again.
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
  // The seed is fixed and the C++ standard fixes this generator's output, so the noise is the same
  // on every run and platform and a failure can be repeated.
  std::mt19937 random(7);
  std::string noise(1 << 20, '\0');
  static const char kAlphabet[] = "{}\n\r/( )0123456789-kestrove\"\x1a";
  // The `- 1` leaves out the literal's closing NUL. The alphabet has 29 characters, one of them
  // 0x1A, which ends a map; so `noise` may be read only a short way before it stops counting.
  for (char& c : noise) c = kAlphabet[random() % (sizeof kAlphabet - 1)];
  // Random bytes without 0x1A, so that all of them count.
  std::string open_noise = noise;
  // With "}" turned into "{" as well, nothing ever closes a block: the nesting only grows, and no
  // closing brace too many can stop the reading early.
  for (char& c : open_noise) {
    if (c == '\x1a' || c == '}') c = '{';
  }
  // The first map balances: one opening brace plus 99999 more against 100000 closing ones.
  // Recursion over the tree, one call per level, would show here as an exhausted stack. The line
  // of digits gives a number far beyond 32 bits, cut over some three thousand pieces.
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

// The smallest sizes end a window inside almost every line, and 1023 is just one full piece.
// BlockLoader::kWindow is the loader's own size.
const std::size_t kWindows[] = {1, 2, 7, 64, 1023, 1025, 4096, BlockLoader::kWindow};

TEST(BlockReadingTest, WritesWhatTheWholeMapConversionWrites) {
  for (const MapCase& c : EdgeMaps()) {
    SCOPED_TRACE(c.name);
    // Converted once per map, then compared with every window and chunk, so all the sizes are held
    // to one and the same result.
    const Conversion whole = Whole(c.map);
    for (std::size_t window : kWindows) {
      SCOPED_TRACE("window " + std::to_string(window));
      EXPECT_EQ(BlockByBlock(c.map, window), whole);
    }
    // The first reading in reads of awkward sizes too.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{1025}}) {
      // The window stays at 1023 while the first reading's size changes, so a failure here points
      // at the index. 63, 64 and 65 stand around the 64-byte step.
      SCOPED_TRACE("first reading " + std::to_string(chunk) + " bytes at a time");
      EXPECT_EQ(BlockByBlock(c.map, 1023, chunk), whole);
    }
  }
}

TEST(BlockReadingTest, HostileMapsToo) {
  for (const MapCase& c : HostileMaps()) {
    SCOPED_TRACE(c.name);
    const Conversion whole = Whole(c.map);
    for (std::size_t window : {std::size_t{1000}, BlockLoader::kWindow}) {
      SCOPED_TRACE("window " + std::to_string(window));
      EXPECT_EQ(BlockByBlock(c.map, window), whole);
    }
    // 4097 is one more than a multiple of 64, so each further read starts one byte later within
    // the map's 64-byte steps.
    EXPECT_EQ(BlockByBlock(c.map, 1000, 4097), whole);
  }
}

// The real maps beside the project, with every entity marked.
TEST(BlockReadingTest, RealMapsWithMarkers) {
  const fs::path folder = CorpusFolder();
  // Without the folder of maps the test is skipped, not failed, so the suite can run where no real
  // maps are kept.
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no maps in " << folder << ": real maps not checked";
  int maps = 0;
  std::int64_t records = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".map") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::string original = FileBytes(entry.path());
    std::string map;
    // Walks the map line by line, each with its own line feed, so CR LF endings are copied
    // unchanged. A last line without a feed ends at the map's size, which also ends the loop.
    for (std::size_t at = 0; at < original.size();) {
      std::size_t end = original.find('\n', at);
      end = end == std::string::npos ? original.size() : end + 1;
      const std::string line = original.substr(at, end - at);
      map += line;
      // 11 is the length of `"classname"` with its quotes, so only lines that start with the key
      // match. The marker line goes right after, which puts it in the same entity.
      if (line.compare(0, 11, "\"classname\"") == 0) map += "\"kestrove\" \"\"\n";
      at = end;
    }
    const Conversion whole = Whole(map);
    records += whole.count;
    for (std::size_t window : {std::size_t{300}, BlockLoader::kWindow}) {
      EXPECT_EQ(BlockByBlock(map, window), whole);
    }
    ++maps;
  }
  // A folder without maps, or markers that opened no record, would let every comparison above pass
  // on empty results; these two checks rule that out.
  EXPECT_GT(maps, 0);
  EXPECT_GT(records, 0);
}


// A CR LF whose CR ends one read and whose LF starts the next, on the edge
// of a 1023-character piece: the line is one piece, its CR dropped.
TEST(BlockReadingTest, ACarriageReturnAndItsLineFeedInTwoReads) {
  // 5 + 1016 + 1 = 1022 characters, so the CR is the 1023rd and the LF falls outside the piece's
  // length. A reader that cut here would see a second, empty piece or keep the CR.
  const std::string line = "\"k\" \"" + std::string(1016, 'v') + "\"";  // 1022 characters
  const std::string map = "{\r\n\"kestrove\" \"\"\r\n" + line + "\r\n}\r\n";
  // The search for the CR starts at the long line, past those of the two lines before it. The
  // sizes below then end a read just before the CR, between it and the LF, and just after both.
  const std::size_t cr = map.find('\r', map.find(line));
  // Written by hand instead of taken from Whole, so a mistake shared by both conversions would
  // show. The marker line opens the record but does not appear in it.
  Conversion expected;
  expected.records = Crlf("<entity_add>\n<entity> { " + line + " } </entity>\n</entity_add>\n");
  expected.count = 1;
  for (std::size_t chunk : {cr, cr + 1, cr + 2}) {
    SCOPED_TRACE("first reading " + std::to_string(chunk) + " bytes at a time");
    for (std::size_t window : {cr, cr + 1, std::size_t{1023}, BlockLoader::kWindow}) {
      SCOPED_TRACE("window " + std::to_string(window));
      EXPECT_EQ(BlockByBlock(map, window, chunk), expected);
    }
  }
}

class BlockIndexTest : public TreeTest {};

TEST_F(BlockIndexTest, KeepsWhereEachTopLevelBlockStands) {
  // "kestrov" lacks the word's last letter, so the second block must not count as one that may
  // hold the marker. The last block is opened and never closed.
  const std::string map = "top\n{\n\"kestrove\" \"\"\n{\n( 1 2 3 )\n}\n}\n// between\n{\n\"a\" \"kestrov\"\n}\n{\n";
  MemorySource source(map.data(), map.size());
  BlockIndex index;
  ASSERT_TRUE(index.Read(source));
  ASSERT_EQ(index.Count(), 3u);
  EXPECT_EQ(index[0].start, 4u);
  EXPECT_TRUE(index[0].may_hold_marker);
  EXPECT_EQ(index[1].start, map.find("{\n\"a\""));
  EXPECT_FALSE(index[1].may_hold_marker);
  EXPECT_EQ(index[2].start, map.size() - 2);
  // A block's limit is where the next one starts, so the comment between the first two lies within
  // the first one's limit; the last block's limit is the end of the map.
  EXPECT_EQ(index.Limit(0), index[1].start);
  EXPECT_EQ(index.Limit(2), map.size());
  EXPECT_FALSE(index.LastClosed());
  EXPECT_EQ(index.End(), map.size());
  // The tree holds the root's own lines alone.
  EXPECT_EQ(Dump(g_root), "{'top'}");
}

TEST_F(BlockIndexTest, FindsRunsOfBrushesWhoseCornersAloneCount) {
  // Over all three points each axis is taken by itself: x runs from -1 to 4, y from -6 to 5, z
  // from 0 to 3. The comment between the two brushes does not part them, so they make one run with
  // these corners.
  const std::string brushes = "{\n( 1 2 3 ) a\n( -1 5 0 ) b\n}\n// comment\n{\n( 4 -6 2 )\n}\n";
  const std::string map = "{\n\"kestrove\" \"\"\n" + brushes + "\"k\" \"v\"\n{\n( 9 9 9 )\n}\n{\n( 1.5 0 0 )\n}\n}\n" +
                          "{\n" + brushes + "}\n";
  MemorySource source(map.data(), map.size());
  BlockIndex index;
  ASSERT_TRUE(index.Read(source));
  ASSERT_EQ(index.Count(), 2u);
  // The key line ends the first run; the brush with a fraction is no run;
  // the unmarked block keeps none.
  ASSERT_EQ(index[0].run_count, 2u);
  EXPECT_EQ(index[1].run_count, 0u);
  const BrushRun& first = index.Run(index[0].first_run);
  EXPECT_EQ(first.begin, map.find(brushes));
  EXPECT_EQ(first.end, map.find("\"k\""));
  EXPECT_EQ(std::vector<std::int32_t>(first.least, first.least + 3), (std::vector<std::int32_t>{-1, -6, 0}));
  EXPECT_EQ(std::vector<std::int32_t>(first.greatest, first.greatest + 3), (std::vector<std::int32_t>{4, 5, 3}));
  // A run is found by its index in a list shared by the blocks, counted from the block's
  // `first_run`. This one ends where the brush with 1.5 opens, although no other line stands
  // between.
  const BrushRun& second = index.Run(index[0].first_run + 1);
  EXPECT_EQ(second.begin, map.find("{\n( 9 9 9 )"));
  EXPECT_EQ(second.end, map.find("{\n( 1.5"));
}

TEST_F(BlockIndexTest, FindsTheWordAcrossChunks) {
  // The reading takes 64 KiB at a time; the word straddles the first end.
  for (std::size_t cut = 1; cut < 8; ++cut) {
    // With 7 characters before the x's, the word put in at `at` has its first `cut` letters in one
    // read and the other 8 - `cut` in the next. Cuts 1 to 7 leave at least one letter on each
    // side.
    const std::size_t at = BlockIndex::kChunk - cut;
    std::string map = "{\n\"a\" \"" + std::string(at - 7, 'x') + "\"\n";
    map.replace(at, 0, "kestrove");
    map += "}\n";
    // The loop runs within one test, so the fixture's own setup does not come between the cuts;
    // the tree must be emptied by hand.
    ResetMapTree();
    MemorySource source(map.data(), map.size());
    BlockIndex index;
    ASSERT_TRUE(index.Read(source));
    ASSERT_EQ(index.Count(), 1u);
    EXPECT_TRUE(index[0].may_hold_marker) << "cut " << cut;
  }
}

TEST_F(BlockIndexTest, LoadsOneBlockAtATime) {
  // `loaded` is the tree as Dump writes it: lines in single quotes, blocks in braces. Folded
  // brushes show as one block with two points, their least and greatest corners. In the last case
  // the block read later stands first.
  const struct {
    const char* name;
    std::string map;
    std::string loaded;
  } cases[] = {
      {"a run found by the first reading",
       kMarkedBrush, "{'\"kestrove\" \"1\"''\"classname\" \"func_door\"'{'( 0 -8 0 )''( 8 0 4 )'}}"},
      {"brushes before the marker, folded while loading",
       "{\n{\n( 0 0 0 ) x\n}\n{\n( 8 -8 4 ) y\n}\n\"kestrove\" \"1\"\n}\n", "{'\"kestrove\" \"1\"'{'( 0 -8 0 )''( 8 0 4 )'}}"},
      {"a brush with a line that is no point keeps its lines",
       "{\n\"kestrove\" \"1\"\n{\n( 0 0 0 ) x\n( 1.5 0 0 )\n}\n}\n", "{'\"kestrove\" \"1\"'{'( 0 0 0 ) x''( 1.5 0 0 )'}}"},
      {"brushes after a block without lines keep their lines",
       "{\n\"kestrove\" \"1\"\n{\n( 1 1 1 )\n}\n{\n{\n( 2 2 2 )\n}\n}\n}\n",
       "{'\"kestrove\" \"1\"'{{'( 2 2 2 )'}}{'( 1 1 1 )'}}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetMapTree();
    const std::string map = c.map + kMarked;
    MemorySource source(map.data(), map.size());
    BlockIndex index;
    ASSERT_TRUE(index.Read(source));
    ASSERT_EQ(index.Count(), 2u);
    // A window of 16 bytes is shorter than many of the lines, so loading must join them over
    // several reads.
    BlockLoader loader(index, source, 16);
    MapNode* block = loader.Load(0);
    EXPECT_EQ(Dump(block), c.loaded);
    // The loaded block must stand alone, without the block that follows it in the map, and Release
    // must take it out again before the next Load; at the end the root is empty.
    EXPECT_EQ(block->next, nullptr);
    loader.Release();
    EXPECT_EQ(Dump(loader.Load(1)), "{'\"kestrove\" \"\"''\"classname\" \"light\"''\"origin\" \"1 2 3\"'}");
    loader.Release();
    EXPECT_EQ(Dump(g_root), "{}");
  }
}

// A map file on disk, read with the system's positioned reads, that
// another program changes between the two readings.
class ChangedMapTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    // The random part of the name keeps test processes that run at the same time from writing over
    // each other's map.
    path_ = fs::temp_directory_path() / ("kestrove-changed-" + std::to_string(std::random_device()()) + ".map");
  }
  void TearDown() override {
    // The overload with an error code does not throw when the file is absent, so the base class's
    // TearDown is still reached.
    std::error_code ignored;
    fs::remove(path_, ignored);
    TreeTest::TearDown();
  }

  // Indexes `before`, then writes `after` over it in place, as an editor
  // saves a map, and loads every block. False when the change was noticed:
  // by the blocks' bytes, or by the file's identity (`identity`).
  bool Convert(const std::string& before, const std::string& after, bool identity) {
    PutFile(path_, before);
    std::FILE* file = std::fopen(path_.string().c_str(), "rb");
    EXPECT_NE(file, nullptr);
    std::unique_ptr<MapSource> source = MapSourceFor(file);
    BlockIndex index;
    EXPECT_TRUE(index.Read(*source));
    // Equal bytes are not written again, since a rewrite alone could change the file's identity,
    // and the case without a change must come out as unchanged.
    if (after != before) PutFile(path_, after);
    bool unchanged = true;
    try {
      if (identity) source->CheckUnchanged();
      BlockLoader loader(index, *source, 64);
      // Blocks are loaded from the last to the first, so each load needs its own positioned read.
      // The decrement inside the condition lets the unsigned index stop at 0 and skips an empty
      // index altogether.
      for (std::size_t i = index.Count(); i-- > 0;) {
        loader.Load(i);
        loader.Release();
      }
    } catch (const MapChanged&) {
      unchanged = false;
    }
    std::fclose(file);
    return unchanged;
  }

  fs::path path_;
};

// What the checksum of a part read again must tell: the same bytes give the
// same value however they are handed over, and an edit of any kind gives
// another.
TEST(ChecksumTest, TellsEditsHoweverTheBytesAreCut) {
  std::string bytes;
  // The step of 7 shares no factor with 26, so letters repeat only every 26 bytes. Neighbours
  // differ, and so do the words swapped below, 32 bytes apart; all are lower case, so writing 'Z'
  // is a real change.
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>('a' + (i * 7) % 26);
  auto whole = [](const std::string& text) {
    Checksum sum;
    sum.Add(text.data(), text.size());
    return sum.Value();
  };
  // The sizes stand below, at and above 8 and 32 bytes, so parts end inside words and on their
  // edges. With 299 the last part is a single byte.
  for (std::size_t cut : {1u, 3u, 8u, 31u, 32u, 33u, 64u, 299u}) {
    Checksum sum;
    for (std::size_t at = 0; at < bytes.size(); at += cut) sum.Add(bytes.data() + at, std::min(cut, bytes.size() - at));
    EXPECT_EQ(sum.Value(), whole(bytes)) << "in parts of " << cut;
  }
  auto edited = [&bytes](auto edit) {
    std::string copy = bytes;
    edit(copy);
    return copy;
  };
  // The places fit words of 8 bytes: 39 is the last byte of the fifth word, and 298 lies in the 4
  // bytes left after 37 whole words. The swaps keep the same bytes in another order, which a plain
  // sum would miss.
  const struct {
    const char* name;
    std::string after;
  } edits[] = {
      {"a byte changed", edited([](std::string& t) { t[100] = 'Z'; })},
      {"the top bit of a word flipped", edited([](std::string& t) { t[39] = static_cast<char>(t[39] ^ 0x80); })},
      {"a byte in the last, partial word", edited([](std::string& t) { t[298] = 'Z'; })},
      {"two words swapped", edited([](std::string& t) { std::swap_ranges(t.begin() + 64, t.begin() + 72, t.begin() + 96); })},
      {"two bytes swapped", edited([](std::string& t) { std::swap(t[10], t[11]); })},
      {"a byte added", edited([](std::string& t) { t.insert(50, 1, 'q'); })},
      {"a byte taken away", edited([](std::string& t) { t.erase(50, 1); })},
      {"a zero word added at the end", edited([](std::string& t) { t.append(8, '\0'); })},
  };
  for (const auto& edit : edits) EXPECT_NE(whole(edit.after), whole(bytes)) << edit.name;
}

TEST_F(ChangedMapTest, IsNoticedAndNeverReadOutOfRange) {
  const std::string map = std::string(kMarked) + kMarkedBrush + kMarked;
  std::string moved = map;  // same size, the second block one line later
  moved.replace(map.find(kMarkedBrush), 2, "x\n");
  std::string unclosed = map;  // same size, the last block no longer closed
  // The map ends in "}\n", so the byte before the last is the closing brace of its last block.
  unclosed[unclosed.size() - 2] = 'x';
  std::string other_value = map;  // same size, same places, another value
  other_value[other_value.find("light")] = 'n';
  std::string other_point = map;  // same size, a brush's point elsewhere
  // Turns ( 8 -8 4 ) into ( 9 -8 4 ). The corners of such a brush are known from the first
  // reading, so the edit is noticed only if the bytes of a run are checked too.
  other_point[other_point.find("( 8")+2] = '9';
  const struct {
    const char* name;
    std::string after;
    bool in_blocks;  // the blocks' bytes tell, not only the file's identity
  } cases[] = {
      {"cut short", map.substr(0, map.size() / 2), true},
      {"grown", map + kMarked, false},
      {"emptied", "", true},
      {"a block start moved", moved, true},
      {"the last block no longer closed", unclosed, true},
      {"the same size, another value", other_value, true},
      {"the same size, another point", other_point, true},
  };
  for (bool identity : {true, false}) {
    SCOPED_TRACE(identity ? "the file's identity checked first" : "the blocks' bytes alone");
    ResetMapTree();
    EXPECT_TRUE(Convert(map, map, identity));
    for (const auto& c : cases) {
      // In the grown map every indexed block still has its old bytes, so only the file's identity
      // can tell; that case is left out when it is not checked.
      if (!identity && !c.in_blocks) continue;
      SCOPED_TRACE(c.name);
      ResetMapTree();
      EXPECT_FALSE(Convert(map, c.after, identity));
    }
  }
}

// The source of a map that an editor saves in place once the first reading
// is over: as soon as the second reading asks for bytes.
class SavedMeanwhile final : public MapSource {
 public:
  // Keeps a reference to the wrapped source, which must outlive this one.
  SavedMeanwhile(MapSource& source, fs::path path, std::string after)
      : source_(source), path_(std::move(path)), after_(std::move(after)) {}
  std::size_t ReadNext(char* into, std::size_t size) override { return source_.ReadNext(into, size); }
  bool Failed() const override { return source_.Failed(); }
  void ReadAt(std::uint64_t offset, char* into, std::size_t size) override {
    // The save comes before the first positioned read is passed on, so that read already meets the
    // new bytes. The flag keeps later reads from saving again.
    if (!saved_) PutFile(path_, after_);
    saved_ = true;
    source_.ReadAt(offset, into, size);
  }
  // Passed on without saving: a check made before the first ReadAt still finds the file as it was
  // indexed.
  void CheckUnchanged() override { source_.CheckUnchanged(); }

 private:
  MapSource& source_;
  fs::path path_;
  std::string after_;
  bool saved_ = false;
};

TEST_F(ChangedMapTest, TheConversionSaysSo) {
  const std::string map = std::string(kMarked) + kMarkedBrush + kMarked;
  std::string after = map;
  after[after.find("light")] = 'n';
  PutFile(path_, map);
  const Conversion saved = RunConversion([&] {
    std::FILE* file = std::fopen(path_.string().c_str(), "rb");
    EXPECT_NE(file, nullptr);
    std::unique_ptr<MapSource> source = MapSourceFor(file);
    SavedMeanwhile changing(*source, path_, after);
    const bool read = ConvertBlockByBlock(changing);
    std::fclose(file);
    return read;
  });
  // The change must come back as a false answer. A MapChanged that escaped ConvertBlockByBlock
  // would not be caught by RunConversion and would end the test as an error.
  EXPECT_FALSE(saved.read);
}

#ifndef _WIN32
// A pipe cannot be read twice: its bytes are kept while first read.
TEST_F(ChangedMapTest, APipeGivesTheSameRecords) {
  // The marker line stands outside every block and after two of them, so the plain brush entity
  // behind it depends on the order in which the kept bytes are given back.
  const std::string map = std::string(kPlain) + kMarkedBrush + "\"kestrove\" \"\"\n" + kPlainBrush;
  PutFile(path_, map);
  const Conversion whole = Whole(map);
  const Conversion piped = RunConversion([&] {
    std::FILE* pipe = popen(("cat '" + path_.string() + "'").c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    KeptStreamSource source(pipe);
    // The second reading goes back to earlier offsets in windows of 5 bytes, which the pipe itself
    // could not serve; every one must come from what the source kept.
    const bool read = ConvertBlockByBlock(source, 5);
    pclose(pipe);
    return read;
  });
  EXPECT_EQ(piped, whole);
}
#endif

}  // namespace
