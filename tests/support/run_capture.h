// One conversion run inside the test process, from a fresh program-wide
// state, with what it wrote captured: for the tests and the fuzz target,
// which each judge the outcome their own way.
#ifndef KESTROVETOOL_TESTS_SUPPORT_RUN_CAPTURE_H
#define KESTROVETOOL_TESTS_SUPPORT_RUN_CAPTURE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// What one conversion wrote, and how it ended.
struct Captured {
  std::string records;  // empty when the records shared the console's stream
  std::string console;
  std::int32_t count = 0;  // g_entityCount once it ended
  bool read = true;        // the conversion's answer: the map was read to its end
  bool failed = false;     // the reader raised its failure
  // The failure's line, counted from the map's bytes; 0 when it has no place.
  std::uint64_t failed_line = 0;
  bool scratch_lost = false;  // the room outside memory failed
  bool left_open = false;  // a record was still open when the conversion returned
};

bool operator==(const Captured& a, const Captured& b);

// Runs `convert` on a copy of exactly the bytes of `map`, made for the run
// alone (so that a read past them is caught), with fresh program-wide
// state: the records go to a stream of their own when `records_apart`,
// else to the console's. `convert` answers whether the map could be read
// to its end. The program-wide state is fresh again afterwards, the writer
// back on standard output.
Captured RunAndCapture(std::string_view map, bool records_apart,
                       const std::function<bool(const char* bytes, std::size_t size)>& convert);

#endif  // KESTROVETOOL_TESTS_SUPPORT_RUN_CAPTURE_H
