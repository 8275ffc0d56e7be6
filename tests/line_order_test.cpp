#include <cstdlib>
#include <string>
#include <vector>

#include "maptree/line_text.h"
#include "support/in_process.h"

namespace {

using LineOrderTest = TreeTest;

int Sign(int value) { return (value > 0) - (value < 0); }

int Compare(const char* a, const char* b) {
  if (g_root == nullptr) new MapNode;  // keep the stack nodes below from becoming the root
  MapNode first;
  MapNode second;
  first.text = const_cast<char*>(a);
  second.text = const_cast<char*>(b);
  MapNode* pair[2] = {&first, &second};
  return Sign(CompareLines(&pair[0], &pair[1]));
}

TEST(LineGroupTest, TheLowestRankOfTheWholeWordsInTheLine) {
  const struct {
    const char* text;
    int group;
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
    EXPECT_EQ(LineGroup(c.text), c.group);
  }
}

TEST_F(LineOrderTest, CompareLinesRanksThenBytes) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const std::vector<Case> cases = {
      {"\"origin\" \"1 2 3\"", "\"origin\" \"1 2 3\"", 0},
      {"\"kestrove\" \"\"", "\"classname\" \"light\"", -1},
      {"\"classname\" \"light\"", "\"origin\" \"0 0 0\"", -1},
      {"\"origin\" \"0 0 0\"", "\"angle\" \"90\"", -1},
      {"\"angle\" \"90\"", "\"count\" \"3\"", -1},
      {"\"target\" \"origin2\"", "\"angle\" \"90\"", -1},        // the word in a value counts
      {"\"classname\" \"kestrove\"", "\"kestrove\" \"x\"", -1},  // lowest rank wins, then bytes
      {"\"Kestrove\" \"\"", "\"A\" \"1\"", 1},  // other letter cases are ordinary text
      {"\"CLASSNAME\" \"x\"", "\"B\" \"1\"", 1},
      {"\"Origin\" \"1\"", "\"A\" \"b\"", 1},
      {"ab", "abc", -1},                                         // a prefix goes first
      {"\x80", "a", 1},                                          // bytes compare unsigned
      {"", " ", -1},
      {"\"origin\" \"2\"", "\"origin\" \"10\"", 1},              // same rank: byte order
      {"\"classname\" \"b\"", "\"classname\" \"a\"", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(Compare(c.a, c.b), c.sign);
    EXPECT_EQ(Compare(c.b, c.a), -c.sign);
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

TEST_F(LineOrderTest, SortAgreesWithCompareLines) {
  // Lines chosen so that every rank meets every other, with ties inside ranks.
  const std::vector<std::string> lines = {
      "\"origin\" \"8\"", "x kestrove", "\"kestrove\" \"\"", "\"classname\" \"b\"", "classname",
      "\"origin\" \"8\"", "origin kestrove", "zz", "\"target\" \"origin\"", "\xff", "", "\"classname\" \"a\"",
  };
  std::string map;
  for (const std::string& line : lines) map += line + "\n";
  MapNode* root = Read(map);
  std::vector<MapNode*> expected;
  for (MapNode* line = root->lines; line != nullptr; line = line->next) expected.push_back(line);
  std::qsort(expected.data(), expected.size(), sizeof(MapNode*), CompareLines);
  root->SortLines();
  std::vector<std::string> sorted;
  for (MapNode* line = root->lines; line != nullptr; line = line->next) sorted.push_back(line->text);
  ASSERT_EQ(sorted.size(), expected.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(sorted[i], expected[i]->text) << i;
  EXPECT_EQ(sorted.front(), "\"kestrove\" \"\"");
  EXPECT_EQ(sorted.back(), "\xff");
}

}  // namespace
