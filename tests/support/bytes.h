// Byte-string helpers for both test harnesses: the in-process one
// (support/in_process.h) and the end-to-end one (support/tool_test.h).
// Header-only and without state; nothing here knows about maps.
#ifndef KESTROVETOOL_TESTS_SUPPORT_BYTES_H
#define KESTROVETOOL_TESTS_SUPPORT_BYTES_H

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

// Writes every LF of `text` as CR LF, as the tool writes its line ends.
inline std::string Crlf(const std::string& text) {
  std::string result;
  result.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') result += '\r';
    result += c;
  }
  return result;
}

// `unit` `count` times over.
inline std::string Repeat(const std::string& unit, std::size_t count) {
  std::string result;
  result.reserve(unit.size() * count);
  for (std::size_t i = 0; i < count; ++i) result += unit;
  return result;
}

// Compares two byte strings without printing megabytes when they differ:
// the sizes and the first difference, with a little context.
inline ::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  std::size_t from = at < 40 ? 0 : at - 40;
  return ::testing::AssertionFailure()
         << "sizes " << actual.size() << " and " << expected.size() << " (expected); first difference at byte "
         << at << "\n  actual:   " << ::testing::PrintToString(actual.substr(from, 80))
         << "\n  expected: " << ::testing::PrintToString(expected.substr(from, 80));
}

#endif  // KESTROVETOOL_TESTS_SUPPORT_BYTES_H
