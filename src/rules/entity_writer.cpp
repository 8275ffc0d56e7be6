#include "rules/entity_writer.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>

#include "maptree/line_text.h"

OutStream* g_output = &StandardOutput();
OutStream* g_console = &StandardOutput();
std::int32_t g_entityCount = 0;
bool g_inEntity = false;
bool g_inBrushes = false;
std::int32_t g_mins[3] = {0, 0, 0};
std::int32_t g_maxs[3] = {0, 0, 0};
ReadingObserver* g_observer = nullptr;
FoldedLines* g_foldedLines = nullptr;

namespace {

// Writes "\"key\" \"x y z\" " in one piece.
void WriteBounds(const char* key, const std::int32_t value[3]) {
  char text[16 + 3 * kIntDigits];
  std::size_t size = 0;
  auto put = [&](const char* part) {
    for (; *part != '\0'; ++part) text[size++] = *part;
  };
  put("\"");
  put(key);
  put("\" \"");
  for (int axis = 0; axis < 3; ++axis) {
    if (axis != 0) put(" ");
    size = static_cast<std::size_t>(std::to_chars(text + size, text + sizeof text, value[axis]).ptr - text);
  }
  put("\" ");
  g_output->WriteRaw(text, size);
}

// A brush line at `line` of an open record's bounds, `text`, gave no point.
void ReportBadPoint(std::string_view text, std::uint64_t line) {
  if (g_observer != nullptr) g_observer->BadPoint(line);
  *g_console << "Error in brush : \"";
  g_console->WriteRaw(text.data(), text.size());
  *g_console << "\"\n";
}

// What a node does on the way in: its own text and its lines, then those of
// the brushes it stands for, then, if it has sub-blocks (`has_blocks`)
// inside an open record, the start of their bounds.
void EnterNode(const MapNode* node, bool has_blocks) {
  if (node->text != nullptr) WalkText(node->rank, node->text, node->offset, node->offset);
  for (const MapNode* line = node->lines; line != nullptr; line = line->next) {
    if (line->text != nullptr) WalkText(line->rank, line->text, line->offset, node->offset);
  }
  // Folded brushes are met only inside a record's bounds, or with no record
  // open, where they write nothing.
  if (node->folded != 0 && g_inEntity && g_inBrushes) g_foldedLines->LastFirst(node->folded, ReportBadPoint);
  if (has_blocks) WalkSubBlocks(node->offset);
}

}  // namespace

void WalkText(int rank, std::string_view text, std::uint64_t line, std::uint64_t block) {
  if (rank == 0) {
    g_output->WriteRaw("<entity> { ", 11);
    g_inEntity = true;
    // Saturates rather than overflow; no real map comes near it.
    if (g_entityCount < std::numeric_limits<std::int32_t>::max()) ++g_entityCount;
    if (g_observer != nullptr) g_observer->RecordOpened(line, block);
  } else if (g_inEntity && !g_inBrushes) {
    g_output->WriteRaw(text.data(), text.size());
    g_output->WriteRaw(" ", 1);
    if (rank == 1 && g_observer != nullptr) g_observer->RecordClassname(text);
    if (g_observer != nullptr) g_observer->RecordLine(text, line);
  } else if (g_inEntity) {
    std::int32_t point[3];
    if (ScanPoint(text, point) == 3) {
      WalkPoints(point, point);
    } else {
      ReportBadPoint(text, line);
    }
  }
}

void WalkSubBlocks(std::uint64_t block) {
  if (!g_inEntity) return;
  g_inBrushes = true;
  std::fill(g_mins, g_mins + 3, 32768);
  std::fill(g_maxs, g_maxs + 3, -32767);
  if (g_observer != nullptr) g_observer->BoundsStarted(block);
}

void WalkPoints(const std::int32_t least[3], const std::int32_t greatest[3]) {
  for (int axis = 0; axis < 3; ++axis) {
    g_mins[axis] = std::min(g_mins[axis], least[axis]);
    g_maxs[axis] = std::max(g_maxs[axis], greatest[axis]);
  }
}

void WalkBlockEnd(bool has_lines, bool has_blocks, std::uint64_t block) {
  if (has_blocks && g_inBrushes) {
    g_inBrushes = false;
    WriteBounds("mins", g_mins);
    WriteBounds("maxs", g_maxs);
    if (g_observer != nullptr) g_observer->BoundsWritten(g_mins, g_maxs);
  }
  if (has_lines && g_inEntity && !g_inBrushes) {
    g_inEntity = false;
    *g_output << "} </entity>\n";
    if (g_observer != nullptr) g_observer->RecordClosed(block);
  }
}

void MapNode::SetOutput(OutStream* stream) { g_output = stream; }

void MapNode::WriteEntities() {
  WalkTree(
      this, [](const MapNode* node) { EnterNode(node, node->blocks != nullptr); },
      [](const MapNode* node) { WalkBlockEnd(node->lines != nullptr, node->blocks != nullptr, node->offset); });
}

void ResetWriter(OutStream& console) {
  g_output = &console;
  g_console = &console;
  g_entityCount = 0;
  g_inEntity = false;
  g_inBrushes = false;
  g_observer = nullptr;
  std::fill(g_mins, g_mins + 3, 0);
  std::fill(g_maxs, g_maxs + 3, 0);
}
