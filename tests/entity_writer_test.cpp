#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/convert.h"
#include "driver/temp_scratch.h"
#include "maptree/line_text.h"
#include "support/bytes.h"
#include "support/in_process.h"
#include "support/run_capture.h"

namespace {

TEST(ScanPointTest, ReadsTheFirstPointOfABrushLine) {
  struct Case {
    const char* text;
    int read;
    std::int32_t x, y, z;
  };
  const std::vector<Case> cases = {
      {"( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) tex 0 0 0 1 1", 3, 1, 2, 3},
      {"(1 2 3)", 3, 1, 2, 3},
      {"(+1 -2 +3 )", 3, 1, -2, 3},
      {"(\t1\v2\f3\r)", 3, 1, 2, 3},
      {"( 1 2 3.5 )", 3, 1, 2, 3},  // a fraction in z counts with its whole part
      {"( 1 2 3", 3, 1, 2, 3},
      {"( 007 -0 10 )", 3, 7, 0, 10},
      {"( -2147483648 2147483647 0 )", 3, INT32_MIN, INT32_MAX, 0},
      {"( 99999999999999999999 -2147483649 2147483648 )", 3, INT32_MAX, INT32_MIN, INT32_MAX},
      {"\t( 1 2 3 )", 0, 0, 0, 0},  // no white space before "("
      {" ( 1 2 3 )", 0, 0, 0, 0},
      {"", 0, 0, 0, 0},
      {"1 2 3", 0, 0, 0, 0},
      {"( 1.5 2 3 )", 1, 0, 0, 0},
      {"( 1 2.5 3 )", 2, 0, 0, 0},
      {"( - 1 2 3 )", 0, 0, 0, 0},  // a sign must touch its digits
      {"( 1 +-2 3 )", 1, 0, 0, 0},
      {"( 0x10 0 0 )", 1, 0, 0, 0},  // base 10 only: "x" ends the number
      {"( 1 2 )", 2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::int32_t point[3] = {0, 0, 0};
    ASSERT_EQ(ScanPoint(c.text, point), c.read);
    // A text that the reader cuts short is read no further than its end.
    const std::string cut = std::string(c.text) + " 4 5";
    EXPECT_EQ(ScanPoint(std::string_view(cut.data(), std::strlen(c.text)), point), c.read);
    if (c.read == 3) {
      EXPECT_EQ(point[0], c.x);
      EXPECT_EQ(point[1], c.y);
      EXPECT_EQ(point[2], c.z);
    }
  }
}

// What a conversion writes: the records with the brush messages inside, as
// on standard output; and the records and the messages apart, as with an
// output file.
struct Written {
  std::string together;
  std::string records;
  std::string messages;
  std::int32_t count = 0;
};

class EntityWriterTest : public TreeTest {
 protected:
  // What the whole-map conversion writes for `map`, when it agrees with what
  // the tool's one reading writes, at its own sizes and at tiny ones.
  Written Convert(const std::string& map) {
    Written whole = Once(map, [](const char* bytes, std::size_t size) {
      ConvertWholeMap(bytes, size);
      return true;
    });
    ConvertOptions own;
    own.make_scratch = MakeTempScratch;
    ConvertOptions tiny = own;
    tiny.chunk = 3;
    tiny.keep_limit = 5;
    tiny.results_limit = 1;
    tiny.sort_limit = 1;
    for (const ConvertOptions& options : {own, tiny}) {
      SCOPED_TRACE(options.chunk);
      const Written one = Once(map, [&options](const char* bytes, std::size_t size) {
        MemorySource source(bytes, size);
        return ConvertMap(source, options);
      });
      EXPECT_EQ(one.together, whole.together);
      EXPECT_EQ(one.records, whole.records);
      EXPECT_EQ(one.messages, whole.messages);
      EXPECT_EQ(one.count, whole.count);
    }
    return whole;
  }

 private:
  // What `convert` writes for `map`, with the records in the console's
  // stream and apart; the map must convert whole, both ways.
  Written Once(const std::string& map, const std::function<bool(const char*, std::size_t)>& convert) {
    const Captured together = RunAndCapture(map, false, convert);
    const Captured apart = RunAndCapture(map, true, convert);
    ResetWriter(console_);
    for (const Captured* run : {&together, &apart}) {
      EXPECT_TRUE(run->read);
      EXPECT_FALSE(run->failed) << "at line " << run->failed_line;
      EXPECT_FALSE(run->left_open);
    }
    Written written;
    written.together = together.console;
    written.records = apart.records;
    written.messages = apart.console;
    written.count = apart.count;
    return written;
  }
};

const char kPointEntity[] =
    "{\n"
    "\"count\" \"3\"\n"
    "\"origin\" \"0 0 24\"\n"
    "\"kestrove\" \"\"\n"
    "\"classname\" \"info_player_start\"\n"
    "}\n";

const char kBrushEntity[] =
    "{\n"
    "\"classname\" \"func_door\"\n"
    "\"kestrove\" \"door\"\n"
    "{\n"
    "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) tex 0 0 0 1 1\n"
    "( 128 0 0 ) ( 0 1 0 ) ( 1 0 0 ) tex 0 0 0 1 1\n"
    "( 0 -64 32 ) ( 0 1 0 ) ( 1 0 0 ) tex 0 0 0 1 1\n"
    "}\n"
    "}\n";

struct RecordCase {
  const char* name;
  std::string map;
  // Everything between the wrapper lines on standard output, brush messages
  // inside, LF line ends.
  std::string together;
  std::int32_t count;
  // With an output file: the messages apart, and what the file holds
  // between the wrapper lines then, when it differs from `together`.
  std::string messages = "";
  std::string records = "";
};

TEST_F(EntityWriterTest, WritesOneRecordPerMarkedEntity) {
  const std::vector<RecordCase> cases = {
      {"no marked entity", "{\n\"classname\" \"worldspawn\"\n{\n( 1 2 3 )\n}\n}\n", "", 0},
      {"point entity", kPointEntity,
       "<entity> { \"classname\" \"info_player_start\" \"origin\" \"0 0 24\" \"count\" \"3\" } </entity>\n", 1},
      {"marker value does not matter",
       "{\n\"kestrove\" \"some value\"\n\"classname\" \"light\"\n}\n",
       "<entity> { \"classname\" \"light\" } </entity>\n", 1},
      {"marker word inside another value",
       "{\n\"classname\" \"light\"\n\"target\" \"my_kestrove_target\"\n\"light\" \"200\"\n}\n",
       "<entity> { \"classname\" \"light\" \"light\" \"200\" } </entity>\n", 1},
      {"text written exactly as read",
       "{\n\"kestrove\" \"\"\n  \"message\" \"a <b> & \\\"c\\\" %s %d\"  \n}\n",
       "<entity> {   \"message\" \"a <b> & \\\"c\\\" %s %d\"   } </entity>\n", 1},
      {"brush entity bounds", kBrushEntity,
       "<entity> { \"classname\" \"func_door\" \"mins\" \"0 -64 0\" \"maxs\" \"128 0 32\" } </entity>\n", 1},
      {"records in reverse map order",
       "{\n\"kestrove\" \"\"\n\"classname\" \"A\"\n}\n{\n\"classname\" \"B\"\n\"kestrove\" \"\"\n}\n",
       "<entity> { \"classname\" \"B\" } </entity>\n<entity> { \"classname\" \"A\" } </entity>\n", 2},
      {"bounds over several brushes and fractional z",
       "{\n\"kestrove\" \"\"\n{\n( -10 5 7.75 )\n}\n{\n(20 +30 -40)\n}\n}\n",
       "<entity> { \"mins\" \"-10 5 -40\" \"maxs\" \"20 30 7\" } </entity>\n", 1},
      {"empty line in a marked entity",
       "{\n\"kestrove\" \"\"\n\n\"classname\" \"a\"\n}\n",
       "<entity> { \"classname\" \"a\"  } </entity>\n", 1},
      {"brush without a readable point",
       "{\n\"kestrove\" \"\"\n{\n}\n}\n",
       "<entity> { \"mins\" \"32768 32768 32768\" \"maxs\" \"-32767 -32767 -32767\" } </entity>\n", 1},
      {"second marker line opens again",
       "{\n\"kestrove\" \"\"\n\"kestrove2\" \"x\"\n\"classname\" \"a\"\n}\n",
       "<entity> { <entity> { \"classname\" \"a\" } </entity>\n", 2},
      {"marker in a brush of an unmarked entity",
       "{\n\"classname\" \"worldspawn\"\n{\n( 1 1 1 ) kestrove_tex\n( 2 2 2 ) wall\n( 0 0 0 ) floor\n}\n}\n",
       "<entity> { ( 0 0 0 ) floor ( 2 2 2 ) wall } </entity>\n", 1},
      {"upper-case marker is not a marker", "{\n\"KESTROVE\" \"\"\n\"classname\" \"a\"\n}\n", "", 0},
      {"brush messages stand inside the record on standard output",
       // Brush lines are visited in sorted order: "" < "\t..." < "( 0..." < "( 1..." < "( 4...".
       "{\n\"classname\" \"func_wall\"\n\"kestrove\" \"\"\n{\n"
       "\t( 1 1 1 ) tab\n"
       "( 1.5 0 0 ) x\n"
       "( 0 2.5 0 ) y\n"
       "\n"
       "( 4 5 6 ) ok\n"
       "}\n}\n",
       "<entity> { \"classname\" \"func_wall\" Error in brush : \"\"\n"
       "Error in brush : \"\t( 1 1 1 ) tab\"\n"
       "Error in brush : \"( 0 2.5 0 ) y\"\n"
       "Error in brush : \"( 1.5 0 0 ) x\"\n"
       "\"mins\" \"4 5 6\" \"maxs\" \"4 5 6\" } </entity>\n",
       1,
       "Error in brush : \"\"\nError in brush : \"\t( 1 1 1 ) tab\"\nError in brush : \"( 0 2.5 0 ) y\"\n"
       "Error in brush : \"( 1.5 0 0 ) x\"\n",
       "<entity> { \"classname\" \"func_wall\" \"mins\" \"4 5 6\" \"maxs\" \"4 5 6\" } </entity>\n"},
      {"brush messages go to the console when records go to a file",
       "{\n\"kestrove\" \"\"\n{\nbad\n( 1 2 3 )\n}\n}\n",
       "<entity> { Error in brush : \"bad\"\n\"mins\" \"1 2 3\" \"maxs\" \"1 2 3\" } </entity>\n", 1,
       "Error in brush : \"bad\"\n", "<entity> { \"mins\" \"1 2 3\" \"maxs\" \"1 2 3\" } </entity>\n"},
      // A brush made of a "brushDef" line and a block of planes: the inner
      // block restarts the bounds, and the brush, which has lines, closes the
      // record. A second brush after it in the list (the first in the map)
      // is then outside any record.
      {"nested brush blocks close the record early",
       "{\n\"classname\" \"func_wall\"\n\"kestrove\" \"\"\n"
       "{\nbrushDef\n{\n( 9 9 9 ) a\n}\n}\n"
       "{\nbrushDef\n{\n( 1 2 3 ) b\n}\n}\n"
       "}\n",
       "<entity> { \"classname\" \"func_wall\" Error in brush : \"brushDef\"\n"
       "\"mins\" \"1 2 3\" \"maxs\" \"1 2 3\" } </entity>\n",
       1, "Error in brush : \"brushDef\"\n",
       "<entity> { \"classname\" \"func_wall\" \"mins\" \"1 2 3\" \"maxs\" \"1 2 3\" } </entity>\n"},
      // After a block without lines but with a block in it, the bounds are
      // written and the next brush the walk meets, the last of the run read
      // before it, is written whole and closes the record; the others of
      // that run write nothing.
      {"a run of brushes before a block without lines",
       "{\n\"classname\" \"func_wall\"\n\"kestrove\" \"\"\n"
       "{\n( 1 1 1 ) a\n( 2 2 2 ) b\n}\n"
       "{\n( 3 3 3 ) c\n( -4 4 4 ) d\n}\n"
       "{\n( 5 5 5 ) f\n( 0 0 0 ) e\n}\n"
       "{\n{\n( 7 8 9 ) x\n}\n}\n"
       "{\n( 9 9 9 ) z\n}\n"
       "}\n",
       "<entity> { \"classname\" \"func_wall\" \"mins\" \"7 8 9\" \"maxs\" \"7 8 9\" ( 0 0 0 ) e ( 5 5 5 ) f } "
       "</entity>\n",
       1},
      // Brushes with unreadable lines follow one another: inside the bounds
      // their lines are reported brush by brush, the last read first, each
      // brush's in byte order.
      {"a run of brushes with unreadable lines",
       "{\n\"classname\" \"func_wall\"\n\"kestrove\" \"\"\n"
       "{\n( 1.5 0 0 ) a\n( 1 1 1 ) b\n}\n"
       "{\n( 2.5 0 0 ) d\n( 0.5 0 0 ) c\n}\n"
       "{\n( 3 3 3 ) e\n( 9.5 0 0 ) f\n}\n"
       "}\n",
       "<entity> { \"classname\" \"func_wall\" Error in brush : \"( 9.5 0 0 ) f\"\n"
       "Error in brush : \"( 0.5 0 0 ) c\"\nError in brush : \"( 2.5 0 0 ) d\"\nError in brush : \"( 1.5 0 0 ) a\"\n"
       "\"mins\" \"1 1 1\" \"maxs\" \"3 3 3\" } </entity>\n",
       1,
       "Error in brush : \"( 9.5 0 0 ) f\"\nError in brush : \"( 0.5 0 0 ) c\"\nError in brush : \"( 2.5 0 0 ) d\"\n"
       "Error in brush : \"( 1.5 0 0 ) a\"\n",
       "<entity> { \"classname\" \"func_wall\" \"mins\" \"1 1 1\" \"maxs\" \"3 3 3\" } </entity>\n"},
      {"a marker outside every entity opens a record at the top",
       "\"kestrove\" \"\"\n\"top\" \"1\"\n{\n\"classname\" \"a\"\n}\n",
       "<entity> { \"top\" \"1\" Error in brush : \"\"classname\" \"a\"\"\n"
       "\"mins\" \"32768 32768 32768\" \"maxs\" \"-32767 -32767 -32767\" } </entity>\n",
       1, "Error in brush : \"\"classname\" \"a\"\"\n",
       "<entity> { \"top\" \"1\" \"mins\" \"32768 32768 32768\" \"maxs\" \"-32767 -32767 -32767\" } </entity>\n"},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Written written = Convert(c.map);
    EXPECT_EQ(written.together, Crlf("<entity_add>\n" + c.together + "</entity_add>\n"));
    EXPECT_EQ(written.records,
              Crlf("<entity_add>\n" + (c.messages.empty() ? c.together : c.records) + "</entity_add>\n"));
    EXPECT_EQ(written.messages, Crlf(c.messages));
    EXPECT_EQ(written.count, c.count);
  }
}

TEST_F(EntityWriterTest, DeepNestingNeedsNoDeepStack) {
  std::string map = "{\n\"kestrove\" \"\"\n";
  for (int i = 0; i < 200000; ++i) map += "{\n";
  map += "( 1 2 3 )\n";
  // Left open at the end of the file, as a truncated map would be.
  EXPECT_EQ(Convert(map).together, Crlf("<entity_add>\n<entity> { \"mins\" \"1 2 3\" \"maxs\" \"1 2 3\" "
                               "} </entity>\n</entity_add>\n"));
}

}  // namespace
