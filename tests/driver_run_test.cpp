// The run as the command line drives it, in process: what it leaves behind
// in the program-wide state once it is over, however it ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "driver/platform.h"
#include "driver/run.h"
#include "rules/entity_writer.h"
#include "support/in_process.h"

namespace fs = std::filesystem;

namespace {

class DriverRunTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    dir_ = fs::temp_directory_path() / ("kestrove-run-" + std::to_string(std::random_device()()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    TreeTest::TearDown();
  }

  std::string Put(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  fs::path dir_;
  OutStream out_;
  OutStream err_;
};

// Records that went to an output file leave g_output on the console the
// run was given, not on the file's stream, which is gone with the run.
TEST_F(DriverRunTest, TheRecordsGoBackToTheConsoleWhenTheFileIsClosed) {
  const std::string out_name = (dir_ / "out.kst").string();
  const struct {
    const char* name;
    std::string map;
    bool throws;
  } cases[] = {
      {"converted", "{\n\"kestrove\" \"\"\n}\n", false},
      {"stopped by a closing brace too many", "{\n\"kestrove\" \"\"\n}\n}\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string map_name = Put("map.map", c.map);
    const char* argv[] = {"kestrovetool", map_name.c_str(), out_name.c_str()};
    bool thrown = false;
    try {
      EXPECT_EQ(::Run(3, argv, out_, err_), 0);
    } catch (const char*) {
      thrown = true;
    }
    EXPECT_EQ(thrown, c.throws);
    EXPECT_EQ(g_output, &out_);
    EXPECT_EQ(fs::file_size(out_name), c.throws ? 0u : std::string("<entity_add>\r\n<entity> { } </entity>\r\n</entity_add>\r\n").size());
  }
}

}  // namespace
