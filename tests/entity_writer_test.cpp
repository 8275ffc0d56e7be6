#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run.h"
#include "maptree/line_text.h"
#include "support/bytes.h"
#include "support/in_process.h"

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

class EntityWriterTest : public TreeTest {
 protected:
  // The Kestrove file of `map`, with brush messages in the same stream, as
  // when the records go to standard output.
  std::string Convert(const std::string& map) {
    text_ = map;
    ConvertWholeMap(text_.data(), text_.size());
    return console_.Contents();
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
  std::string file;  // everything between the wrapper lines, LF line ends
  std::int32_t count;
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
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetMapTree();
    ResetWriter(console_);
    console_.ClearContents();
    EXPECT_EQ(Convert(c.map), Crlf("<entity_add>\n" + c.file + "</entity_add>\n"));
    EXPECT_EQ(g_entityCount, c.count);
  }
}

TEST_F(EntityWriterTest, BrushMessagesStandInsideTheRecordOnStandardOutput) {
  const std::string map =
      "{\n\"classname\" \"func_wall\"\n\"kestrove\" \"\"\n{\n"
      "\t( 1 1 1 ) tab\n"
      "( 1.5 0 0 ) x\n"
      "( 0 2.5 0 ) y\n"
      "\n"
      "( 4 5 6 ) ok\n"
      "}\n}\n";
  // Brush lines are visited in sorted order: "" < "\t..." < "( 0..." < "( 1..." < "( 4...".
  EXPECT_EQ(Convert(map), Crlf("<entity_add>\n"
                               "<entity> { \"classname\" \"func_wall\" Error in brush : \"\"\n"
                               "Error in brush : \"\t( 1 1 1 ) tab\"\n"
                               "Error in brush : \"( 0 2.5 0 ) y\"\n"
                               "Error in brush : \"( 1.5 0 0 ) x\"\n"
                               "\"mins\" \"4 5 6\" \"maxs\" \"4 5 6\" } </entity>\n"
                               "</entity_add>\n"));
}

TEST_F(EntityWriterTest, BrushMessagesGoToTheConsoleWhenRecordsGoToAFile) {
  OutStream file;
  MapNode* root = new MapNode;
  root->SetOutput(&file);
  text_ = "{\n\"kestrove\" \"\"\n{\nbad\n( 1 2 3 )\n}\n}\n";
  ConvertWholeMap(text_.data(), text_.size());
  EXPECT_EQ(file.Contents(), Crlf("<entity_add>\n<entity> { \"mins\" \"1 2 3\" \"maxs\" \"1 2 3\" } </entity>\n"
                                  "</entity_add>\n"));
  EXPECT_EQ(console_.Contents(), Crlf("Error in brush : \"bad\"\n"));
}

TEST_F(EntityWriterTest, NestedBrushBlocksCloseTheRecordEarly) {
  // A brush made of a "brushDef" line and a block of planes: the inner block
  // restarts the bounds, and the brush, which has lines, closes the record.
  // A second brush after it in the list (the first in the map) is then
  // outside any record.
  const std::string map =
      "{\n\"classname\" \"func_wall\"\n\"kestrove\" \"\"\n"
      "{\nbrushDef\n{\n( 9 9 9 ) a\n}\n}\n"
      "{\nbrushDef\n{\n( 1 2 3 ) b\n}\n}\n"
      "}\n";
  EXPECT_EQ(Convert(map), Crlf("<entity_add>\n"
                               "<entity> { \"classname\" \"func_wall\" Error in brush : \"brushDef\"\n"
                               "\"mins\" \"1 2 3\" \"maxs\" \"1 2 3\" } </entity>\n"
                               "</entity_add>\n"));
  EXPECT_EQ(g_entityCount, 1);
}

TEST_F(EntityWriterTest, AMarkerOutsideEveryEntityOpensARecordAtTheTop) {
  const std::string map =
      "\"kestrove\" \"\"\n\"top\" \"1\"\n"
      "{\n\"classname\" \"a\"\n}\n";
  EXPECT_EQ(Convert(map), Crlf("<entity_add>\n"
                               "<entity> { \"top\" \"1\" Error in brush : \"\"classname\" \"a\"\"\n"
                               "\"mins\" \"32768 32768 32768\" \"maxs\" \"-32767 -32767 -32767\" } </entity>\n"
                               "</entity_add>\n"));
}

TEST_F(EntityWriterTest, DeepNestingNeedsNoDeepStack) {
  std::string map = "{\n\"kestrove\" \"\"\n";
  for (int i = 0; i < 200000; ++i) map += "{\n";
  map += "( 1 2 3 )\n";
  // Left open at the end of the file, as a truncated map would be.
  EXPECT_EQ(Convert(map), Crlf("<entity_add>\n<entity> { \"mins\" \"1 2 3\" \"maxs\" \"1 2 3\" "
                               "} </entity>\n</entity_add>\n"));
}

}  // namespace
