// The runs of both programs as the command line drives them, in process:
// what they leave behind in the program-wide state once they are over,
// however they end, and what they say when the room outside memory that
// they are handed fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "check/check_run.h"
#include "driver/platform.h"
#include "driver/run.h"
#include "driver/temp_scratch.h"
#include "rules/entity_writer.h"
#include "support/big_maps.h"
#include "support/bytes.h"
#include "support/in_process.h"
#include "support/planned_scratch.h"

namespace fs = std::filesystem;

namespace {

// How a run ended: its status and what it wrote on standard output and
// standard error.
struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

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

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // `kestrovetool MAP OUT`, its scratch from `make_scratch`.
  static Ran Tool(const std::string& map, const std::string& out_name, ScratchMaker make_scratch) {
    const char* argv[] = {"kestrovetool", map.c_str(), out_name.c_str()};
    OutStream out;
    OutStream err;
    Ran ran;
    ran.status = ::Run(3, argv, out, err, make_scratch);
    ran.out = out.Contents();
    ran.err = err.Contents();
    return ran;
  }

  // `kestrovecheck MAP` with `input` as standard input, its scratch from
  // `make_scratch`.
  static Ran Check(const std::string& map, std::FILE* input, ScratchMaker make_scratch) {
    const char* argv[] = {"kestrovecheck", map.c_str()};
    OutStream out;
    OutStream err;
    Ran ran;
    ran.status = RunCheck(2, argv, out, err, input, make_scratch);
    ran.out = out.Contents();
    ran.err = err.Contents();
    return ran;
  }

  fs::path dir_;
};

// A func_wall of 100,000 brushes, all of whose first points are ( 1 2 3 ),
// marked by its last line: past the MiB kept of a block, which must then
// be read again.
std::string LateMarker() {
  return "{\n\"classname\" \"func_wall\"\n" + Repeat("{\n( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) t 0 0 0 1 1\n}\n", 100000) +
         "\"kestrove\" \"\"\n}\n";
}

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
    const Ran ran = Tool(map_name, out_name, MakeTempScratch);
    EXPECT_EQ(ran.status, c.status);
    EXPECT_EQ(Read(out_name), c.file);
    EXPECT_EQ(ran.out, Crlf(kBanner) + c.out);
    EXPECT_EQ(ran.err, c.err.empty() ? "" : map_name + c.err);
  }
}

// Records beyond the 16 MiB held in memory wait in the room outside memory
// that the run is handed, until the map is read. When they cannot be kept
// there, or read back while the Kestrove file is written, what was written
// of it is taken back: the output is emptied, not left to be read as a
// whole one, and the run says why. Without that room, the records stay in
// memory.
TEST_F(DriverRunTest, RecordsThatCannotBeReadBackLeaveTheOutputEmpty) {
  const std::string value(1000, 'v');
  // 24,000 records of a KiB each: more than the 16 MiB held in memory.
  const std::string many = Put("many.map", Repeat("{\n\"kestrove\" \"\"\n\"k\" \"" + value + "\"\n}\n", 24000));
  // Two records of 9 MiB: the second, which would take the memory past
  // 16 MiB, goes to the room outside it.
  const BigMap big = TwoNineMibRecords();
  const std::string two = Put("two.map", big.map);
  const struct {
    const char* what;
    std::string map;
    ScratchPlan plan;
    bool fails;
    bool read_back;  // bytes were read back from the room
  } cases[] = {
      // Megabytes of records are written before a read fails: more than
      // the output holds back.
      {"records read back in part", many, ReadsFailPast(std::uint64_t{4} << 20), true, true},
      {"the record that would pass the limit", two, ReadsFailPast(0), true, false},
      {"no byte can be kept there", two, WritesFailPast(0), true, false},
      {"kept there and read back", two, ScratchPlan{}, false, true},
      {"no room outside memory", two, NoScratch(), false, false},
  };
  const std::string out_name = (dir_ / "big.kst").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Put("big.kst", "an older file");
    PlanScratch(c.plan);
    const Ran ran = Tool(c.map, out_name, MakePlannedScratch);
    const ScratchTally tally = ScratchTallied();
    EXPECT_GT(tally.asked, 0);
    EXPECT_EQ(tally.read > 0, c.read_back);
    if (c.fails) {
      EXPECT_GT(tally.failed_reads + tally.failed_writes, 0);
      EXPECT_EQ(ran.status, 1);
      EXPECT_EQ(ran.out, Crlf(kBanner));
      EXPECT_EQ(ran.err, c.map + ": unable to keep the records in a temporary file\r\n");
      EXPECT_EQ(Read(out_name), "");
    } else {
      EXPECT_EQ(tally.failed_reads + tally.failed_writes, 0);
      EXPECT_EQ(ran.status, 0);
      EXPECT_EQ(ran.out, Crlf(kBanner) + "Kestrove : 2 entities\r\n");
      EXPECT_EQ(ran.err, "");
      EXPECT_TRUE(SameBytes(Read(out_name), Crlf("<entity_add>\n" + big.records + "</entity_add>\n")));
    }
  }
}

#ifndef _WIN32
// A map read from a pipe that `cat` writes into; what a run leaves unread
// goes with it.
class Piped {
 public:
  explicit Piped(const std::string& path) : file_(popen(("cat '" + path + "'").c_str(), "r")) {}
  ~Piped() {
    if (file_ != nullptr) pclose(file_);
  }
  Piped(const Piped&) = delete;
  Piped& operator=(const Piped&) = delete;

  std::FILE* File() const { return file_; }
  // A name that opens the pipe, as the tool opens its map by name.
  std::string Name() const { return "/dev/fd/" + std::to_string(fileno(file_)); }

 private:
  std::FILE* file_;
};

// A pipe's bytes go to the room outside memory that the run is handed as
// they arrive, so that a block longer than what is kept can be read again
// from there; without that room they stay in memory. When that room cannot
// take them or give them back, the run says so: not that the map could not
// be read. In late.map the marker is the block's last line, past what is
// kept, so the block must be read again; in brace.map a "}" too many after
// 2 MiB of unmarked entities stops the run, whose line cannot be counted
// without the bytes before it.
TEST_F(DriverRunTest, APipeAndTheRoomItsBytesGoTo) {
  const std::string late = Put("late.map", LateMarker());
  const std::string brace = Put("brace.map", Repeat("{\n\"classname\" \"info_null\"\n}\n", 80000) + "}\n");
  // A MiB can be kept, as in a nearly full folder.
  const ScratchPlan full = WritesFailPast(std::uint64_t{1} << 20);
  const std::string kept = ": unable to keep the map in a temporary file\r\n";
  const struct {
    const char* what;
    std::string map;
    ScratchPlan plan;
    bool read_back;   // bytes were read back from the room
    std::string err;  // after the pipe's name; empty: the map is converted
  } cases[] = {
      {"kept there and read back", late, ScratchPlan{}, true, ""},
      {"no room outside memory", late, NoScratch(), false, ""},
      {"its reads failed", late, ReadsFailPast(0), false, kept},
      {"written past what the room takes", late, full, false, kept},
      {"a malformed map, the line counted from the room", brace, ScratchPlan{}, true,
       ":240001: closing brace without an open block\r\n"},
      {"a malformed map, its bytes lost", brace, full, false, ": closing brace without an open block\r\n"},
  };
  const std::string out_name = (dir_ / "out.kst").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Put("out.kst", "an older file");
    PlanScratch(c.plan);
    const Piped pipe(c.map);
    ASSERT_NE(pipe.File(), nullptr);
    const Ran ran = Tool(pipe.Name(), out_name, MakePlannedScratch);
    const ScratchTally tally = ScratchTallied();
    EXPECT_GT(tally.asked, 0);
    EXPECT_EQ(tally.read > 0, c.read_back);
    if (c.err.empty()) {
      EXPECT_EQ(ran.status, 0);
      EXPECT_EQ(ran.out, Crlf(kBanner) + "Kestrove : 1 entities\r\n");
      EXPECT_EQ(ran.err, "");
      EXPECT_EQ(Read(out_name),
                Crlf("<entity_add>\n<entity> { \"classname\" \"func_wall\" \"mins\" \"1 2 3\" \"maxs\" \"1 2 3\" } "
                     "</entity>\n</entity_add>\n"));
    } else {
      EXPECT_EQ(ran.status, 1);
      EXPECT_EQ(ran.out, Crlf(kBanner));
      EXPECT_EQ(ran.err, pipe.Name() + c.err);
      EXPECT_EQ(Read(out_name), "");
    }
  }
}
#endif

// The checker's run: an entity with more lines than are sorted in memory
// (8 MiB of them) has sorted runs of them in the room outside memory that
// the run is handed; when they cannot be read back, the check ends there,
// and says so as a reading's error at the map's start. A map read from a
// pipe ("-", standard input) goes there too; when its bytes cannot be read
// back, the map is not checked.
TEST_F(DriverRunTest, TheCheckersRoomOutsideMemory) {
  const std::string value(1000, 'v');
  std::string entity = "{\n\"kestrove\" \"\"\n";
  for (int i = 0; i < 9000; ++i) entity += "\"k" + std::to_string(i) + "\" \"" + value + "\"\n";
  const std::string big = Put("big.map", entity + "}\n");
  const std::string late = Put("late.map", LateMarker());
  const struct {
    const char* what;
    std::string map;
    bool piped;  // read as "-" from a pipe that `cat` writes `map` into
    ScratchPlan plan;
    bool read_back;  // bytes were read back from the room
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"lines kept there and read back", big, false, ScratchPlan{}, true, 0, "", ""},
      {"no room outside memory", big, false, NoScratch(), false, 0, "", ""},
      {"lines that cannot be read back", big, false, ReadsFailPast(0), false, 2,
       big + ":1: error: unable to keep the records in a temporary file [error]\n", ""},
      {"a pipe kept there and read back", late, true, ScratchPlan{}, true, 0, "", ""},
      {"a pipe without room outside memory", late, true, NoScratch(), false, 0, "", ""},
      {"a pipe that cannot be read back", late, true, ReadsFailPast(0), false, 2, "",
       "kestrovecheck: -: unable to keep its bytes in a temporary file to read them again\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PlanScratch(c.plan);
    Ran ran;
    if (!c.piped) {
      ran = Check(c.map, nullptr, MakePlannedScratch);
    } else {
#ifdef _WIN32
      continue;  // pipes are tried where `cat` writes them
#else
      const Piped pipe(c.map);
      ASSERT_NE(pipe.File(), nullptr);
      ran = Check("-", pipe.File(), MakePlannedScratch);
#endif
    }
    const ScratchTally tally = ScratchTallied();
    EXPECT_GT(tally.asked, 0);
    EXPECT_EQ(tally.read > 0, c.read_back);
    EXPECT_EQ(ran.status, c.status);
    EXPECT_EQ(ran.out, c.out);
    EXPECT_EQ(ran.err, c.err);
  }
}

}  // namespace
