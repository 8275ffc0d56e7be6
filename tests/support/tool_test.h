// The end-to-end harness: for the tests that run the built executable as a
// separate process, as a user does (support/process.h), each in a scratch
// folder of its own; and the console texts the tool always prints. Tests
// that run the library inside the test process use support/in_process.h.
#ifndef KESTROVETOOL_TESTS_SUPPORT_TOOL_TEST_H
#define KESTROVETOOL_TESTS_SUPPORT_TOOL_TEST_H

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "support/bytes.h"
#include "support/process.h"

inline const std::string kBanner = Crlf(
    "<!-- KestroveTool Version 1.0 - Quake 2 map entities to Kestrove      -->\n"
    "<!-- Copyright (c) 2026 KestroveTool developers - MIT License         -->\n"
    "\n");

inline const std::string kHelp = Crlf(
    "Extract entities from a Quake2 map file\n"
    "The Kestrove file can be used with VORN or TAZ version 0.3a.\n"
    "Only entities with an \"kestrove\" field are stored, even if this field is empty.\n"
    "\n"
    "usage : KESTROVETOOL map_filename [output_filename]\n\n");

inline std::string Summary(int count) { return Crlf("Kestrove : " + std::to_string(count) + " entities\n"); }

// The Kestrove file around `records` (LF line ends).
inline std::string Wrapped(const std::string& records) {
  return Crlf("<entity_add>\n" + records + "</entity_add>\n");
}

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() /
           ("kestrove-cli-" + std::to_string(random()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::filesystem::path Put(const std::string& name, const std::string& bytes) {
    WriteFileBytes(dir_ / name, bytes);
    return dir_ / name;
  }
  Outcome Run(const std::vector<std::string>& args, StdoutTo stdout_to = StdoutTo::kCapture,
              double timeout_seconds = 120, const RunSetting& setting = {}) {
    return RunTool(dir_, args, stdout_to, timeout_seconds, setting);
  }
  std::string Read(const std::string& name) { return ReadFileBytes(dir_ / name); }

  std::filesystem::path dir_;
};

#endif  // KESTROVETOOL_TESTS_SUPPORT_TOOL_TEST_H
