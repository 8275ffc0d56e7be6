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
  std::size_t opened_by = 0;        // the block whose line opened the record
  std::uint64_t bounds_line = 0;    // the line of the block that started the bounds
  bool folded = false;              // a point went into the bounds since they started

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

  // Step 1, for one text line of block `index`, at physical line `line`.
  void Line(const std::string& text, std::uint64_t line, std::size_t index) {
    if (HoldsMarker(text)) {
      Record("<entity> { ");
      in_entity = true;
      opened_by = index;
      result.record_lines.push_back(line);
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
        folded = true;
      } else {
        Message("Error in brush : \"" + text + "\"\r\n");
        result.walk_places.emplace_back(line, "brush-point");
      }
    }
  }

  // Steps 2 and 3.1 of a block, before its sub-blocks are walked.
  void Enter(const RefBlock& block, std::size_t index) {
    std::vector<std::size_t> order(block.lines.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&block](std::size_t a, std::size_t b) { return RefSortsBefore(block.lines[a], block.lines[b]); });
    for (std::size_t i : order) Line(block.lines[i], block.line_numbers[i], index);
    if (!block.blocks.empty() && in_entity) {
      in_brushes = true;
      std::fill(mins, mins + 3, 32768);
      std::fill(maxs, maxs + 3, -32767);
      bounds_line = block.open_line;
      folded = false;
    }
  }

  // Steps 3.3 and 4 of a block, after its sub-blocks were walked.
  void Leave(const RefBlock& block, std::size_t index) {
    if (!block.blocks.empty() && in_brushes) {
      in_brushes = false;
      Record("\"mins\" \"" + Three(mins) + "\" \"maxs\" \"" + Three(maxs) + "\" ");
      if (!folded) result.walk_places.emplace_back(bounds_line, "no-bounds");
    }
    if (!block.lines.empty() && in_entity && !in_brushes) {
      in_entity = false;
      Record("} </entity>\r\n");
      if (index != opened_by) result.walk_places.emplace_back(block.open_line, "record-closed-early");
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
    walker.Enter(block, index);
    if (block.blocks.empty()) {
      walker.Leave(block, index);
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
      walker.Leave(tree.blocks[done], done);
      continue;
    }
    --top.left;
    visit(tree.blocks[top.block].blocks[top.left]);  // may move `top`: not used after
  }
  walker.Record("</entity_add>\r\n");
  return walker.result;
}
