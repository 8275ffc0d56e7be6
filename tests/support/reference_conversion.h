// A second conversion of map bytes into a Kestrove file, for the tests: the
// tree, the line order and the record walk written out plainly on top of the
// reading of support/reference_map.h, slow and sharing nothing with the tool.
#ifndef KESTROVETOOL_TESTS_SUPPORT_REFERENCE_CONVERSION_H
#define KESTROVETOOL_TESTS_SUPPORT_REFERENCE_CONVERSION_H

#include <cstdint>
#include <string>
#include <string_view>

// What one run of the tool writes for a map, banner, help and summary aside.
// Every line end is CR LF.
struct RefConversion {
  std::string kestrove;           // the output file when one is named: wrapper lines and records; empty when failed
  std::string console;            // standard output besides, in that case: the brush messages, in walk order
  std::string together;           // standard output when no output file is named: wrappers, records and messages interleaved
  std::int32_t count = 0;         // marker lines met by the walk, saturating; 0 when failed
  bool failed = false;            // a "}" with no open block
  std::uint64_t failed_line = 0;  // its line, counting line feeds from 1
};

RefConversion RefConvert(std::string_view map_bytes);

#endif  // KESTROVETOOL_TESTS_SUPPORT_REFERENCE_CONVERSION_H
