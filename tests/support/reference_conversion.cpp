#include "support/reference_conversion.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

#include "support/reference_map.h"

namespace {

struct Walker {
  RefConversion result;
  bool in_entity = false;
  bool in_brushes = false;
  std::int32_t mins[3] = {0, 0, 0};
  std::int32_t maxs[3] = {0, 0, 0};

  // A record piece: to the output file, and to standard output when the
  // records go there.
  void Record(const std::string& text) {
    result.kestrove += text;
    result.together += text;
  }
  // A brush message: always straight to standard output.
  void Message(const std::string& text) {
    result.console += text;
    result.together += text;
  }

  // Step 1, for one text line.
  void Line(const std::string& text) {
    if (HoldsMarker(text)) {
      Record("<entity> { ");
      in_entity = true;
      if (result.count < std::numeric_limits<std::int32_t>::max()) ++result.count;
    } else if (in_entity && !in_brushes) {
      Record(text + " ");
    } else if (in_entity && in_brushes) {
      std::int32_t point[3];
      if (RefScanPoint(text, point) == 3) {
        for (int axis = 0; axis < 3; ++axis) {
          mins[axis] = std::min(mins[axis], point[axis]);
          maxs[axis] = std::max(maxs[axis], point[axis]);
        }
      } else {
        Message("Error in brush : \"" + text + "\"\r\n");
      }
    }
  }

  // Steps 2 and 3.1 of a block, before its sub-blocks are walked.
  void Enter(const RefBlock& block) {
    std::vector<std::string> lines = block.lines;
    std::sort(lines.begin(), lines.end(), RefSortsBefore);
    for (const std::string& line : lines) Line(line);
    if (!block.blocks.empty() && in_entity) {
      in_brushes = true;
      std::fill(mins, mins + 3, 32768);
      std::fill(maxs, maxs + 3, -32767);
    }
  }

  // Steps 3.3 and 4 of a block, after its sub-blocks were walked.
  void Leave(const RefBlock& block) {
    if (!block.blocks.empty() && in_brushes) {
      in_brushes = false;
      Record("\"mins\" \"" + Three(mins) + "\" \"maxs\" \"" + Three(maxs) + "\" ");
    }
    if (!block.lines.empty() && in_entity && !in_brushes) {
      in_entity = false;
      Record("} </entity>\r\n");
    }
  }

  static std::string Three(const std::int32_t* v) {
    return std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]);
  }
};

}  // namespace

RefConversion RefConvert(std::string_view map_bytes) {
  const RefTree tree = RefRead(map_bytes);
  if (tree.failed) {
    RefConversion failed;
    failed.failed = true;
    failed.failed_line = tree.failed_line;
    return failed;
  }
  Walker walker;
  walker.Record("<entity_add>\r\n");
  // The blocks whose sub-blocks are being walked, each with how many of
  // them are still to come: the walk takes the last opened first.
  struct Open {
    std::size_t block;
    std::size_t left;
  };
  std::vector<Open> open;
  auto visit = [&](std::size_t index) {
    const RefBlock& block = tree.blocks[index];
    walker.Enter(block);
    if (block.blocks.empty()) {
      walker.Leave(block);
    } else {
      open.push_back({index, block.blocks.size()});
    }
  };
  visit(0);
  while (!open.empty()) {
    Open& top = open.back();
    if (top.left == 0) {
      const std::size_t done = top.block;
      open.pop_back();
      walker.Leave(tree.blocks[done]);
      continue;
    }
    --top.left;
    visit(tree.blocks[top.block].blocks[top.left]);  // may move `top`: not used after
  }
  walker.Record("</entity_add>\r\n");
  return walker.result;
}
