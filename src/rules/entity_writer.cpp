#include "rules/entity_writer.h"

#include <algorithm>
#include <limits>

#include "maptree/block_loader.h"

OutStream* g_output = &StandardOutput();
OutStream* g_console = &StandardOutput();
std::int32_t g_entityCount = 0;
bool g_inEntity = false;
bool g_inBrushes = false;
std::int32_t g_mins[3] = {0, 0, 0};
std::int32_t g_maxs[3] = {0, 0, 0};

namespace {

// Space, or one of tab, line feed, vertical tab, form feed and carriage
// return, which stand together from 9 to 13.
bool IsSpace(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t'; }
bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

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
    size += FormatInt(value[axis], text + size);
  }
  put("\" ");
  g_output->Write(text, size);
}

void VisitText(const MapNode* line) {
  const char* text = line->text;
  if (TextGroup(line) == 0) {
    *g_output << "<entity> { ";
    g_inEntity = true;
    // Saturates rather than overflow; no real map comes near it.
    if (g_entityCount < std::numeric_limits<std::int32_t>::max()) ++g_entityCount;
  } else if (g_inEntity && !g_inBrushes) {
    g_output->WriteText(text);
    *g_output << " ";
  } else if (g_inEntity) {
    std::int32_t point[3];
    if (ScanPoint(text, point) == 3) {
      for (int axis = 0; axis < 3; ++axis) {
        g_mins[axis] = std::min(g_mins[axis], point[axis]);
        g_maxs[axis] = std::max(g_maxs[axis], point[axis]);
      }
    } else {
      *g_console << "Error in brush : \"";
      g_console->WriteText(text);
      *g_console << "\"\n";
    }
  }
}

// What a block does on the way in: its own text and its lines, then, if it
// has brushes inside an open record, the start of their bounds.
void EnterNode(MapNode* node) {
  if (node->text != nullptr) VisitText(node);
  for (MapNode* line = node->lines; line != nullptr; line = line->next) {
    if (line->text != nullptr) VisitText(line);
  }
  if (node->blocks != nullptr && g_inEntity) {
    g_inBrushes = true;
    std::fill(g_mins, g_mins + 3, 32768);
    std::fill(g_maxs, g_maxs + 3, -32767);
  }
}

// What a node does once its sub-blocks have been walked.
void LeaveNode(const MapNode* node) {
  if (node->blocks != nullptr && g_inBrushes) {
    g_inBrushes = false;
    WriteBounds("mins", g_mins);
    WriteBounds("maxs", g_maxs);
  }
  if (node->lines != nullptr && g_inEntity && !g_inBrushes) {
    g_inEntity = false;
    *g_output << "} </entity>\n";
  }
}

// The root of a map read block by block: its own lines, then its top-level
// blocks, last first, each read again only when it could write something,
// then the root's end. The same steps as the walk of the whole tree.
void WriteBlockByBlock(MapNode* root, BlockLoader& loader) {
  EnterNode(root);
  for (std::size_t i = loader.Count(); i-- > 0;) {
    // With no record open, a block without the marker writes nothing and
    // changes nothing: it is passed over unread.
    if (!g_inEntity && !loader.MayHoldMarker(i)) continue;
    loader.Load(i)->WriteEntities();
    loader.Release(i);
  }
  LeaveNode(root);
}

}  // namespace

void MapNode::SetOutput(OutStream* stream) { g_output = stream; }

void MapNode::WriteEntities() {
  if (this == g_root && g_blockLoader != nullptr) {
    WriteBlockByBlock(this, *g_blockLoader);
    return;
  }
  WalkTree(this, EnterNode, LeaveNode);
}

int ScanPoint(const char* text, std::int32_t point[3]) {
  if (*text != '(') return 0;
  ++text;
  for (int axis = 0; axis < 3; ++axis) {
    while (IsSpace(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') {
      negative = *text == '-';
      ++text;
    }
    if (!IsDigit(*text)) return axis;
    // Past 2^31 the value is pinned: it saturates either way. Ten digits
    // cannot pass it, so only longer numbers are checked as they grow.
    constexpr std::int64_t kLimit = std::int64_t{1} << 31;
    std::int64_t value = 0;
    int digits = 0;
    for (; IsDigit(*text) && digits < 10; ++text, ++digits) value = value * 10 + (*text - '0');
    for (; IsDigit(*text); ++text) {
      if (value <= kLimit) value = value * 10 + (*text - '0');
    }
    if (negative) value = -value;
    value = std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max());
    point[axis] = static_cast<std::int32_t>(value);
  }
  return 3;
}

void ResetWriter(OutStream& console) {
  g_output = &console;
  g_console = &console;
  g_entityCount = 0;
  g_inEntity = false;
  g_inBrushes = false;
  std::fill(g_mins, g_mins + 3, 0);
  std::fill(g_maxs, g_maxs + 3, 0);
}
