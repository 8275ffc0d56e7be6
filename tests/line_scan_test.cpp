// The fast scans must agree with their plain versions on every byte string,
// wherever it starts and ends: 16 and 64-byte steps, tails, and words that
// straddle a step.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "maptree/line_scan.h"

namespace {

// Bytes drawn from the letters the scans look for, so that candidates,
// near misses and whole words are frequent.
std::string Noise(std::mt19937& random, std::size_t size) {
  static const std::string kPieces[] = {"\n",  "\r",       std::string(1, '\0'), "k",     "ke",   "kestrove",
                                        "kestrov", "classname", "class",             "origin", "orig", "c",
                                        "o",   "x",         " ",                 "cl",     "or"};
  std::string bytes;
  while (bytes.size() < size) bytes += kPieces[random() % (sizeof kPieces / sizeof kPieces[0])];
  bytes.resize(size);
  return bytes;
}

TEST(LineScanTest, FastScansAgreeWithThePlainOnes) {
  std::mt19937 random(12345);
  for (int round = 0; round < 400; ++round) {
    const std::string bytes = Noise(random, 1 + random() % 300);
    for (std::size_t from = 0; from < bytes.size() && from < 70; ++from) {
      const char* begin = bytes.data() + from;
      const char* end = bytes.data() + bytes.size();
      SCOPED_TRACE(::testing::PrintToString(bytes.substr(from)));
      ASSERT_EQ(FindLineFeed(begin, end), FindLineFeedPortable(begin, end));
      ASSERT_EQ(FindMarker(begin, end), FindMarkerPortable(begin, end));
      ASSERT_EQ(LineGroup(begin, static_cast<std::size_t>(end - begin)),
                LineGroupPortable(begin, static_cast<std::size_t>(end - begin)));
      const void* nul = std::memchr(begin, '\0', static_cast<std::size_t>(end - begin));
      ASSERT_EQ(FindNul(begin, end), nul != nullptr ? static_cast<const char*>(nul) : end);
      // Every line feed, in order, then the end.
      LineFeeds feeds(begin, end);
      for (const char* expected = FindLineFeedPortable(begin, end);; expected = FindLineFeedPortable(expected + 1, end)) {
        ASSERT_EQ(feeds.Next(), expected);
        if (expected == end) break;
      }
    }
  }
}

TEST(LineScanTest, GroupsFollowTheFirstWordInRankOrder) {
  const struct {
    const char* text;
    int group;
  } cases[] = {
      {"\"kestrove\" \"\"", 0},
      {"\"origin\" \"0 0 0\" \"classname\" \"kestrove\"", 0},
      {"\"origin\" \"classname\"", 1},
      {"\"target\" \"origin_1\"", 2},
      {"\"KESTROVE\" \"Classname\" \"ORIGIN\"", 3},
      {"kestrov", 3},
      {"classnam", 3},
      {"origi", 3},
      {"", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(LineGroup(c.text, std::strlen(c.text)), c.group);
    EXPECT_EQ(LineGroupPortable(c.text, std::strlen(c.text)), c.group);
  }
}

}  // namespace
