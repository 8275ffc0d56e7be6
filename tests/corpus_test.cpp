// Real maps with marker lines added, end to end on the built tool. What the
// tool must write comes from the second conversion of the tests
// (support/reference_conversion.h), and is worked out here once more entity
// by entity from the record rules, so that the two readings of the rules
// check each other as well; neither uses the tool's code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/bytes.h"
#include "support/corpus.h"
#include "support/reference_conversion.h"
#include "support/reference_map.h"
#include "support/tool_test.h"

namespace fs = std::filesystem;

namespace {

// The three ways a map marks an entity: an empty value, a value, and the
// word inside another key's value.
const char* const kMarkers[] = {"\"kestrove\" \"\"", "\"kestrove\" \"a value\"", "\"target\" \"t_kestrove_1\""};

// What the tool writes for one map.
struct Expected {
  std::string file;      // the records, as the Kestrove file holds them
  std::string console;   // the records as on standard output, brush messages inside
  std::string messages;  // the brush messages alone
  int count = 0;
};

// Entities whose record this test works out: every brush either holds plane
// lines only, or (the brushDef form) lines and blocks of plane lines.
bool CheckableEntity(const RefTree& tree, const RefBlock& entity) {
  for (std::size_t brush : entity.blocks) {
    const RefBlock& b = tree.blocks[brush];
    if (!b.blocks.empty() && b.lines.empty()) return false;
    for (std::size_t inner : b.blocks) {
      if (!tree.blocks[inner].blocks.empty()) return false;
    }
  }
  return true;
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end(), RefSortsBefore);
  return lines;
}

class Bounds {
 public:
  void Restart() {
    std::fill(mins_, mins_ + 3, 32768);
    std::fill(maxs_, maxs_ + 3, -32767);
  }
  // Folds the first point of a plane line in, or reports the line.
  void Fold(const std::string& line, std::string& messages) {
    std::int32_t point[3];
    if (RefScanPoint(line, point) != 3) {
      messages += "Error in brush : \"" + line + "\"\n";
      return;
    }
    for (int axis = 0; axis < 3; ++axis) {
      mins_[axis] = std::min(mins_[axis], point[axis]);
      maxs_[axis] = std::max(maxs_[axis], point[axis]);
    }
  }
  std::string Text() const {
    auto three = [](const std::int32_t* v) {
      return std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]);
    };
    return "\"mins\" \"" + three(mins_) + "\" \"maxs\" \"" + three(maxs_) + "\" ";
  }

 private:
  std::int32_t mins_[3] = {};
  std::int32_t maxs_[3] = {};
};

// The record of a marked entity: its other lines in sorted order, each and a
// space; then, with brushes, the bounds of their first points. The brushes
// are met last first. A brush that holds blocks (brushDef) starts the bounds
// again after its own lines, and since it has lines it closes the record:
// the brushes before it in the file are then outside any record.
void AddRecord(const RefTree& tree, const RefBlock& entity, Expected& expected) {
  std::string text = "<entity> { ";
  for (const std::string& line : Sorted(entity.lines)) {
    if (!HoldsMarker(line)) text += line + " ";
  }
  std::string messages;
  std::string bounds;
  if (!entity.blocks.empty()) {
    Bounds box;
    box.Restart();
    for (auto brush = entity.blocks.rbegin(); brush != entity.blocks.rend(); ++brush) {
      const RefBlock& b = tree.blocks[*brush];
      for (const std::string& line : Sorted(b.lines)) box.Fold(line, messages);
      if (b.blocks.empty()) continue;
      box.Restart();
      for (auto inner = b.blocks.rbegin(); inner != b.blocks.rend(); ++inner) {
        for (const std::string& line : Sorted(tree.blocks[*inner].lines)) box.Fold(line, messages);
      }
      break;
    }
    bounds = box.Text();
  }
  expected.file += text + bounds + "} </entity>\n";
  expected.console += text + messages + bounds + "} </entity>\n";
  expected.messages += messages;
  ++expected.count;
}

Expected Work(const RefTree& tree) {
  Expected expected;
  const RefBlock& top = tree.blocks[0];
  for (auto entity = top.blocks.rbegin(); entity != top.blocks.rend(); ++entity) {
    const RefBlock& e = tree.blocks[*entity];
    if (std::any_of(e.lines.begin(), e.lines.end(), [](const std::string& l) { return HoldsMarker(l); })) {
      AddRecord(tree, e, expected);
    }
  }
  return expected;
}

bool AnyMarker(const RefTree& tree) {
  for (const RefBlock& block : tree.blocks) {
    for (const std::string& line : block.lines) {
      if (HoldsMarker(line)) return true;
    }
  }
  return false;
}

// A copy of `map` with a marker line in three entities of every four, in
// turn after the opening line and before the closing one.
std::string Marked(const std::string& map, const RefTree& tree, int& marked) {
  const std::string eol = map.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::vector<std::pair<std::size_t, std::string>> insertions;
  const std::vector<std::size_t>& entities = tree.blocks[0].blocks;
  for (std::size_t i = 0; i < entities.size(); ++i) {
    const RefBlock& entity = tree.blocks[entities[i]];
    if (i % 4 == 3 || !CheckableEntity(tree, entity)) continue;
    const std::string line = kMarkers[marked % 3] + eol;
    bool before_close = marked % 2 == 1 && entity.close_line != std::string::npos;
    std::size_t at = before_close ? entity.close_line : entity.after_open;
    // An opening line that ends the file without a line end takes no line after it.
    if (!before_close && (at == 0 || map[at - 1] != '\n')) continue;
    insertions.emplace_back(at, line);
    ++marked;
  }
  std::sort(insertions.begin(), insertions.end());
  std::string result;
  std::size_t from = 0;
  for (const auto& [at, line] : insertions) {
    result.append(map, from, at - from);
    result += line;
    from = at;
  }
  result.append(map, from, std::string::npos);
  return result;
}

using CorpusTest = ToolTest;

TEST_F(CorpusTest, RealMapsWithMarkersAdded) {
  const fs::path corpus = CorpusFolder();
  if (!fs::is_directory(corpus)) {
    KESTROVETOOL_WITHOUT_CORPUS(corpus, "no real maps at " << corpus.string()
                                                           << " (the corpus sits beside the project, when at all)");
  }
  std::vector<fs::path> maps;
  for (const fs::directory_entry& entry : fs::directory_iterator(corpus)) {
    if (entry.is_regular_file() && entry.path().extension() == ".map") maps.push_back(entry.path());
  }
  std::sort(maps.begin(), maps.end());
  ASSERT_FALSE(maps.empty()) << "no .map file in " << corpus.string();
  int records = 0;
  for (const fs::path& path : maps) {
    SCOPED_TRACE(path.filename().string());
    const std::string original = ReadFileBytes(path);
    const RefTree plain = RefRead(original);
    ASSERT_FALSE(plain.failed);
    if (AnyMarker(plain)) {
      ADD_FAILURE() << "already holds the marker word; this test cannot say which entities it marked";
      continue;
    }
    int marked = 0;
    const std::string map = Marked(original, plain, marked);
    const RefTree tree = RefRead(map);
    ASSERT_FALSE(tree.failed);
    const Expected expected = Work(tree);
    ASSERT_EQ(expected.count, marked) << "a marker line did not land in its entity";
    const RefConversion reference = RefConvert(map);
    ASSERT_FALSE(reference.failed);
    ASSERT_EQ(reference.count, marked);
    EXPECT_TRUE(SameBytes(reference.kestrove, Wrapped(expected.file)));
    EXPECT_TRUE(SameBytes(reference.console, Crlf(expected.messages)));
    EXPECT_TRUE(SameBytes(reference.together, Wrapped(expected.console)));
    records += reference.count;

    Put("marked.map", map);
    Outcome into_file = Run({"marked.map", "out.kst"});
    EXPECT_EQ(into_file.status, 0);
    EXPECT_EQ(into_file.err, "");
    EXPECT_TRUE(SameBytes(into_file.out, kBanner + reference.console + Summary(reference.count)));
    EXPECT_TRUE(SameBytes(Read("out.kst"), reference.kestrove));

    Outcome to_console = Run({"marked.map"});
    EXPECT_EQ(to_console.status, 0);
    EXPECT_TRUE(SameBytes(to_console.out, kBanner + reference.together + Summary(reference.count)));
  }
  std::printf("[ corpus   ] %zu maps, %d records checked\n", maps.size(), records);
}

}  // namespace
