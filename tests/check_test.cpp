// kestrovecheck end to end, as a mapper or a build script runs it: each kind
// of place in a small map, at the line the definitions give, worked out by
// hand; the error case, the statuses, several maps, standard input, and the
// notes of --records against the tool's own count.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/corpus.h"
#include "support/reference_check.h"
#include "support/tool_test.h"

namespace {

// The checker: the one built beside the tests, unless KESTROVECHECK_EXE
// names another (the Windows build, under KESTROVETOOL_RUNNER).
std::string CheckerPath() {
  const char* chosen = std::getenv("KESTROVECHECK_EXE");
  return chosen != nullptr && *chosen != '\0' ? chosen : KESTROVECHECK_BUILT_EXE;
}

class CheckTest : public ToolTest {
 protected:
  Outcome Check(const std::vector<std::string>& args, const std::string& input = "") {
    RunSetting setting;
    setting.input = input;
    // Status 1 means warnings, which are printed: without them, the checker
    // never ran.
    return RunProgramRetryingRunner(CheckerPath(), dir_, args, StdoutTo::kCapture, 120, setting,
                                    [](const Outcome& outcome) { return outcome.status == 1 && outcome.out.empty(); });
  }
};

struct KindCase {
  const char* what;
  std::string map;
  std::vector<std::string> places;
};

std::string Text(std::size_t size, char c = 'a') { return std::string(size, c); }

// Every kind, each in the smallest map that shows it, with the places the
// definitions give; maps that come near a kind without being one give
// nothing.
const std::vector<KindCase>& KindCases() {
  static const std::vector<KindCase> cases = {
      {"a clean map",
       "{\n\"classname\" \"worldspawn\"\n{\n( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) t 0 0 0\n}\n}\n"
       "{\n\"classname\" \"light\"\n  \"kestrove\" \"\"\n\"origin\" \"0 0 0\"\n// a comment\n}\n",
       {}},
      {"indented braces", "{\n\"classname\" \"worldspawn\"\n\t{ //brush 0\n( 1 2 3 )\n  }\n}\n",
       {"3 indented-brace", "5 indented-brace"}},
      {"comments its editor keeps", "{\n;quark\n  // indented\n// in the first column\n \t;x\n}\n",
       {"2 comment-as-text", "3 comment-as-text", "5 comment-as-text"}},
      // 1022 characters and a line feed make one piece, 1023 and a line
      // feed two, and 1023 at the very end of the map one.
      {"long lines",
       "{\n" + Text(1022) + "\n" + Text(1023) + "\n" + Text(3000) + "\n}\n" + Text(1023),
       {"3 long-line", "4 long-line", "6 top-level-text"}},
      // The CR of a CR LF is not counted; a lone one is.
      {"long lines with CR", "{\n" + Text(1022) + "\r\n" + Text(1023) + "\r\n" + Text(1022) + "\r\r\n}\n",
       {"3 long-line", "4 long-line"}},
      {"the marker cut in two at 1023 bytes", "{\n" + Text(1020) + "kestrove\n" + Text(1023) + "kestrove\n}\n",
       {"2 long-line", "2 split-marker", "3 long-line", "3 marker-in-text"}},
      {"a brush line without an integer point",
       "{\n\"kestrove\" \"\"\n{\n( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) t\n( 0.5 0 0 ) ( 4 5 6 ) ( 7 8 9 ) t\n}\n}\n",
       {"5 brush-point"}},
      {"no point at all", "{\n\"kestrove\" \"\"\n{\n( a )\n}\n{\n}\n}\n", {"1 no-bounds", "4 brush-point"}},
      {"a brushDef brush closes the record",
       "{\n\"kestrove\" \"\"\n{\nbrushDef\n{\n( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 )\n}\n}\n}\n",
       {"3 record-closed-early", "4 brush-point"}},
      // The top level's record takes the blocks' lines as brush lines; the
      // first block with lines and brushes closes it.
      {"a marker outside every block", "\"kestrove\" \"\"\n{\n\"classname\" \"a\"\n}\n",
       {"1 no-bounds", "1 top-level-text", "3 brush-point"}},
      {"a marker outside every block, then an entity with brushes",
       "\"kestrove\" \"\"\n{\n\"classname\" \"a\"\n{\n( 1 2 3 )\n}\n}\n",
       {"1 top-level-text", "2 record-closed-early", "3 brush-point"}},
      {"the word in a texture name and a value",
       "{\n\"target\" \"t_kestrove_1\"\n{\n( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) kestrove/floor1_3 0 0 0\n}\n}\n",
       // The brush line opens a record, gives no point, and the entity,
       // whose line opened the record before, closes it.
       {"1 no-bounds", "1 record-closed-early", "2 marker-in-text", "4 marker-in-text"}},
      {"two markers in one block, and two in one line",
       "{\n\"kestrove\" \"\"\n\"kestrove\" \"b\"\n}\n{\n\"kestrove\" \"kestrove\"\n}\n", {"3 second-marker"}},
      // Two pieces of one long line are two texts: the second is one more record.
      {"two markers in two pieces of a line", "{\n\"kestrove\" \"" + Text(1100) + "kestrove\"\n}\n",
       {"2 long-line", "2 marker-in-text", "2 second-marker"}},
      {"a patchDef2 closes the record",
       "{\n\"classname\" \"func_wall\"\n\"kestrove\" \"\"\n{\n( 0 0 0 )\n}\n{\npatchDef2\n{\n( 1 2 3 )\n}\n}\n}\n",
       // The walk meets the brushes last first: the patch, at line 7, closes the record.
       {"7 record-closed-early", "8 brush-point"}},
      {"the marker in another letter case", "{\n\"Kestrove\" \"\"\n \"KESTROVE\"\n\"x\" \"Kestrove\"\n}\n",
       {"2 marker-case", "3 marker-case"}},
      {"the map ends inside blocks", "{\n\"a\" \"b\"\n}\n{\n\"a\" \"b\"\n{\n( 1 2 3 )\n", {"4 unclosed-block"}},
      {"text outside every block", "\"a\" \"b\"\n \t\r\n{\n}\n\x0b\n", {"1 top-level-text"}},
      {"bytes after 0x1A", "{\n}\n\x1a\n{\n", {"3 after-eof-byte"}},
      {"a byte order mark before a comment", "\xEF\xBB\xBF// made in Notepad\n{\n}\n",
       {"1 top-level-text", "1 byte-order-mark"}},
      {"0x1A at the very end", "{\n}\n\x1a", {}},
      {std::string("a NUL byte").c_str(), std::string("{\n\"a\" \"b\0c\"\n}\n", 14), {"2 nul-byte"}},
      // Lines end at line feeds only.
      {"a lone CR", "{\n\"a\"\r\"b\" \"c\"\r\n\"t\" \"kestrove1\"\n}\n", {"3 marker-in-text"}},
      // Only a key line that the walk writes into a record: one of a marked
      // entity, not a brush's plane line, nor a line of an entity unmarked.
      {"comments after key lines",
       "{\n\"kestrove\" \"\"\n\"angle\" \"-1\" // open down\n\"a\" \"b\"// c\n\"message\" \"see http://x\"\n"
       "\"x\" \"y // z\"\n \t\"q\" \"r\" // s\n  { //brush 0\n  }\n{\n\"p\" \"q\" // plane\n}\n}\n"
       "{\n\"angle\" \"-1\" // open down\n}\n",
       // The brush's one plane line gives no point: no bounds either.
       {"1 no-bounds", "3 trailing-comment", "4 trailing-comment", "7 trailing-comment", "8 indented-brace",
        "9 indented-brace", "11 brush-point"}},
      // EF BB BF is a byte order mark only as the map's first bytes.
      {"EF BB BF after the map's start", "{\n\"a\" \"\xEF\xBB\xBF" "b\"\n\xEF\xBB\xBF\"c\" \"d\"\n}\n", {}},
      // A later piece of a long line that starts with spaces and a brace is
      // no line's start: no indented brace.
      {"spaces and a brace in a later piece", "{\n" + Text(1023) + "  {\n" + Text(1023) + "\t}\n}\n",
       {"2 long-line", "3 long-line"}},
      // The word cut after its first letter, and before its last.
      {"the marker cut at each end", "{\n\"" + Text(1021) + "kestrove\"\n\"" + Text(1015) + "kestrove\"\n}\n",
       {"2 long-line", "2 split-marker", "3 long-line", "3 split-marker"}},
      // The "}" that fails begins the second piece of a line of 1023 "x"
      // and more: the long line is why.
      {"a long line that ends in the error", Text(1023, 'x') + "}\n", {"1 long-line", "1 top-level-text", "1 error"}},
      {"a long line that closes a block and ends in the error",
       "{\n" + Text(1023) + "}" + Text(1022) + "}\n", {"2 long-line", "2 error"}},
      // With 1100 characters the second piece begins with "x": no error.
      {"a line of 1100 then a brace", Text(1100, 'x') + "}\n", {"1 long-line", "1 top-level-text"}},
  };
  return cases;
}

bool EndsInError(const std::vector<std::string>& places) {
  return !places.empty() && places.back().size() > 6 && places.back().compare(places.back().size() - 6, 6, " error") == 0;
}

TEST_F(CheckTest, EveryKindAtItsLine) {
  for (const KindCase& one : KindCases()) {
    SCOPED_TRACE(one.what);
    Put("m.map", one.map);
    const Outcome outcome = Check({"--all", "--unmarked", "m.map"});
    EXPECT_EQ(PlacesOf(outcome.out, "m.map"), one.places);
    EXPECT_EQ(outcome.status, EndsInError(one.places) ? 2 : one.places.empty() ? 0 : 1);
    EXPECT_EQ(outcome.err, "");
  }
}

// By default, only what changes the Kestrove file or explains a record that
// is missing: the places of top-level blocks that hold a marker line, and
// the kinds shown wherever they stand.
TEST_F(CheckTest, ShownByDefault) {
  const std::string indented_world = "{\n\"classname\" \"worldspawn\"\n  {\n( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) t 0 0 0\n  }\n}\n";
  struct Case {
    const char* what;
    std::string map;
    std::vector<std::string> shown;     // by default
    std::vector<std::string> unmarked;  // with --unmarked
  };
  const Case cases[] = {
      {"no marker, braces indented", indented_world, {}, {"3 indented-brace", "5 indented-brace"}},
      {"an unmarked worldspawn, then a marked door",
       indented_world + "{\n\"classname\" \"func_door\"\n\"kestrove\" \"\"\n  {\n  }\n}\n",
       {"10 indented-brace", "11 indented-brace"},
       {"3 indented-brace", "5 indented-brace", "10 indented-brace", "11 indented-brace"}},
      // The marker in a brush's plane line marks its top-level block too.
      {"a marker in a nested block", "{\n;x\n{\n( 1 2 3 ) kestrove/floor\n}\n}\n{\n;y\n}\n",
       {"2 comment-as-text", "4 marker-in-text"}, {"2 comment-as-text", "4 marker-in-text", "8 comment-as-text"}},
      {"the kinds shown wherever they stand",
       std::string("{\n\"Kestrove\" \"\"\n\"a\" \"b") + '\0' + "c\"\n\"" + Text(1017) + "kestrove\"\n}\n\x1a{\n",
       {"2 marker-case", "3 nul-byte", "4 split-marker", "6 after-eof-byte"},
       {"2 marker-case", "3 nul-byte", "4 long-line", "4 split-marker", "6 after-eof-byte"}},
      {"a byte order mark", "\xEF\xBB\xBF// made in Notepad\n{\n}\n", {"1 byte-order-mark"},
       {"1 top-level-text", "1 byte-order-mark"}},
      // A marker outside every block: its record takes in the blocks after
      // it, and every place is shown, those before it too.
      {"a marker outside every block", "{\n;x\n}\n\"kestrove\" \"\"\n{\n\"a\" \"b\"\n}\n",
       {"1 no-bounds", "2 comment-as-text", "2 brush-point", "4 top-level-text", "6 brush-point"},
       {"1 no-bounds", "2 comment-as-text", "2 brush-point", "4 top-level-text", "6 brush-point"}},
      // A long line stands in every top-level block one of its pieces stands in.
      {"a long line whose second piece opens a marked block", Text(1023) + "{\n\"kestrove\" \"\"\n}\n",
       {"1 long-line"}, {"1 long-line", "1 top-level-text"}},
      {"a long line whose second piece closes a marked block", "{\n\"kestrove\" \"\"\n" + Text(1023) + "}\n",
       {"3 long-line"}, {"3 long-line"}},
      {"a long line that closes an unmarked block", "{\n" + Text(1023) + "}" + Text(1022) + "\n{\n\"kestrove\" \"\"\n}\n",
       {}, {"2 long-line"}},
      {"a long line that closes an unmarked block and opens a marked one",
       "{\n" + Text(1023) + "}" + Text(1022) + "{\n\"kestrove\" \"\"\n}\n", {"2 long-line"}, {"2 long-line"}},
      {"an unmarked block left open", "{\n\"a\" \"b\"\n", {}, {"1 unclosed-block"}},
      {"a marked block left open", "{\n\"kestrove\" \"\"\n{\n( 1 2 3 )\n", {"1 unclosed-block"},
       {"1 unclosed-block"}},
      // The error, and the long line that leads to it, wherever they stand.
      {"the error in an unmarked map", "{\n;x\n}\n}\n", {"4 error"}, {"2 comment-as-text", "4 error"}},
      {"a long line that ends in the error", Text(1023, 'x') + "}\n", {"1 long-line", "1 error"},
       {"1 long-line", "1 top-level-text", "1 error"}},
      {"a long line that closes an unmarked block and ends in the error", "{\n" + Text(1023) + "}" + Text(1022) + "}\n",
       {"2 long-line", "2 error"}, {"2 long-line", "2 error"}},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.what);
    Put("m.map", one.map);
    const Outcome shown = Check({"--all", "m.map"});
    EXPECT_EQ(PlacesOf(shown.out, "m.map"), one.shown);
    EXPECT_EQ(shown.status, EndsInError(one.shown) ? 2 : one.shown.empty() ? 0 : 1);
    // Options in any order.
    EXPECT_EQ(PlacesOf(Check({"--unmarked", "m.map", "--all"}).out, "m.map"), one.unmarked);
  }
}

TEST_F(CheckTest, AWarningLineAsEditorsReadIt) {
  Put("m.map", "{\n\"Kestrove\" \"\"\n}\n");
  const Outcome outcome = Check({"m.map"});
  // LF line ends, on every platform: what editors and grep read.
  EXPECT_EQ(outcome.out,
            "m.map:2: warning: only lower-case \"kestrove\" marks an entity: this line marks nothing; write the marker "
            "in lower case [marker-case]\n");
  EXPECT_EQ(outcome.status, 1);
  // A line outside every block names the marker only when it holds one.
  Put("m.map", "\"a\" \"b\"\n\"kestrove\" \"\"\n");
  EXPECT_EQ(Check({"m.map"}).out,
            "m.map:1: warning: a line outside every block belongs to no entity; move it into its entity, or remove "
            "it [top-level-text]\n"
            "m.map:2: warning: a line outside every block belongs to no entity: its marker opens a record that the "
            "blocks after it write into; move it into its entity, or remove it [top-level-text]\n");
}

TEST_F(CheckTest, ByteOrderMarkAndTheErrorItLeadsTo) {
  // The failing "}" and everything after it give nothing; the walk does not
  // run, so the brush before it gives nothing either.
  Put("m.map",
      "\xEF\xBB\xBF{\n\"classname\" \"x\"\n{\n( a )\n}\n}\n\"Kestrove\"\n{\n\x1a"
      "after");
  const Outcome outcome = Check({"--all", "--unmarked", "m.map"});
  EXPECT_EQ(PlacesOf(outcome.out, "m.map"),
            (std::vector<std::string>{"1 top-level-text", "1 byte-order-mark", "2 top-level-text", "6 error"}));
  // No marker: only the mark and the error it leads to.
  EXPECT_EQ(PlacesOf(Check({"m.map"}).out, "m.map"), (std::vector<std::string>{"1 byte-order-mark", "6 error"}));
  EXPECT_NE(outcome.out.find("\nm.map:6: error: closing brace without an open block"), std::string::npos);
  EXPECT_EQ(outcome.status, 2);
}

TEST_F(CheckTest, AWalkBeforeTheErrorSaysNothing) {
  Put("m.map", "{\n\"kestrove\" \"\"\n{\n( a )\n}\n}\n}\n\"Kestrove\"\n\x1ax");
  const Outcome outcome = Check({"--records", "m.map"});
  EXPECT_EQ(PlacesOf(outcome.out, "m.map"), (std::vector<std::string>{"7 error"}));
  EXPECT_EQ(outcome.status, 2);
}

TEST_F(CheckTest, TenPlacesOfAKindThenACount) {
  // marker-case is shown wherever it stands; the comment, in a block with
  // no marker, only with --unmarked.
  std::string map = "{\n";
  for (int i = 0; i < 13; ++i) map += "\"Kestrove\" \"\"\n";
  map += ";\n}\n";
  Put("m.map", map);
  std::vector<std::string> first_ten;
  for (int line = 2; line < 12; ++line) first_ten.push_back(std::to_string(line) + " marker-case");
  std::vector<std::string> shown = first_ten;
  shown.push_back("more 3 marker-case");
  EXPECT_EQ(PlacesOf(Check({"m.map"}).out, "m.map"), shown);
  shown.insert(shown.begin() + 10, "15 comment-as-text");
  EXPECT_EQ(PlacesOf(Check({"--unmarked", "m.map"}).out, "m.map"), shown);
  std::vector<std::string> all = first_ten;
  for (int line = 12; line < 15; ++line) all.push_back(std::to_string(line) + " marker-case");
  EXPECT_EQ(PlacesOf(Check({"--all", "m.map"}).out, "m.map"), all);
  all.push_back("15 comment-as-text");
  EXPECT_EQ(PlacesOf(Check({"--all", "--unmarked", "m.map"}).out, "m.map"), all);
}

TEST_F(CheckTest, TheCountAndTheStatusCountOnlyWhatIsShown) {
  // 12 comments in a marked entity (lines 2 to 13), 12 in one unmarked (17 to 28).
  std::string twelve;
  for (int i = 0; i < 12; ++i) twelve += ";\n";
  Put("m.map", "{\n" + twelve + "\"kestrove\" \"\"\n}\n{\n" + twelve + "}\n");
  std::vector<std::string> first_ten;
  for (int line = 2; line < 12; ++line) first_ten.push_back(std::to_string(line) + " comment-as-text");
  std::vector<std::string> shown = first_ten;
  shown.push_back("more 2 comment-as-text");
  EXPECT_EQ(PlacesOf(Check({"m.map"}).out, "m.map"), shown);
  shown.back() = "more 14 comment-as-text";
  EXPECT_EQ(PlacesOf(Check({"m.map", "--unmarked"}).out, "m.map"), shown);
  // Places that are not shown give status 0.
  Put("u.map", "{\n" + twelve + "}\n");
  const Outcome unmarked = Check({"u.map"});
  EXPECT_EQ(unmarked.out, "");
  EXPECT_EQ(unmarked.status, 0);
  EXPECT_EQ(Check({"--unmarked", "u.map"}).status, 1);
}

TEST_F(CheckTest, RecordNotesAsManyAsTheToolCounts) {
  // Two markers in one entity, a brushDef that closes a record, a brush
  // marked by its texture; then the same with a marker outside every
  // block, which reads the whole map into one tree.
  const std::string blocks =
      "{\n\"classname\" \"worldspawn\"\n{\n( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) kestrove/floor 0 0 0\n}\n}\n"
      "{\n\"classname\" \"func_door\"\n\"kestrove\" \"\"\n\"kestrove\" \"2\"\n{\n( 64 -32 0 )\n( 128 32 128 )\n}\n}\n"
      "{\n\"kestrove\" \"\"\n{\nbrushDef\n{\n( 1 2 3 )\n}\n}\n}\n";
  struct Case {
    std::string map;
    std::vector<std::string> notes;
    int count;
  };
  const Case cases[] = {
      {blocks, {"note 4", "note 9", "note 10", "note 17"}, 4},
      {"\"kestrove\" \"\"\n" + blocks, {"note 1", "note 5", "note 10", "note 11", "note 18"}, 5},
  };
  for (const Case& one : cases) {
    Put("m.map", one.map);
    const Outcome outcome = Check({"--records", "m.map"});
    std::vector<std::string> notes;
    for (const std::string& place : PlacesOf(outcome.out, "m.map")) {
      if (place.compare(0, 5, "note ") == 0) notes.push_back(place);
    }
    EXPECT_EQ(notes, one.notes);
    EXPECT_EQ(static_cast<int>(notes.size()), one.count);
    const Outcome tool = Run({"m.map"});
    EXPECT_NE(tool.out.find(Summary(one.count)), std::string::npos) << tool.out;
  }
  Put("m.map", blocks);
  const std::string out = Check({"--records", "m.map"}).out;
  EXPECT_NE(out.find("m.map:9: note: record: \"classname\" \"func_door\"; mins 64 -32 0, maxs 128 32 128 [record]\n"),
            std::string::npos)
      << out;
  // The brush marked by its texture is a record of its own, closed at once.
  EXPECT_NE(out.find("m.map:4: note: record [record]\n"), std::string::npos) << out;
  EXPECT_NE(out.find("m.map:17: note: record: mins 1 2 3, maxs 1 2 3 [record]\n"), std::string::npos) << out;
  // The classname line is the one that holds "classname", never the origin
  // line that sorts after it, nor the origin line when there is none.
  Put("m.map",
      "{\n\"origin\" \"1 2 3\"\n\"kestrove\" \"\"\n}\n{\n\"origin\" \"4 5 6\"\n\"classname\" \"light\"\n"
      "\"kestrove\" \"\"\n}\n");
  EXPECT_EQ(Check({"--records", "m.map"}).out,
            "m.map:3: note: record [record]\nm.map:8: note: record: \"classname\" \"light\" [record]\n");
}

TEST_F(CheckTest, SeveralMapsAndTheHighestStatus) {
  Put("clean.map", "{\n}\n");
  Put("warn.map", "{\n;x\n\"kestrove\" \"\"\n}\n");
  Put("bad.map", "}\n");
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"clean.map"}, 0},
      {{"clean.map", "warn.map", "clean.map"}, 1},
      {{"warn.map", "bad.map", "clean.map"}, 2},
      {{"missing.map", "clean.map"}, 2},
  };
  for (const Case& one : cases) {
    EXPECT_EQ(Check(one.args).status, one.status) << one.args.size() << " maps, first " << one.args[0];
  }
  const Outcome outcome = Check({"warn.map", "missing.map", "bad.map"});
  EXPECT_EQ(PlacesOf(outcome.out, "warn.map"),
            (std::vector<std::string>{"2 comment-as-text", "unexpected: bad.map:1: error: " +
                                                                outcome.out.substr(outcome.out.find("error: ") + 7,
                                                                                   outcome.out.size() -
                                                                                       outcome.out.find("error: ") - 8)}));
  EXPECT_EQ(outcome.err.compare(0, 27, "kestrovecheck: missing.map:"), 0) << outcome.err;
  EXPECT_EQ(outcome.err.back(), '\n');
}

TEST_F(CheckTest, StandardInputAsTheMapDash) {
  const Outcome outcome = Check({"-", "--", "-"}, "printf '{\\n;x\\n\"kestrove\" \"\"\\n}\\n'");
  // The second "-" finds standard input at its end: an empty map.
  EXPECT_EQ(outcome.out, std::string("-:2: warning: ") + outcome.out.substr(14, outcome.out.size() - 14));
  EXPECT_EQ(PlacesOf(outcome.out, "-"), (std::vector<std::string>{"2 comment-as-text"}));
  EXPECT_EQ(outcome.status, 1);
}

// A map from a pipe whose temporary file cannot take its bytes (the
// checker's file size limit, 1 MiB in the shell's blocks of 512 bytes) when
// a block longer than what is kept must be read again: said as what it is,
// not as a map that changed.
TEST_F(CheckTest, APipeWhoseTemporaryFileFails) {
  if (RunsUnderRunner()) GTEST_SKIP() << "pipes and file size limits are tried on the host's build";
  Put("late.map", "{\n\"classname\" \"func_wall\"\n" +
                      Repeat("{\n( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) t 0 0 0 1 1\n}\n", 100000) + "\"kestrove\" \"\"\n}\n");
  const Outcome outcome = RunProgram(CheckerPath(), dir_, {"-"}, StdoutTo::kCapture, 120,
                                     RunSetting{"ulimit -f 2048", "cat late.map", ""});
  EXPECT_FALSE(outcome.signalled);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "kestrovecheck: -: unable to keep its bytes in a temporary file to read them again\n");
}

// Each map's file is closed before the next is opened: with room for a few
// open files only, a folder of maps is checked to its last.
TEST_F(CheckTest, ManyMapsWithFewFilesOpenAtOnce) {
  if (RunsUnderRunner()) GTEST_SKIP() << "limits are set on the host's build";
  std::vector<std::string> maps;
  for (int i = 0; i < 40; ++i) {
    maps.push_back("m" + std::to_string(i) + ".map");
    Put(maps.back(), "{\n\"kestrove\" \"\"\n}\n");
  }
  maps.push_back("warn.map");
  Put(maps.back(), "{\n;x\n\"kestrove\" \"\"\n}\n");
  const Outcome outcome =
      RunProgram(CheckerPath(), dir_, maps, StdoutTo::kCapture, 120, RunSetting{"ulimit -n 16", "", ""});
  EXPECT_FALSE(outcome.signalled);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, "warn.map:2: warning: " + outcome.out.substr(21));
  EXPECT_EQ(PlacesOf(outcome.out, "warn.map"), (std::vector<std::string>{"2 comment-as-text"}));
  EXPECT_EQ(outcome.status, 1);
}

// Started with standard input closed, the checker reads no file of its own
// (the temporary file of a stream's bytes, say) as the map "-": standard
// input stays unusable, as a closed one is.
TEST_F(CheckTest, StandardInputClosedAtTheStart) {
  if (RunsUnderRunner()) GTEST_SKIP() << "descriptors are closed on the host's build";
  RunSetting closed;
  closed.wrapper = "sh -c 'exec \"$0\" \"$@\" <&-'";
  const Outcome outcome = RunProgram(CheckerPath(), dir_, {"-"}, StdoutTo::kCapture, 120, closed);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err.compare(0, 18, "kestrovecheck: -: "), 0) << outcome.err;
}

TEST_F(CheckTest, CommandLine) {
  const Outcome help = Check({"--help", "no.map"});
  EXPECT_EQ(help.out.compare(0, 21, "usage: kestrovecheck "), 0) << help.out;
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(Check({"-h"}).out, help.out);
  const Outcome version = Check({"--version"});
  EXPECT_EQ(version.out, "kestrovecheck 1.0\n");
  EXPECT_EQ(version.status, 0);
  for (const std::vector<std::string>& wrong : {std::vector<std::string>{"--bogus", "m.map"},
                                                std::vector<std::string>{"-x"}, std::vector<std::string>{}}) {
    const Outcome outcome = Check(wrong);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("kestrovecheck: "), std::string::npos);
    EXPECT_NE(outcome.err.find("'kestrovecheck --help'"), std::string::npos) << outcome.err;
  }
  // After "--", "-h" is a map's name.
  const Outcome named = Check({"--", "-h"});
  EXPECT_EQ(named.status, 2);
  EXPECT_EQ(named.err.compare(0, 19, "kestrovecheck: -h: "), 0) << named.err;
  // Options may stand after the maps.
  Put("m.map", "{\n\"kestrove\" \"\"\n}\n");
  EXPECT_EQ(PlacesOf(Check({"m.map", "--records"}).out, "m.map"), (std::vector<std::string>{"note 2"}));
}

// Standard output that cannot be written is a failure, like a map that
// cannot be read: status 2, and said on standard error.
TEST_F(CheckTest, StandardOutputThatCannotBeWritten) {
  if (!ToolSeesHostFiles() || !std::filesystem::exists("/dev/full")) GTEST_SKIP() << "needs the host's /dev/full";
  Put("m.map", "{\n\"Kestrove\" \"\"\n}\n");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"m.map"}, std::vector<std::string>{"--help"}}) {
    const Outcome outcome = RunProgram(CheckerPath(), dir_, args, StdoutTo::kFullDevice);
    EXPECT_EQ(outcome.status, 2) << args[0];
    EXPECT_EQ(outcome.err, "kestrovecheck: unable to write standard output\n") << args[0];
  }
}

// A real map marked as a mapper would: a "kestrove" "" line after the
// classname line of 3 entities in 10 (those whose number times 3 ends in
// 0, 1 or 2: the first, the fifth, the eighth...), with the line's own end.
std::string MarkedAsAMapperWould(const std::string& map) {
  std::string marked;
  int entity = 0;
  std::size_t at = 0;
  while (at < map.size()) {
    std::size_t end = map.find('\n', at);
    const bool feed = end != std::string::npos;
    if (!feed) end = map.size();
    const std::string line = map.substr(at, end - at);
    marked += line;
    if (feed) marked += '\n';
    at = end + 1;
    const std::size_t text = line.find_first_not_of(" \t");
    if (feed && text != std::string::npos && line.compare(text, 11, "\"classname\"") == 0) {
      if (entity * 3 % 10 < 3) marked += std::string("\"kestrove\" \"\"") + (line.back() == '\r' ? "\r\n" : "\n");
      ++entity;
    }
  }
  return marked;
}

std::vector<std::string> Numbered(const std::string& lines, const std::string& tag) {
  std::vector<std::string> places;
  std::istringstream numbers(lines);
  for (std::string number; numbers >> number;) places.push_back(number + " " + tag);
  return places;
}

// The places worked out from the definitions, line by line, for a few real
// maps, marked: QuArK's comments and indented braces; a map whose braces
// are all indented, so that its marked worldspawn has no brush; a map whose
// plane lines mostly start with fractional points.
TEST_F(CheckTest, RealMapsMarkedAsAMapperWould) {
  const std::filesystem::path folder = CorpusFolder();
  if (!std::filesystem::exists(folder / "tb-h2-quark.map")) {
    KESTROVETOOL_WITHOUT_CORPUS(folder, "no real maps in " << folder.string());
  }
  std::vector<std::string> johnc = Numbered("5 12 13 20 21 28 29 36 37 44 45 52", "indented-brace");
  johnc.insert(johnc.begin(), "note 4");
  // Of its 236 plane lines, these 230 start with a fractional x or y.
  std::vector<std::string> faces = Numbered(
      "19 20 21 22 23 24 28 29 30 31 32 33 37 38 39 40 41 42 46 47 48 49 50 51 55 56 57 58 59 60 64 65 66 "
      "67 68 69 73 74 75 76 77 78 82 83 84 85 86 87 88 89 93 94 95 96 97 98 99 100 104 105 106 107 108 109 "
      "113 114 115 116 117 118 122 123 124 125 126 127 131 132 133 134 135 136 140 141 142 143 144 145 149 "
      "150 151 152 153 154 158 159 160 161 162 163 167 168 169 170 171 172 176 177 178 179 180 181 185 186 "
      "187 188 189 190 194 195 196 197 198 199 203 204 205 206 207 208 212 213 214 215 216 217 221 222 223 "
      "224 225 226 230 231 232 233 234 235 239 240 241 242 243 244 248 249 250 251 252 253 257 258 259 260 "
      "261 262 266 267 268 269 270 271 275 276 277 278 279 280 284 285 286 287 288 289 290 291 295 296 297 "
      "298 299 300 301 302 306 307 308 309 310 311 315 316 317 318 319 320 324 325 326 327 328 329 333 334 "
      "335 336 337 338 342 343 344 345 346 347 351 352 353 354 355 356 ",
      "brush-point");
  faces.insert(faces.begin(), "note 6");
  struct Case {
    const char* map;
    std::vector<std::string> places;  // with --unmarked
    std::string note;  // one note, in full
    std::size_t outside = 0;  // how many of the first places are outside every block, not shown by default
  };
  const Case cases[] = {
      {"tb-h2-quark.map",
       {"1 comment-as-text", "1 top-level-text", "2 comment-as-text", "2 top-level-text", "3 comment-as-text",
        "3 top-level-text", "5 comment-as-text", "5 top-level-text", "6 comment-as-text", "6 top-level-text",
        "note 9", "11 comment-as-text", "12 comment-as-text", "13 indented-brace", "20 indented-brace"},
       // The classname line as it stands, its indent too; no brush, so no bounds.
       ":9: note: record:  \"classname\" \"worldspawn\" [record]\n", 10},
      {"q1-johnc99.map", johnc, ":4: note: record:  \"classname\"     \"worldspawn\" [record]\n"},
      {"ericw-q2-missing-faces.map", faces,
       ":6: note: record: \"classname\" \"worldspawn\"; mins -384 -160 0, maxs 96 256 16 [record]\n"},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.map);
    Put(one.map, MarkedAsAMapperWould(ReadFileBytes(folder / one.map)));
    const Outcome outcome = Check({"--all", "--records", "--unmarked", one.map});
    EXPECT_EQ(PlacesOf(outcome.out, one.map), one.places);
    EXPECT_NE(outcome.out.find(one.map + one.note), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.status, 1);
    const Outcome shown = Check({"--all", "--records", one.map});
    EXPECT_EQ(PlacesOf(shown.out, one.map),
              std::vector<std::string>(one.places.begin() + static_cast<std::ptrdiff_t>(one.outside), one.places.end()));
    EXPECT_NE(Run({one.map}).out.find(Summary(1)), std::string::npos);
  }
  // Without --all: the first ten, then how many more.
  std::vector<std::string> first = Numbered("19 20 21 22 23 24 28 29 30 31", "brush-point");
  first.push_back("more 220 brush-point");
  EXPECT_EQ(PlacesOf(Check({"ericw-q2-missing-faces.map"}).out, "ericw-q2-missing-faces.map"), first);
}

// The files in `folder` (none when there is no such folder), those whose
// names end in `extension` when one is given.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder, const std::string& extension = "") {
  std::vector<std::filesystem::path> files;
  if (!std::filesystem::is_directory(folder)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file() && (extension.empty() || entry.path().extension() == extension)) {
      files.push_back(entry.path());
    }
  }
  return files;
}

// Every place, note and error that the checker gives with --all --records,
// by default and with --unmarked, is one that the definitions give, and
// none is missing: the places worked out from them on the reference
// reading and walk (support/reference_check); each note says what the
// reference's record holds.
class DefinedPlacesTest : public CheckTest {
 protected:
  void ExpectDefinedPlaces(const std::filesystem::path& map, const std::string& bytes) {
    SCOPED_TRACE(map.string());
    Put("m.map", bytes);
    const RefConversion reference = RefConvert(bytes);
    for (const bool unmarked : {false, true}) {
      SCOPED_TRACE(unmarked ? "--unmarked" : "by default");
      const Outcome outcome =
          Check(unmarked ? std::vector<std::string>{"--all", "--records", "--unmarked", "m.map"}
                         : std::vector<std::string>{"--all", "--records", "m.map"});
      std::vector<std::string> places = PlacesOf(outcome.out, "m.map");
      SortPlaces(places);
      EXPECT_EQ(places, RefCheckPlaces(bytes, reference, unmarked ? RefShown::kUnmarked : RefShown::kDefault));
      std::vector<std::string> notes = NotesOf(outcome.out, "m.map");
      SortPlaces(notes);
      EXPECT_EQ(notes, RefCheckNotes(reference));
    }
  }
};

// The project's own maps and fuzz seeds, as they are.
TEST_F(DefinedPlacesTest, OwnMapsAndSeeds) {
  std::vector<std::filesystem::path> maps = FilesIn(KESTROVETOOL_FIXTURES);
  const std::vector<std::filesystem::path> seeds = FilesIn(KESTROVETOOL_SEEDS);
  ASSERT_FALSE(maps.empty());
  ASSERT_FALSE(seeds.empty());
  maps.insert(maps.end(), seeds.begin(), seeds.end());
  for (const std::filesystem::path& map : maps) ExpectDefinedPlaces(map, ReadFileBytes(map));
}

// Every real map, marked as a mapper would.
TEST_F(DefinedPlacesTest, RealMapsEachMarked) {
  const std::filesystem::path folder = CorpusFolder();
  const std::vector<std::filesystem::path> maps = FilesIn(folder, ".map");
  if (maps.empty()) KESTROVETOOL_WITHOUT_CORPUS(folder, "no real maps in " << folder.string());
  for (const std::filesystem::path& map : maps) ExpectDefinedPlaces(map, MarkedAsAMapperWould(ReadFileBytes(map)));
}

// Every real map as it is, with no marker: nothing to say by default.
TEST_F(CheckTest, RealMapsUnmarkedSayNothing) {
  const std::filesystem::path folder = CorpusFolder();
  const std::vector<std::filesystem::path> maps = FilesIn(folder, ".map");
  if (maps.empty()) KESTROVETOOL_WITHOUT_CORPUS(folder, "no real maps in " << folder.string());
  for (const std::filesystem::path& map : maps) {
    SCOPED_TRACE(map.filename().string());
    const std::string bytes = ReadFileBytes(map);
    ASSERT_EQ(bytes.find("kestrove"), std::string::npos);
    Put("m.map", bytes);
    const Outcome outcome = Check({"--all", "m.map"});
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.status, 0);
  }
}

// Every real map, marked: as many notes as the tool counts records, and
// the same for the map read from standard input.
TEST_F(CheckTest, RealMapsAsManyNotesAsRecords) {
  const std::filesystem::path folder = CorpusFolder();
  const std::vector<std::filesystem::path> maps = FilesIn(folder, ".map");
  if (maps.empty()) KESTROVETOOL_WITHOUT_CORPUS(folder, "no real maps in " << folder.string());
  for (const std::filesystem::path& map : maps) {
    SCOPED_TRACE(map.filename().string());
    Put("m.map", MarkedAsAMapperWould(ReadFileBytes(map)));
    const Outcome tool = Run({"m.map", "out.kst"});
    const std::size_t count_at = tool.out.rfind("Kestrove : ");
    ASSERT_NE(count_at, std::string::npos) << tool.out;
    const int count = std::atoi(tool.out.c_str() + count_at + 11);
    for (const std::string& name : {std::string("m.map"), std::string("-")}) {
      const Outcome check = Check({"--records", name}, name == "-" ? "cat m.map" : "");
      int notes = 0;
      for (std::size_t at = check.out.find(": note: "); at != std::string::npos; at = check.out.find(": note: ", at + 1)) {
        ++notes;
      }
      EXPECT_EQ(notes, count) << name;
      EXPECT_LE(check.status, 1) << check.err;
      EXPECT_EQ(check.err, "");
    }
  }
}

}  // namespace
