#include "support/reference_conversion.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "support/reference_map.h"

namespace {

// A key line's comment after its value: "//" with an even number of quotes
// before it, in a line that begins with a quote after spaces and tabs.
bool TrailingComment(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos || text[first] != '"') return false;
  for (std::size_t at = text.find("//"); at != std::string::npos; at = text.find("//", at + 1)) {
    if (std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '"') % 2 == 0) return true;
  }
  return false;
}

struct Walker {
  explicit Walker(std::vector<std::size_t> tops) : top_of(std::move(tops)) {}

  RefConversion result;
  std::vector<std::size_t> top_of;  // per block of the tree, the top-level block it stands in
  struct Note {
    std::string classname;
    bool has_classname = false;
    std::string bounds;  // empty without bounds
  };
  std::vector<Note> notes;          // in walk order
  std::vector<std::size_t> open_notes;  // those of the open record
  bool in_entity = false;
  bool in_brushes = false;
  std::int32_t mins[3] = {0, 0, 0};
  std::int32_t maxs[3] = {0, 0, 0};
  std::size_t opened_by = 0;        // the block whose line opened the record
  std::uint64_t bounds_line = 0;    // the line of the block that started the bounds
  std::size_t bounds_block = 0;     // that block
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

  void Place(std::uint64_t line, const char* tag, std::size_t block) {
    result.walk_places.emplace_back(line, tag);
    result.walk_tops.push_back(top_of[block]);
  }

  // Step 1, for one text line of block `index`, at physical line `line`.
  void Line(const std::string& text, std::uint64_t line, std::size_t index) {
    if (HoldsMarker(text)) {
      Record("<entity> { ");
      in_entity = true;
      opened_by = index;
      result.record_lines.push_back(line);
      open_notes.push_back(notes.size());
      notes.emplace_back();
      if (result.count < std::numeric_limits<std::int32_t>::max()) ++result.count;
    } else if (in_entity && !in_brushes) {
      Record(text + " ");
      if (TrailingComment(text)) Place(line, "trailing-comment", index);
      if (text.find("classname") != std::string::npos) {
        for (std::size_t note : open_notes) {
          if (notes[note].has_classname) continue;
          notes[note].has_classname = true;
          notes[note].classname = text;
        }
      }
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
        Place(line, "brush-point", index);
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
      bounds_block = index;
      folded = false;
    }
  }

  // Steps 3.3 and 4 of a block, after its sub-blocks were walked.
  void Leave(const RefBlock& block, std::size_t index) {
    if (!block.blocks.empty() && in_brushes) {
      in_brushes = false;
      Record("\"mins\" \"" + Three(mins) + "\" \"maxs\" \"" + Three(maxs) + "\" ");
      if (!folded) Place(bounds_line, "no-bounds", bounds_block);
      for (std::size_t note : open_notes) {
        if (notes[note].bounds.empty()) notes[note].bounds = "mins " + Three(mins) + ", maxs " + Three(maxs);
      }
    }
    if (!block.lines.empty() && in_entity && !in_brushes) {
      in_entity = false;
      Record("} </entity>\r\n");
      if (index != opened_by) Place(block.open_line, "record-closed-early", index);
      open_notes.clear();
    }
  }

  // What the note of each record says, once the walk is over.
  void SayNotes() {
    for (const Note& note : notes) {
      std::string said = "record";
      if (note.has_classname) said += ": " + note.classname;
      if (!note.bounds.empty()) said += (note.has_classname ? "; " : ": ") + note.bounds;
      result.record_notes.push_back(said);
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
  // Blocks come after the block they stand in: each takes its top-level
  // block from there, the top level's own being numbered in file order.
  std::vector<std::size_t> tops(tree.blocks.size(), 0);
  for (std::size_t index = 0; index < tree.blocks.size(); ++index) {
    const std::vector<std::size_t>& inside = tree.blocks[index].blocks;
    for (std::size_t k = 0; k < inside.size(); ++k) tops[inside[k]] = index == 0 ? k + 1 : tops[index];
  }
  Walker walker(std::move(tops));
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
  walker.SayNotes();
  return walker.result;
}
