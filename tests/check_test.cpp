// kestrovecheck end to end, as a mapper or a build script runs it: each kind
// of place in a small map, at the line the definitions give, worked out by
// hand; the error case, the statuses, several maps, standard input, and the
// notes of --records against the tool's own count.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/tool_test.h"

namespace {

// The checker: the one built beside the tests, unless KESTROVECHECK_EXE
// names another (the Windows build, under KESTROVETOOL_RUNNER).
std::string CheckerPath() {
  const char* chosen = std::getenv("KESTROVECHECK_EXE");
  return chosen != nullptr && *chosen != '\0' ? chosen : KESTROVECHECK_BUILT_EXE;
}

// "LINE TAG" for each line of the checker's output, in order: "more N TAG"
// for a count line, "note LINE" for a record's note.
std::vector<std::string> Places(const std::string& out, const std::string& name) {
  std::vector<std::string> places;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    at = end + 1;
    if (line.compare(0, name.size() + 1, name + ":") != 0) {
      places.push_back("unexpected: " + line);
      continue;
    }
    const std::string rest = line.substr(name.size() + 1);
    const std::size_t tag = rest.rfind(" [");
    const std::string tag_name = tag == std::string::npos ? "?" : rest.substr(tag + 2, rest.size() - tag - 3);
    if (rest.compare(0, 10, " warning: ") == 0) {
      places.push_back("more " + rest.substr(10, rest.find(' ', 10) - 10) + " " + tag_name);
    } else if (rest.find(": note: ") != std::string::npos) {
      places.push_back("note " + rest.substr(0, rest.find(':')));
    } else {
      places.push_back(rest.substr(0, rest.find(':')) + " " + tag_name);
    }
  }
  return places;
}

class CheckTest : public ToolTest {
 protected:
  Outcome Check(const std::vector<std::string>& args, const std::string& input = "") {
    RunSetting setting;
    setting.input = input;
    return RunProgram(CheckerPath(), dir_, args, StdoutTo::kCapture, 120, setting);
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
      {"the marker in another letter case", "{\n\"Kestrove\" \"\"\n \"KESTROVE\"\n\"x\" \"Kestrove\"\n}\n",
       {"2 marker-case", "3 marker-case"}},
      {"the map ends inside blocks", "{\n\"a\" \"b\"\n}\n{\n\"a\" \"b\"\n{\n( 1 2 3 )\n", {"4 unclosed-block"}},
      {"text outside every block", "\"a\" \"b\"\n \t\r\n{\n}\n\x0b\n", {"1 top-level-text"}},
      {"bytes after 0x1A", "{\n}\n\x1a\n{\n", {"3 after-eof-byte"}},
      {"0x1A at the very end", "{\n}\n\x1a", {}},
      {std::string("a NUL byte").c_str(), std::string("{\n\"a\" \"b\0c\"\n}\n", 14), {"2 nul-byte"}},
      // Lines end at line feeds only.
      {"a lone CR", "{\n\"a\"\r\"b\" \"c\"\r\n\"t\" \"kestrove1\"\n}\n", {"3 marker-in-text"}},
  };
  return cases;
}

TEST_F(CheckTest, EveryKindAtItsLine) {
  for (const KindCase& one : KindCases()) {
    SCOPED_TRACE(one.what);
    Put("m.map", one.map);
    const Outcome outcome = Check({"--all", "m.map"});
    EXPECT_EQ(Places(outcome.out, "m.map"), one.places);
    EXPECT_EQ(outcome.status, one.places.empty() ? 0 : 1);
    EXPECT_EQ(outcome.err, "");
  }
}

TEST_F(CheckTest, AWarningLineAsEditorsReadIt) {
  Put("m.map", "{\n\"Kestrove\" \"\"\n}\n");
  const Outcome outcome = Check({"m.map"});
  // LF line ends, on every platform: what editors and grep read.
  EXPECT_EQ(outcome.out,
            "m.map:2: warning: the marker is \"kestrove\" in lower case: this line marks nothing [marker-case]\n");
  EXPECT_EQ(outcome.status, 1);
}

TEST_F(CheckTest, ByteOrderMarkAndTheErrorItLeadsTo) {
  // The failing "}" and everything after it give nothing; the walk does not
  // run, so the brush before it gives nothing either.
  Put("m.map",
      "\xEF\xBB\xBF{\n\"classname\" \"x\"\n{\n( a )\n}\n}\n\"Kestrove\"\n{\n\x1a"
      "after");
  const Outcome outcome = Check({"--all", "m.map"});
  EXPECT_EQ(Places(outcome.out, "m.map"),
            (std::vector<std::string>{"1 top-level-text", "1 byte-order-mark", "2 top-level-text", "6 error"}));
  EXPECT_NE(outcome.out.find("\nm.map:6: error: closing brace without an open block"), std::string::npos);
  EXPECT_EQ(outcome.status, 2);
}

TEST_F(CheckTest, AWalkBeforeTheErrorSaysNothing) {
  Put("m.map", "{\n\"kestrove\" \"\"\n{\n( a )\n}\n}\n}\n\"Kestrove\"\n\x1ax");
  const Outcome outcome = Check({"--records", "m.map"});
  EXPECT_EQ(Places(outcome.out, "m.map"), (std::vector<std::string>{"7 error"}));
  EXPECT_EQ(outcome.status, 2);
}

TEST_F(CheckTest, TenPlacesOfAKindThenACount) {
  std::string map = "{\n";
  for (int i = 0; i < 13; ++i) map += "\"Kestrove\" \"\"\n";
  map += ";\n}\n";
  Put("m.map", map);
  std::vector<std::string> first_ten;
  for (int line = 2; line < 12; ++line) first_ten.push_back(std::to_string(line) + " marker-case");
  std::vector<std::string> shown = first_ten;
  shown.insert(shown.begin() + 10, "15 comment-as-text");
  shown.push_back("more 3 marker-case");
  EXPECT_EQ(Places(Check({"m.map"}).out, "m.map"), shown);
  std::vector<std::string> all = first_ten;
  for (int line = 12; line < 15; ++line) all.push_back(std::to_string(line) + " marker-case");
  all.push_back("15 comment-as-text");
  EXPECT_EQ(Places(Check({"--all", "m.map"}).out, "m.map"), all);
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
    for (const std::string& place : Places(outcome.out, "m.map")) {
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
}

TEST_F(CheckTest, SeveralMapsAndTheHighestStatus) {
  Put("clean.map", "{\n}\n");
  Put("warn.map", "{\n;x\n}\n");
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
  EXPECT_EQ(Places(outcome.out, "warn.map"),
            (std::vector<std::string>{"2 comment-as-text", "unexpected: bad.map:1: error: " +
                                                                outcome.out.substr(outcome.out.find("error: ") + 7,
                                                                                   outcome.out.size() -
                                                                                       outcome.out.find("error: ") - 8)}));
  EXPECT_EQ(outcome.err.compare(0, 27, "kestrovecheck: missing.map:"), 0) << outcome.err;
  EXPECT_EQ(outcome.err.back(), '\n');
}

TEST_F(CheckTest, StandardInputAsTheMapDash) {
  const Outcome outcome = Check({"-", "--", "-"}, "printf '{\\n;x\\n}\\n'");
  // The second "-" finds standard input at its end: an empty map.
  EXPECT_EQ(outcome.out, std::string("-:2: warning: ") + outcome.out.substr(14, outcome.out.size() - 14));
  EXPECT_EQ(Places(outcome.out, "-"), (std::vector<std::string>{"2 comment-as-text"}));
  EXPECT_EQ(outcome.status, 1);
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
  EXPECT_EQ(Places(Check({"m.map", "--records"}).out, "m.map"), (std::vector<std::string>{"note 2"}));
}

}  // namespace
