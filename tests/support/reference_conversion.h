// A second conversion of map bytes into a Kestrove file, for the tests: the
// tree, the line order and the record walk written out plainly on top of the
// reading of support/reference_map.h, slow and sharing nothing with the tool.
#ifndef KESTROVETOOL_TESTS_SUPPORT_REFERENCE_CONVERSION_H
#define KESTROVETOOL_TESTS_SUPPORT_REFERENCE_CONVERSION_H

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What one run of the tool writes for a map, banner, help and summary aside.
// Every line end is CR LF.
struct RefConversion {
  std::string kestrove;           // the output file when one is named: wrapper lines and records; empty when failed
  std::string console;            // standard output besides, in that case: the brush messages, in walk order
  std::string together;           // standard output when no output file is named: wrappers, records and messages interleaved
  std::int32_t count = 0;         // marker lines met by the walk, saturating; 0 when failed
  bool failed = false;            // a "}" with no open block
  std::uint64_t failed_line = 0;  // its line, counting line feeds from 1
  // Where the walk does what surprises a mapper, as (line, tag): a brush
  // line without a readable point ("brush-point"); bounds written with no
  // point folded in since the block at that line started them, 1 for the
  // top level ("no-bounds"); a record closed by the block at that line, not
  // by the one whose line opened it ("record-closed-early"); a key line
  // written into a record that begins, after spaces and tabs, with a quote
  // and holds "//" after an even number of quotes ("trailing-comment"). In
  // walk order.
  std::vector<std::pair<std::uint64_t, std::string>> walk_places;
  // The top-level block each of walk_places stands in: 0 for the top level,
  // else the block's number among the top-level blocks in file order, from 1.
  std::vector<std::size_t> walk_tops;
  std::vector<std::uint64_t> record_lines;  // the line of each marker line the walk meets, in walk order
  // For each of record_lines, what a note of it says: "record", then ":"
  // and the first line holding "classname" written into the record after
  // its marker, and "; mins X Y Z, maxs X Y Z" for the first bounds written
  // after it, before the record closes.
  std::vector<std::string> record_notes;
};

RefConversion RefConvert(std::string_view map_bytes);

#endif  // KESTROVETOOL_TESTS_SUPPORT_REFERENCE_CONVERSION_H
