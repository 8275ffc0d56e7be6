#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/bytes.h"
#include "support/in_process.h"

namespace {

using MapReaderTest = TreeTest;

struct ShapeCase {
  const char* name;
  std::string map;
  std::string tree;  // Dump() of the root before sorting
};

TEST_F(MapReaderTest, BuildsTheTreeLineByLine) {
  const std::vector<ShapeCase> cases = {
      {"one entity", "{\n\"classname\" \"worldspawn\"\n}\n", "{{'\"classname\" \"worldspawn\"'}}"},
      {"siblings last first", "{\n\"a\" \"1\"\n}\n{\n\"b\" \"2\"\n}\n", "{{'\"b\" \"2\"'}{'\"a\" \"1\"'}}"},
      {"lines last first", "{\na\nb\n}\n", "{{'b''a'}}"},
      {"brush inside entity", "{\nk\n{\n( 0 0 0 )\n}\n}\n", "{{'k'{'( 0 0 0 )'}}}"},
      {"indented brace is text", "{\n {\n\t}\n}\n", "{{'\t}'' {'}}"},
      {"rest of a brace line is lost", "{ x\n} y\n{\n}z\n", "{{}{}}"},
      {"slash lines dropped", "// c\n/x\n{\na/b // c\n}\n", "{{'a/b // c'}}"},
      {"empty line kept", "{\n\n}\n", "{{''}}"},
      {"white space kept", "{\n  a \t\n}\n", "{{'  a \t'}}"},
      {"last line without line feed", "{\nabc", "{{'abc'}}"},
      {"missing closing brace", "{\na\n{\nb\n", "{{'a'{'b'}}}"},
      {"NUL ends the text", std::string("{\nab\0cd\n}\n", 10), "{{'ab'}}"},
      {"NUL first is an empty line", std::string("{\n\0{\n}\n", 7), "{{''}}"},
      {"text outside braces", "top\n{\n}\n", "{'top'{}}"},
      {"CR LF reads as LF", "{\r\nab\r\n}\r\n", "{{'ab'}}"},
      {"lone CR is a character", "{\r\na\rb\r\n\r}\r\n", "{{'\r}''a\rb'}}"},
      {"only the CR before LF goes", "a\r\r\nb\r", "{'b\r''a\r'}"},
      {"0x1A ends the input", "{\na\nb\x1a\nc\n}\n", "{{'b''a'}}"},
      {"0x1A first: nothing read", "\x1a{\n", "{}"},
      {"1022 characters and LF: one piece", Repeat("x", 1022) + "\n", "{'" + Repeat("x", 1022) + "'}"},
      {"1023 characters and LF: an empty second piece", Repeat("x", 1023) + "\n",
       "{'''" + Repeat("x", 1023) + "'}"},
      {"1023 characters without LF: one piece", Repeat("x", 1023), "{'" + Repeat("x", 1023) + "'}"},
      {"CR LF counted as one character", Repeat("x", 1022) + "\r\n", "{'" + Repeat("x", 1022) + "'}"},
      {"three pieces", Repeat("x", 2046) + "abc\n", "{'abc''" + Repeat("x", 1023) + "''" + Repeat("x", 1023) + "'}"},
      {"a piece that opens a block", Repeat("a", 1023) + "{b\nc\n}\n", "{'" + Repeat("a", 1023) + "'{'c'}}"},
      {"a piece that is dropped", "{\n" + Repeat("a", 1023) + "/b\n}\n", "{{'" + Repeat("a", 1023) + "'}}"},
      {"NUL in a long line's first piece", std::string("ab\0", 3) + Repeat("c", 1030) + "\n",
       "{'" + Repeat("c", 10) + "''ab'}"},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetMapTree();
    MapNode* root = Read(c.map);
    EXPECT_EQ(Dump(root), c.tree);
  }
}

// Every piece of a reading, as its offset and its text.
std::vector<std::pair<std::uint64_t, std::string>> PiecesOf(MapReader& reader) {
  std::vector<std::pair<std::uint64_t, std::string>> pieces;
  MapPiece piece;
  while (reader.Next(&piece)) pieces.emplace_back(piece.offset, std::string(piece.data, piece.size));
  return pieces;
}

// Lines of every length up to 140, with a CR before some line feeds and
// lone CRs beside others, a long line among them and a 0x1A at the end: the
// pieces stand where the rules put them, read in place and however the
// bytes arrive.
TEST(MapReaderPieces, LinesOfEveryLengthInPlaceAndInChunks) {
  std::string map;
  std::vector<std::pair<std::uint64_t, std::string>> expected;
  const auto line = [&](const std::string& text, const char* end) {
    expected.emplace_back(map.size(), text);
    map += text + end;
  };
  for (std::size_t length = 0; length <= 140; ++length) {
    std::string text;
    // A lone CR, never the last character: that one would go with the LF.
    for (std::size_t i = 0; i < length; ++i) {
      text += i % 7 == 3 && i + 1 < length ? '\r' : static_cast<char>('a' + i % 26);
    }
    line(text, length % 3 == 0 ? "\r\n" : "\n");
    if (length == 70) {
      // 3000 characters: pieces of 1023, 1023 and 954.
      expected.emplace_back(map.size(), Repeat("y", 1023));
      expected.emplace_back(map.size() + 1023, Repeat("y", 1023));
      expected.emplace_back(map.size() + 2046, Repeat("y", 954));
      map += Repeat("y", 3000) + "\n";
    }
  }
  for (std::size_t i = 0; i < 70; ++i) line("", "\n");
  line("last", "");
  const std::uint64_t end = map.size();
  map += "\x1a\nafter\n";

  {
    SCOPED_TRACE("in place");
    MapReader reader(map.data(), map.size(), 0);
    EXPECT_EQ(PiecesOf(reader), expected);
    EXPECT_EQ(reader.End(), end);
    EXPECT_TRUE(reader.MetEndByte());
    EXPECT_TRUE(reader.ReadPastEndByte());
  }
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{15}, std::size_t{64}, std::size_t{65},
                                  std::size_t{1025}, std::size_t{4096}, MapReader::kChunk}) {
    SCOPED_TRACE(chunk);
    MemorySource source(map.data(), map.size());
    MapReader reader(source, 0, chunk);
    EXPECT_EQ(PiecesOf(reader), expected);
    EXPECT_EQ(reader.End(), end);
    EXPECT_TRUE(reader.MetEndByte());
  }
}

TEST_F(MapReaderTest, ClosingReturnsToTheEnclosingBlock) {
  MapNode* root = Read("{\n{\n{\n}\n");
  EXPECT_EQ(g_current, root->blocks->blocks);
  ResetMapTree();
  root = Read("{\n{\n}\n}\n");
  EXPECT_EQ(g_current, root);
}

TEST_F(MapReaderTest, AClosingBraceWithoutAnOpenBlockFails) {
  struct ErrorCase {
    std::string map;
    std::uint64_t line;
  };
  const std::vector<ErrorCase> cases = {
      {"}\n", 1},
      {"{\n}\n}\n", 3},
      {"{\r\n\"a\" \"b\"\r\n}\r\n}  extra\r\n{\r\n", 4},
      {"{\n" + Repeat("x", 2046) + "}\n}\n", 3},  // line 2's third piece closes the entity
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.map.substr(0, 20));
    ResetMapTree();
    try {
      Read(c.map);
      ADD_FAILURE() << "no failure raised";
    } catch (const ReaderFailure& failure) {
      EXPECT_STREQ(failure.why, "closing brace without an open block");
      MemorySource bytes(c.map.data(), c.map.size());
      EXPECT_EQ(LinesOf(bytes, {failure.offset}).front(), c.line);
    }
  }
}

TEST_F(MapReaderTest, AddLineKeepsItsOwnCopy) {
  MapNode* root = new MapNode;
  std::string source = "abcdef";
  root->AddLine(source.data(), 3);
  source = "zzzzzz";
  ASSERT_NE(root->lines, nullptr);
  EXPECT_STREQ(root->lines->text, "abc");
  EXPECT_EQ(root->lines->next, nullptr);
}

TEST_F(MapReaderTest, DeepNestingNeedsNoDeepStack) {
  const std::size_t depth = 200000;
  std::string map;
  for (std::size_t i = 0; i < depth; ++i) map += "{\n";
  map += "x\n";
  for (std::size_t i = 0; i < depth; ++i) map += "}\n";
  MapNode* root = Read(map);
  EXPECT_EQ(g_current, root);
  std::size_t levels = 0;
  const MapNode* block = root;
  while (block->blocks != nullptr) {
    block = block->blocks;
    ++levels;
  }
  EXPECT_EQ(levels, depth);
  EXPECT_STREQ(block->lines->text, "x");
  root->SortLines();
}

}  // namespace
