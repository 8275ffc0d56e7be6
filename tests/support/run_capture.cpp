/*
 * Runs a conversion callback on a copy of the map and gathers its output, count and way of ending
 * into one Captured that tests can compare. The tree and writer state is shared by the whole
 * program, so it is reset before the run and again once the results are taken.
 */
#include "support/run_capture.h"

#include <cstring>
#include <memory>

#include "maptree/map_node.h"
#include "maptree/map_source.h"
#include "maptree/scratch.h"
#include "rules/entity_writer.h"
#include "rules/out_stream.h"

bool operator==(const Captured& a, const Captured& b) {
  return a.records == b.records && a.console == b.console && a.count == b.count && a.read == b.read &&
         a.failed == b.failed && a.failed_line == b.failed_line && a.scratch_lost == b.scratch_lost &&
         a.left_open == b.left_open;
}

Captured RunAndCapture(std::string_view map, bool records_apart,
                       const std::function<bool(const char* bytes, std::size_t size)>& convert) {
  ResetMapTree();
  OutStream console;
  OutStream records;
  ResetWriter(console);
  if (records_apart) MapNode::SetOutput(&records);
  Captured result;
  const std::size_t size = map.size();
  const std::unique_ptr<char[]> copy(new char[size == 0 ? 1 : size]);
  // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
  if (size != 0) std::memcpy(copy.get(), map.data(), size);
  try {
    result.read = convert(copy.get(), size);
    // Reached only when convert returns; after a caught exception left_open keeps its initial
    // value.
    result.left_open = g_inEntity || g_inBrushes;
  } catch (const ReaderFailure& failure) {
    result.failed = true;
    MemorySource bytes(copy.get(), size);
    result.failed_line = failure.offset == kNoOffset ? 0 : LinesOf(bytes, {failure.offset}).front();
  } catch (const ScratchLost&) {
    result.scratch_lost = true;
  }
  // Taken before the resets below, and after a caught failure too, so partial output is kept.
  result.records = records.Contents();
  result.console = console.Contents();
  result.count = g_entityCount;
  ResetMapTree();
  ResetWriter();
  return result;
}
