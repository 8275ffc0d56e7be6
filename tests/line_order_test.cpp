#include <string>
#include <vector>

#include "maptree/line_text.h"
#include "support/in_process.h"

namespace {

using LineOrderTest = TreeTest;

TEST(LineRankTest, TheLowestRankOfTheWholeWordsInTheLine) {
  const struct {
    const char* text;
    int rank;
  } cases[] = {
      {"\"kestrove\" \"\"", 0},
      {"\"origin\" \"0 0 0\" \"classname\" \"kestrove\"", 0},
      {"\"origin\" \"classname\"", 1},
      {"\"target\" \"origin_1\"", 2},
      {"\"KESTROVE\" \"Classname\" \"ORIGIN\"", 3},
      {"kestrov", 3},
      {"classnam", 3},
      {"origi", 3},
      {"", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(LineRank(c.text), c.rank);
  }
}

// The lines of the map's top level after SortLines, first to last.
std::vector<std::string> SortedTopLines(MapNode* root) {
  root->SortLines();
  std::vector<std::string> sorted;
  for (MapNode* line = root->lines; line != nullptr; line = line->next) sorted.push_back(line->text);
  return sorted;
}

// Each pair is read in both orders, so that neither the reading order nor
// the list order can decide it: only the texts may.
TEST_F(LineOrderTest, PairsSortByRankThenUnsignedBytesInEitherReadingOrder) {
  struct Case {
    const char* first;  // the line that must come first
    const char* second;
  };
  const std::vector<Case> cases = {
      {"\"kestrove\" \"\"", "\"classname\" \"light\""},
      {"\"classname\" \"light\"", "\"origin\" \"0 0 0\""},
      {"\"origin\" \"0 0 0\"", "\"angle\" \"90\""},
      {"\"angle\" \"90\"", "\"count\" \"3\""},
      {"\"target\" \"origin2\"", "\"angle\" \"90\""},        // the word in a value counts
      {"\"classname\" \"kestrove\"", "\"kestrove\" \"x\""},  // lowest rank wins, then bytes
      {"\"A\" \"1\"", "\"Kestrove\" \"\""},                  // other letter cases are ordinary text
      {"\"B\" \"1\"", "\"CLASSNAME\" \"x\""},
      {"\"A\" \"b\"", "\"Origin\" \"1\""},
      {"ab", "abc"},                                         // a prefix goes first
      {"a", "\x80"},                                         // bytes compare unsigned
      {"a\xff", "b\x80"},                                    // past the first byte too
      {"abcdefg\x01", "abcdefg\xff"},                        // and past the first seven
      {"abcdefgh", "abcdefgi"},
      {"", " "},
      // Same rank 0, 1 or 2: byte order, as for the others.
      {"\"origin\" \"10\"", "\"origin\" \"2\""},
      {"\"classname\" \"a\"", "\"classname\" \"b\""},
      {"\"kestrove\" \"\"", "\"kestrove\" \"1\""},
      {"x origin \x7f", "x origin \x80"},
  };
  for (const Case& c : cases) {
    for (const bool reversed : {false, true}) {
      SCOPED_TRACE(std::string(c.first) + " / " + c.second + (reversed ? " read reversed" : ""));
      ResetMapTree();
      const std::string map = reversed ? std::string(c.second) + "\n" + c.first + "\n"
                                       : std::string(c.first) + "\n" + c.second + "\n";
      EXPECT_EQ(SortedTopLines(Read(map)), (std::vector<std::string>{c.first, c.second}));
    }
  }
}

TEST_F(LineOrderTest, SortsAnEntityMarkerClassnameOriginThenBytes) {
  MapNode* root = Read(
      "{\n"
      "\"origin\" \"0 0 24\"\n"
      "\"count\" \"3\"\n"
      "\"kestrove\" \"\"\n"
      "\"classname\" \"info_player_start\"\n"
      "\"angle\" \"90\"\n"
      "}\n");
  root->SortLines();
  EXPECT_EQ(Dump(root),
            "{{'\"kestrove\" \"\"''\"classname\" \"info_player_start\"''\"origin\" \"0 0 24\"'"
            "'\"angle\" \"90\"''\"count\" \"3\"'}}");
}

TEST_F(LineOrderTest, SortsEveryBlockAtEveryDepthAndKeepsDuplicates) {
  MapNode* root = Read(
      "b\na\n"
      "{\nd\nc\n{\nf\ne\nf\n}\n{\nh\ng\n}\n}\n"
      "{\n\"origin\" \"2\"\n\"origin\" \"1\"\n}\n");
  root->SortLines();
  EXPECT_EQ(Dump(root), "{'a''b'{'\"origin\" \"1\"''\"origin\" \"2\"'}{'c''d'{'g''h'}{'e''f''f'}}}");
}

TEST_F(LineOrderTest, ManyLinesOfEveryRankInOneBlock) {
  // Read in an order that is none of the sorted one; the order below is
  // worked out by hand: rank, then unsigned bytes, duplicates kept.
  MapNode* root = Read(
      "\"origin\" \"8\"\nx kestrove\n\"kestrove\" \"\"\n\"classname\" \"b\"\nclassname\n\"origin\" \"8\"\n"
      "origin kestrove\nzz\n\"target\" \"origin\"\n\xff\n\n\"classname\" \"a\"\n");
  EXPECT_EQ(SortedTopLines(root),
            (std::vector<std::string>{"\"kestrove\" \"\"", "origin kestrove", "x kestrove", "\"classname\" \"a\"",
                                      "\"classname\" \"b\"", "classname", "\"origin\" \"8\"", "\"origin\" \"8\"",
                                      "\"target\" \"origin\"", "", "zz", "\xff"}));
}

}  // namespace
