// The run as the command line drives it, in process: what it leaves behind
// in the program-wide state once it is over, however it ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "driver/platform.h"
#include "driver/run.h"
#include "driver/temp_scratch.h"
#include "rules/entity_writer.h"
#include "support/bytes.h"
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

// A run leaves the output file with exactly the Kestrove file, or, stopped
// by the reader, empty; standard output and standard error say which.
TEST_F(DriverRunTest, TheOutputFileHoldsTheKestroveFileOrNothing) {
  const std::string out_name = (dir_ / "out.kst").string();
  const struct {
    const char* name;
    std::string map;
    int status;
    std::string file;
    std::string out;  // after the banner
    std::string err;  // after the map's name
  } cases[] = {
      {"converted", "{\n\"kestrove\" \"\"\n}\n", 0,
       "<entity_add>\r\n<entity> { } </entity>\r\n</entity_add>\r\n", "Kestrove : 1 entities\r\n", ""},
      {"stopped by a closing brace too many", "{\n\"kestrove\" \"\"\n}\n}\n", 1, "", "",
       ":4: closing brace without an open block\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string map_name = Put("map.map", c.map);
    const char* argv[] = {"kestrovetool", map_name.c_str(), out_name.c_str()};
    OutStream out;
    OutStream err;
    EXPECT_EQ(::Run(3, argv, out, err, MakeTempScratch), c.status);
    std::ifstream written(out_name, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>()), c.file);
    EXPECT_EQ(out.Contents(), Crlf(kBanner) + c.out);
    EXPECT_EQ(err.Contents(), c.err.empty() ? "" : map_name + c.err);
  }
}

}  // namespace
