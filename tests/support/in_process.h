// The in-process harness: for the tests that link the library and run its
// reader and writer inside the test process, each from a fresh program-wide
// state. Tests that run the built executable use support/tool_test.h.
#ifndef KESTROVETOOL_TESTS_SUPPORT_IN_PROCESS_H
#define KESTROVETOOL_TESTS_SUPPORT_IN_PROCESS_H

#include <gtest/gtest.h>

#include <string>

#include "maptree/map_node.h"
#include "maptree/map_reader.h"
#include "support/whole_map.h"
#include "rules/entity_writer.h"
#include "rules/out_stream.h"

// Starts every test from a fresh program-wide state, with the writer's
// streams in memory.
class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMapTree();
    ResetWriter(console_);
  }
  void TearDown() override {
    ResetMapTree();
    ResetWriter();
  }

  // Reads `map` into a fresh tree; the text stays owned by the fixture.
  MapNode* Read(const std::string& map) {
    text_ = map;
    ReadMapText(text_.data(), text_.size());
    return g_root;
  }

  OutStream console_;
  std::string text_;
};

// A block as {lines in list order, then its sub-blocks}, each line quoted.
inline std::string Dump(const MapNode* block) {
  std::string result = "{";
  for (const MapNode* line = block->lines; line != nullptr; line = line->next) {
    result += "'";
    result += line->text;
    result += "'";
  }
  for (const MapNode* sub = block->blocks; sub != nullptr; sub = sub->next) result += Dump(sub);
  return result + "}";
}

#endif  // KESTROVETOOL_TESTS_SUPPORT_IN_PROCESS_H
