// The walk's consequences, worked by hand: small maps whose records follow
// from how the walk treats the top level, second markers, markers in brush
// lines and blocks nested in brushes. Each row is checked on the second
// conversion of the tests (support/reference_conversion.h) and on the built
// tool, with an output file and on standard output, so that a fault in
// either shows against bytes neither of them produced.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/reference_conversion.h"
#include "support/tool_test.h"

using namespace std::string_literals;

namespace {

struct WalkRow {
  const char* name;
  std::string map;
  std::string records;   // between the wrapper lines of the output file, LF line ends
  std::string messages;  // the brush messages on the console, LF line ends
  std::string shown;     // the records on standard output, messages inside; empty: the same as `records`
  std::int32_t count;
};

// Plane lines with their first point in front and the usual rest behind it.
std::string Plane(const std::string& point) { return "( " + point + " ) ( 1 0 0 ) ( 0 1 0 ) base/wall 0 0 0 1 1\n"; }

const std::string kLongKey = "\"message\" \"" + std::string(1023 - 12, 'v') + "\"";  // 1023 characters

std::vector<WalkRow> Rows() {
  return {
      // The plain cases.
      {"point entity",
       "{\n\"classname\" \"info_player_start\"\n\"kestrove\" \"\"\n\"origin\" \"0 0 24\"\n}\n",
       "<entity> { \"classname\" \"info_player_start\" \"origin\" \"0 0 24\" } </entity>\n", "", "", 1},
      {"brush entity with bounds",
       "{\n\"speed\" \"100\"\n\"kestrove\" \"1\"\n\"classname\" \"func_door\"\n{\n" + Plane("0 0 0") + Plane("128 0 0") +
           Plane("0 -64 32") + "}\n}\n",
       "<entity> { \"classname\" \"func_door\" \"speed\" \"100\" \"mins\" \"0 -64 0\" \"maxs\" \"128 0 32\" } </entity>\n",
       "", "", 1},
      {"two entities, the last first",
       "{\n\"classname\" \"light\"\n\"kestrove\" \"\"\n}\n{\n\"kestrove\" \"\"\n\"classname\" \"monster_soldier\"\n}\n",
       "<entity> { \"classname\" \"monster_soldier\" } </entity>\n<entity> { \"classname\" \"light\" } </entity>\n", "",
       "", 2},
      // The empty line writes a space of its own; in the brush it sorts
      // first and is reported with nothing between the quotes.
      {"empty line in an entity and in a brush",
       "{\n\"kestrove\" \"\"\n\n\"classname\" \"x\"\n{\n( 1 2 3 ) a\n\n}\n}\n",
       "<entity> { \"classname\" \"x\"  \"mins\" \"1 2 3\" \"maxs\" \"1 2 3\" } </entity>\n",
       "Error in brush : \"\"\n",
       "<entity> { \"classname\" \"x\"  Error in brush : \"\"\n\"mins\" \"1 2 3\" \"maxs\" \"1 2 3\" } </entity>\n", 1},
      // Ties within a rank go by bytes, unsigned (0xC3 after 'z'), a prefix
      // first; the words are matched in lower case only.
      {"line order within the ranks",
       "{\n\"target\" \"origin_b\"\n\"zz\" \"1\"\n\"\xc3\xa9t\xc3\xa9\" \"1\"\nspeed 2\n\"Classname\" \"A\"\n"
       "\"origin\" \"8 8 8\"\nspeed\n\"_origin\" \"x\"\n\"KESTROVE\" \"\"\n\"kestrove\" \"\"\n}\n",
       "<entity> { \"_origin\" \"x\" \"origin\" \"8 8 8\" \"target\" \"origin_b\" \"Classname\" \"A\" \"KESTROVE\" \"\" "
       "\"zz\" \"1\" \"\xc3\xa9t\xc3\xa9\" \"1\" speed speed 2 } </entity>\n",
       "", "", 1},

      // A marker line at the top level opens a record there. The walk goes
      // through the entities last first: the light's key lines are brush
      // lines to it; the worldspawn, the first with lines and brushes,
      // starts the bounds afresh, writes them and closes the record; the
      // marked entity after it has its own record.
      {"marker at the top level, entities with brushes",
       "\"kestrove\" \"top\"\n{\n\"kestrove\" \"\"\n\"classname\" \"info_null\"\n}\n{\n\"classname\" \"worldspawn\"\n{\n" +
           Plane("1 2 3") + "}\n{\n" + Plane("-4 8 0") + "}\n}\n{\n\"classname\" \"light\"\n\"origin\" \"4 5 6\"\n}\n" +
           "\"message\" \"hi\"\n",
       "<entity> { \"message\" \"hi\" \"mins\" \"-4 2 0\" \"maxs\" \"1 8 3\" } </entity>\n"
       "<entity> { \"classname\" \"info_null\" } </entity>\n",
       "Error in brush : \"\"classname\" \"light\"\"\n"
       "Error in brush : \"\"origin\" \"4 5 6\"\"\n"
       "Error in brush : \"\"classname\" \"worldspawn\"\"\n",
       "<entity> { \"message\" \"hi\" "
       "Error in brush : \"\"classname\" \"light\"\"\n"
       "Error in brush : \"\"origin\" \"4 5 6\"\"\n"
       "Error in brush : \"\"classname\" \"worldspawn\"\"\n"
       "\"mins\" \"-4 2 0\" \"maxs\" \"1 8 3\" } </entity>\n"
       "<entity> { \"classname\" \"info_null\" } </entity>\n",
       2},
      // No entity has brushes: the top level writes the untouched bounds
      // and closes the record itself.
      {"marker at the top level, no entity with brushes",
       "{\n\"classname\" \"light\"\n}\n\"kestrove\" \"\"\n{\n\"origin\" \"1 1 1\"\n\"classname\" \"info_null\"\n}\n",
       "<entity> { \"mins\" \"32768 32768 32768\" \"maxs\" \"-32767 -32767 -32767\" } </entity>\n",
       "Error in brush : \"\"classname\" \"info_null\"\"\n"
       "Error in brush : \"\"origin\" \"1 1 1\"\"\n"
       "Error in brush : \"\"classname\" \"light\"\"\n",
       "<entity> { "
       "Error in brush : \"\"classname\" \"info_null\"\"\n"
       "Error in brush : \"\"origin\" \"1 1 1\"\"\n"
       "Error in brush : \"\"classname\" \"light\"\"\n"
       "\"mins\" \"32768 32768 32768\" \"maxs\" \"-32767 -32767 -32767\" } </entity>\n",
       1},
      // A marker line of an entity met in bounds mode opens and counts
      // again, inside the open record.
      {"marker at the top level and in an entity without brushes",
       "\"kestrove\" \"top\"\n{\n\"classname\" \"info_null\"\n\"kestrove\" \"inner\"\n}\n",
       "<entity> { <entity> { \"mins\" \"32768 32768 32768\" \"maxs\" \"-32767 -32767 -32767\" } </entity>\n",
       "Error in brush : \"\"classname\" \"info_null\"\"\n",
       "<entity> { <entity> { Error in brush : \"\"classname\" \"info_null\"\"\n"
       "\"mins\" \"32768 32768 32768\" \"maxs\" \"-32767 -32767 -32767\" } </entity>\n",
       2},

      // Both marker lines sort first and each opens a record.
      {"second marker line in one entity",
       "{\n\"wait\" \"1\"\n\"target\" \"kestrove_2\"\n\"classname\" \"trigger_once\"\n\"kestrove\" \"\"\n}\n",
       "<entity> { <entity> { \"classname\" \"trigger_once\" \"wait\" \"1\" } </entity>\n", "", "", 2},
      // The marked brush (the second, walked between the others) becomes
      // the record: its other plane lines are text, no bounds, and it closes
      // the record itself. The brushes around it are outside any record, so
      // the unreadable line is not reported.
      {"marker word in a brush line of an unmarked entity",
       "{\n\"classname\" \"func_wall\"\n{\n" + Plane("16 16 16") + "}\n{\n" + Plane("8 8 8") +
           "( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) kestrove/flag 0 0 0 1 1\n" + Plane("-8 0 0") + "}\n{\njunk\n}\n}\n",
       "<entity> { ( -8 0 0 ) ( 1 0 0 ) ( 0 1 0 ) base/wall 0 0 0 1 1 "
       "( 8 8 8 ) ( 1 0 0 ) ( 0 1 0 ) base/wall 0 0 0 1 1 } </entity>\n",
       "", "", 1},
      // Walked last first: the plain brush at the end feeds bounds that the
      // brushDef block starts afresh for its planes; its own line is a brush
      // line, so it closes the record, and the first brush is outside it.
      {"record closed by a brush with lines and blocks",
       "{\n\"classname\" \"func_group\"\n\"kestrove\" \"\"\n{\n" + Plane("100 100 100") + "}\n{\nbrushDef\n{\n" +
           "( 1 2 3 ) ( 1 0 0 ) ( 0 1 0 ) ( ( 1 0 0 ) ( 0 1 0 ) ) t 0 0 0\n" +
           "( -1 5 0 ) ( 1 0 0 ) ( 0 1 0 ) ( ( 1 0 0 ) ( 0 1 0 ) ) t 0 0 0\n}\n}\n{\n" + Plane("-50 -50 -50") + "}\n}\n",
       "<entity> { \"classname\" \"func_group\" \"mins\" \"-1 2 0\" \"maxs\" \"1 5 3\" } </entity>\n",
       "Error in brush : \"brushDef\"\n",
       "<entity> { \"classname\" \"func_group\" Error in brush : \"brushDef\"\n"
       "\"mins\" \"-1 2 0\" \"maxs\" \"1 5 3\" } </entity>\n",
       1},
      // 19 digits (2^63) and 20 digits saturate; 31 digits that are mostly
      // leading zeros are just 8.
      {"saturated coordinates in the bounds",
       "{\n\"kestrove\" \"\"\n\"classname\" \"func_wall\"\n{\n" + Plane("9223372036854775808 -5 2") +
           Plane("-3 -99999999999999999999 0") + Plane("0 0 0000000000000000000000000000008") + "}\n}\n",
       "<entity> { \"classname\" \"func_wall\" \"mins\" \"-3 -2147483648 0\" \"maxs\" \"2147483647 0 8\" } </entity>\n",
       "", "", 1},

      // The reading rules as the walk shows them.
      {"1023 characters and a line feed are two pieces, the second empty",
       "{\r\n\"kestrove\" \"\"\r\n" + kLongKey + "\r\n}\r\n",
       "<entity> {  " + kLongKey + " } </entity>\n", "", "", 1},
      {"0x1A ends the input, an open block is kept",
       "{\n\"kestrove\" \"\"\n\"a\" \"b\x1a\"\n}\n{\n\"kestrove\" \"\"\n}\n",
       "<entity> { \"a\" \"b } </entity>\n", "", "", 1},
      {"a lone CR is a character, a NUL ends the text",
       "{\r\n\"kestrove\" \"\"\r\n\"a\" \"x\ry\"\r\n\"n\" \"p\0q\"\r\n}\r\n"s,
       "<entity> { \"a\" \"x\ry\" \"n\" \"p } </entity>\n", "", "", 1},
      {"first characters: braces with more after them, slashes, a space",
       "{ the rest is lost\n\"kestrove\" \"\"\n// comment\n/x\n {\n\"a/b\" \"1\"\n} also lost\n",
       "<entity> {  { \"a/b\" \"1\" } </entity>\n", "", "", 1},
  };
}

using WalkRulesTest = ToolTest;

TEST_F(WalkRulesTest, HandWorkedMapsOnTheReference) {
  for (const WalkRow& row : Rows()) {
    SCOPED_TRACE(row.name);
    const RefConversion reference = RefConvert(row.map);
    EXPECT_FALSE(reference.failed);
    EXPECT_TRUE(SameBytes(reference.kestrove, Wrapped(row.records)));
    EXPECT_TRUE(SameBytes(reference.console, Crlf(row.messages)));
    EXPECT_TRUE(SameBytes(reference.together, Wrapped(row.shown.empty() ? row.records : row.shown)));
    EXPECT_EQ(reference.count, row.count);
  }
}

TEST_F(WalkRulesTest, HandWorkedMapsOnTheTool) {
  for (const WalkRow& row : Rows()) {
    SCOPED_TRACE(row.name);
    Put("walk.map", row.map);
    Outcome into_file = Run({"walk.map", "out.kst"});
    EXPECT_EQ(into_file.status, 0);
    EXPECT_EQ(into_file.err, "");
    EXPECT_TRUE(SameBytes(into_file.out, kBanner + Crlf(row.messages) + Summary(row.count)));
    EXPECT_TRUE(SameBytes(Read("out.kst"), Wrapped(row.records)));

    Outcome to_console = Run({"walk.map"});
    EXPECT_EQ(to_console.status, 0);
    EXPECT_EQ(to_console.err, "");
    EXPECT_TRUE(SameBytes(to_console.out,
                          kBanner + Wrapped(row.shown.empty() ? row.records : row.shown) + Summary(row.count)));
  }
}

// A million blocks inside a marked entity: every block on the way down
// starts the bounds afresh, the one above the point writes them, and the
// entity closes the record. Neither conversion may need a stack as deep.
TEST_F(WalkRulesTest, AMillionBlocksDeep) {
  const std::size_t depth = 1000000;
  const std::string map = "{\n\"kestrove\" \"\"\n" + Repeat("{\n", depth) + "( 1 2 3 )\n" + Repeat("}\n", depth) + "}\n";
  const std::string records = "<entity> { \"mins\" \"1 2 3\" \"maxs\" \"1 2 3\" } </entity>\n";
  const RefConversion reference = RefConvert(map);
  EXPECT_TRUE(SameBytes(reference.kestrove, Wrapped(records)));
  EXPECT_EQ(reference.console, "");
  EXPECT_EQ(reference.count, 1);

  Put("deep.map", map);
  Outcome outcome = Run({"deep.map", "out.kst"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, kBanner + Summary(1));
  EXPECT_TRUE(SameBytes(Read("out.kst"), Wrapped(records)));
}

// A closing brace without an open block: nothing converted, and its line
// counted by line feeds, whatever pieces or carriage returns it holds.
TEST_F(WalkRulesTest, AClosingBraceWithoutABlock) {
  const struct {
    const char* name;
    std::string map;
    std::uint64_t line;
  } cases[] = {
      {"first line", "}\n{\n\"kestrove\" \"\"\n}\n", 1},
      {"one too many after a record", "{\r\n\"kestrove\" \"\"\r\n}\r\n}\r\n", 4},
      {"a lone CR ends no line", "{\r\"kestrove\" \"\"\n}\n}\r}\n", 3},
      {"the second piece of a long line", "{\n}\n" + std::string(1023, 'x') + "}\n", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RefConversion reference = RefConvert(c.map);
    EXPECT_TRUE(reference.failed);
    EXPECT_EQ(reference.failed_line, c.line);
    EXPECT_EQ(reference.kestrove, "");
    EXPECT_EQ(reference.console, "");
    EXPECT_EQ(reference.together, "");
    EXPECT_EQ(reference.count, 0);

    Put("bad.map", c.map);
    Outcome outcome = Run({"bad.map", "out.kst"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, kBanner);
    EXPECT_EQ(outcome.err, Crlf("bad.map:" + std::to_string(c.line) + ": closing brace without an open block\n"));
    EXPECT_EQ(Read("out.kst"), "");
  }
}

}  // namespace
