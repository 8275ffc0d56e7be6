// End-to-end tests: the built executable on small maps, comparing standard
// output, standard error, the written file and the exit status byte for byte.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "support/big_maps.h"
#include "support/bytes.h"
#include "support/tool_test.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// A marked door with one good and one unreadable brush line, and a marked
// light; the light comes first in the file, so its record comes last.
const char kDoorMap[] =
    "// two marked entities\n"
    "{\n"
    "\"classname\" \"light\"\n"
    "\"kestrove\" \"\"\n"
    "\"origin\" \"8 16 32\"\n"
    "}\n"
    "{\n"
    "\"targetname\" \"d1\"\n"
    "\"classname\" \"func_door\"\n"
    "\"kestrove\" \"x\"\n"
    "{\n"
    "( -8 0 4 ) ( 0 0 0 ) ( 0 0 0 ) door 0 0 0 1 1\n"
    "( 1.5 0 0 ) ( 0 0 0 ) ( 0 0 0 ) door 0 0 0 1 1\n"
    "}\n"
    "}\n";

const char kDoorRecord[] = "<entity> { \"classname\" \"func_door\" \"targetname\" \"d1\" ";
const char kDoorBounds[] = "\"mins\" \"-8 0 4\" \"maxs\" \"-8 0 4\" } </entity>\n";
const char kLightRecord[] = "<entity> { \"classname\" \"light\" \"origin\" \"8 16 32\" } </entity>\n";
const char kDoorMessage[] = "Error in brush : \"( 1.5 0 0 ) ( 0 0 0 ) ( 0 0 0 ) door 0 0 0 1 1\"\n";
// The door map's Kestrove file, and what standard output shows after the
// banner when that file goes there: the brush message inside the door's record.
const std::string kDoorFile = Wrapped(std::string(kDoorRecord) + kDoorBounds + kLightRecord);
const std::string kDoorOnConsole =
    Wrapped(std::string(kDoorRecord) + kDoorMessage + kDoorBounds + kLightRecord) + Summary(2);

// True when the locale the tests run in is a UTF-8 one, as a runner like
// wine needs to hand on file names outside ASCII.
bool LocaleIsUtf8() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    std::string name = value;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name.find("utf-8") != std::string::npos || name.find("utf8") != std::string::npos;
  }
  return false;
}

using CliTest = ToolTest;

TEST_F(CliTest, BannerIsTwoCommentLinesOf73Characters) {
  Outcome outcome = Run({});
  ASSERT_GE(outcome.out.size(), 2 * 75u + 2);
  for (int line = 0; line < 2; ++line) {
    std::string text = outcome.out.substr(line * 75, 75);
    EXPECT_EQ(text.substr(0, 5), "<!-- ");
    EXPECT_EQ(text.substr(70), "-->\r\n");
  }
  EXPECT_NE(outcome.out.substr(0, 73).find("KestroveTool Version 1.0"), std::string::npos);
  EXPECT_EQ(outcome.out.substr(150, 2), "\r\n");
}

TEST_F(CliTest, HelpWhenAskedOrWithoutArguments) {
  const std::vector<std::vector<std::string>> asks = {{}, {"/h"}, {"/H"}, {"/?"}};
  for (const auto& args : asks) {
    SCOPED_TRACE(args.empty() ? "no argument" : args[0]);
    Outcome outcome = Run(args);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, kBanner + kHelp);
    EXPECT_EQ(outcome.err, "");
  }
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(CliTest, RecordsOnStandardOutputWithBrushMessagesInside) {
  Put("door.map", kDoorMap);
  Outcome outcome = Run({"door.map"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, kBanner + kDoorOnConsole);
  EXPECT_EQ(outcome.err, "");
}

TEST_F(CliTest, RecordsIntoAFileAndMessagesOnTheConsole) {
  Put("door.map", kDoorMap);
  Outcome outcome = Run({"door.map", "door.kst", "ignored", "also ignored"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, kBanner + Crlf(kDoorMessage) + Summary(2));
  EXPECT_EQ(Read("door.kst"), kDoorFile);
  EXPECT_FALSE(fs::exists(dir_ / "ignored"));
}

TEST_F(CliTest, AnExistingOutputFileIsReplaced) {
  Put("door.map", kDoorMap);
  Put("door.kst", std::string(100000, 'z'));
  EXPECT_EQ(Run({"door.map", "door.kst"}).status, 0);
  EXPECT_EQ(Read("door.kst"), kDoorFile);
}

// Each map name alone and with an output name: the output file is created
// all the same, and left empty.
TEST_F(CliTest, AMapThatCannotBeOpened) {
  fs::create_directory(dir_ / "folder.map");
  std::string long_name;
  for (int i = 0; i < 600; ++i) long_name += "./";
  long_name += "missing.map";
  const struct {
    const char* what;
    std::string map;
    bool alone;  // also run without an output name (for "/h" that asks for help)
  } cases[] = {
      {"a missing map", "missing.map", true},
      {"a folder", "folder.map", true},
      {"beside an output name, a help switch is a map name", "/h", false},
      {"only the two help switches ask for help", "/hx", true},
      {"a name longer than 1024 characters", long_name, true},
      {"a name longer than the system allows, named in full", std::string(5000, 'n'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string console = kBanner + Crlf("unable to open " + c.map + " file\n") + Summary(0);
    if (c.alone) {
      Outcome alone = Run({c.map});
      EXPECT_EQ(alone.status, 1);
      EXPECT_EQ(alone.out, console);
      EXPECT_EQ(alone.err, "");
    }
    std::error_code ignored;
    fs::remove(dir_ / "out.kst", ignored);
    Outcome with_output = Run({c.map, "out.kst"});
    EXPECT_EQ(with_output.status, 1);
    EXPECT_EQ(with_output.out, console);
    EXPECT_TRUE(fs::exists(dir_ / "out.kst"));
    EXPECT_EQ(Read("out.kst"), "");
  }
}

// Blocks beyond 2 and 4 GiB are read again at their offsets. The file is
// sparse: the gap is a hole of NUL bytes inside an unmarked entity, so it
// costs reading, not disk.
TEST_F(CliTest, AMapLargerThan4GiB) {
  std::error_code error;
  if (fs::space(dir_, error).available < (std::uintmax_t{5} << 30)) GTEST_SKIP() << "less than 5 GiB free";
  const std::uintmax_t hole_end = (std::uintmax_t{4} << 30) + (std::uintmax_t{1} << 20);
  const fs::path map = Put("big.map", "{\n\"classname\" \"near\"\n");
  fs::resize_file(map, hole_end, error);
  ASSERT_FALSE(error) << error.message();
  {
    std::ofstream tail(map, std::ios::binary | std::ios::app);
    tail << "\n}\n{\n\"classname\" \"far\"\n\"kestrove\" \"\"\n}\n";
  }
  Outcome outcome = Run({"big.map", "out.kst"}, StdoutTo::kCapture, 600);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, kBanner + Summary(1));
  // Of the unmarked block, only its first MiB is kept in case its marker
  // comes, and where its lines stand only while they are kept: the memory
  // of the run is far below the block's 4 GiB.
  if (!RunsUnderRunner()) {
    EXPECT_LE(outcome.peak_rss_kb, 64 * 1024);
  }
  EXPECT_EQ(Read("out.kst"), Wrapped("<entity> { \"classname\" \"far\" } </entity>\n"));
  fs::remove(map, error);
}

// Said once, whatever the destination: a device as the output is left as it
// is, and says nothing of its own.
TEST_F(CliTest, AMapThatCannotBeReadToItsEnd) {
  // Linux refuses to read the first page of a process's own memory file.
  if (!ToolSeesHostFiles() || !fs::exists("/proc/self/mem")) GTEST_SKIP() << "needs Linux's /proc/self/mem";
  const std::vector<std::vector<std::string>> runs = {
      {"/proc/self/mem"}, {"/proc/self/mem", "out.kst"}, {"/proc/self/mem", "/dev/null"}};
  for (const auto& args : runs) {
    SCOPED_TRACE(args.size() == 1 ? "records on standard output" : "into " + args[1]);
    Outcome outcome = Run(args);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, kBanner + Crlf("unable to read /proc/self/mem file\n") + Summary(0));
    EXPECT_EQ(outcome.err, "");
  }
  EXPECT_EQ(Read("out.kst"), "");
}

// A map saved again while the tool reads it: the run says so, counts none
// of the marked entities it met, writes no record and leaves its output
// file empty. A thread of the test writes the map's last key line anew,
// over and over, until the tool ends; the map is large enough that its
// reading spans many of those writes and many ticks of the file clock. No
// FIFO, so that it runs under wine too.
TEST_F(CliTest, AMapChangedWhileItIsRead) {
  const std::string tail = "{\n\"classname\" \"tail\"\n\"message\" \"before\"\n}\n";
  const std::string brush = "{\n" + Repeat("( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) wall 0 0 0 1 1\n", 6) + "}\n";
  const std::string map = "{\n\"classname\" \"light\"\n\"kestrove\" \"\"\n}\n{\n\"classname\" \"worldspawn\"\n" +
                          Repeat(brush, 170000) + "}\n" + tail;
  const std::size_t edited_at = map.size() - tail.size() + tail.find("before");
  const struct {
    const char* what;
    bool keep_modified_time;  // as a copy that keeps file times does: only the change time tells
  } cases[] = {
      {"its end written anew", false},
      {"its end written anew, the modification time put back", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = Put("changing.map", map);
    Put("out.kst", "");
    const fs::file_time_type modified = fs::last_write_time(path);
    std::atomic<bool> done{false};
    std::atomic<int> writes{0};
    std::thread editor([&] {
      for (int i = 0; !done; ++i) {
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(static_cast<std::streamoff>(edited_at));
        file << (i % 2 == 0 ? "after_" : "before");
        file.close();
        if (c.keep_modified_time) fs::last_write_time(path, modified);
        ++writes;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    // Let the first writes land, so that the map changes from its opening on.
    while (writes < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Outcome outcome = Run({"changing.map", "out.kst"});
    done = true;
    editor.join();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, kBanner + Crlf("unable to read changing.map file\n") + Summary(0));
    EXPECT_EQ(Read("out.kst"), "");
  }
}

// An output that is refused or cannot be created: the Kestrove file goes to
// standard output instead, the status is 1, and the file the output name
// leads to, when there is one, is left as it was.
TEST_F(CliTest, AnOutputThatCannotBeCreated) {
  const fs::path map = Put("door.map", kDoorMap);
  fs::create_directory(dir_ / "sub");
  fs::create_hard_link(map, dir_ / "hard.map");
  fs::create_symlink("door.map", dir_ / "soft.map");
  fs::create_symlink("soft.map", dir_ / "softer.map");  // a link to a link
  fs::create_symlink(".", dir_ / "here");                // a link to the folder
  // The map under names that no suffix tells: the files themselves must.
  const fs::path text = Put("door.txt", kDoorMap);
  fs::create_hard_link(text, dir_ / "hard.kes");
  fs::create_symlink("door.txt", dir_ / "soft.kes");
  // An existing file named like a map is never emptied for a Kestrove file:
  // typed as `kestrovetool *.map`, the second map would be lost.
  for (const char* other : {"other.map", "UPPER.MAP", "mixed.Map", ".map"}) Put(other, "kept");
  const struct {
    std::vector<std::string> args;
    std::string kept;  // the file that must stay as it was
  } cases[] = {
      {{"door.map", "no/such/folder/out.kst"}, "door.map"},
      {{"door.map", std::string(5000, 'n')}, "door.map"},  // longer than the system allows
      // The map itself, however each of the two names is spelled.
      {{"door.map", "door.map"}, "door.map"},
      {{"door.map", "./door.map"}, "door.map"},
      {{"door.map", map.string()}, "door.map"},
      {{"door.map", "hard.map"}, "door.map"},
      {{"door.map", "soft.map"}, "door.map"},
      {{"door.map", "sub/../door.map"}, "door.map"},
      {{"door.map", "here/door.map"}, "door.map"},
      {{"door.map", "softer.map"}, "door.map"},
      {{"soft.map", "door.map"}, "door.map"},
      {{"hard.map", "softer.map"}, "door.map"},
      {{map.string(), "./sub/../hard.map"}, "door.map"},
      {{"door.txt", "door.txt"}, "door.txt"},
      {{"door.txt", "./door.txt"}, "door.txt"},
      {{"door.txt", "hard.kes"}, "door.txt"},
      {{"hard.kes", "door.txt"}, "door.txt"},
      {{"door.txt", "soft.kes"}, "door.txt"},
      {{"soft.kes", "hard.kes"}, "door.txt"},
      // Another map that exists, in any letter case.
      {{"door.map", "other.map", "third.map"}, "other.map"},
      {{"door.map", "UPPER.MAP", "third.map"}, "UPPER.MAP"},
      {{"door.map", "mixed.Map", "third.map"}, "mixed.Map"},
      {{"door.map", ".map"}, ".map"},  // nothing before the suffix
  };
  for (const auto& c : cases) {
    const std::string& output = c.args[1];
    SCOPED_TRACE(c.args[0] + " into " + output.substr(0, 100));
    const std::string before = Read(c.kept);
    Outcome outcome = Run(c.args);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, kBanner + Crlf("unable to create " + output + " file\n") + kDoorOnConsole);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(Read(c.kept), before);
  }
  EXPECT_EQ(Read("door.map"), kDoorMap);
  EXPECT_EQ(Read("door.txt"), kDoorMap);
  EXPECT_FALSE(fs::exists(dir_ / "third.map"));
}

// A map name that names no file yet is an output like any other.
TEST_F(CliTest, ANewMapNameIsAnOutput) {
  Put("door.map", kDoorMap);
  Outcome created = Run({"door.map", "new.map"});
  EXPECT_EQ(created.status, 0);
  EXPECT_EQ(Read("new.map"), kDoorFile);
}

TEST_F(CliTest, NamesWithLettersOutsideAscii) {
  // Letters outside ASCII ("\xc5\xa1\xc3\xa9\xe2\x82\xac" is UTF-8 for three of them). Windows
  // hands them to the tool in its ANSI code page, where two are not the
  // letters their bytes stand for in Latin-1: the same-file check must look
  // files up as fopen does. Names are printed as the tool got them, so only
  // the rest of the output is compared.
  if (RunsUnderRunner() && !LocaleIsUtf8()) GTEST_SKIP() << "the runner passes such names only in a UTF-8 locale";
  const std::string map = "\xc5\xa1\xc3\xa9\xe2\x82\xac.map";
  const std::string output = "\xc3\xa9\xe2\x82\xac.kst";
  Put(map, kDoorMap);
  Outcome converted = Run({map, output});
  EXPECT_EQ(converted.status, 0);
  EXPECT_EQ(converted.out, kBanner + Crlf(kDoorMessage) + Summary(2));
  EXPECT_EQ(Read(output), kDoorFile);

  Outcome refused = Run({map, map});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(Read(map), kDoorMap);
  const std::string start = kBanner + "unable to create ";
  const std::string end = Crlf(" file\n") + kDoorOnConsole;
  ASSERT_GE(refused.out.size(), start.size() + end.size());
  EXPECT_EQ(refused.out.substr(0, start.size()), start);
  EXPECT_EQ(refused.out.substr(refused.out.size() - end.size()), end);
}

TEST_F(CliTest, AClosingBraceTooManyStopsTheRun) {
  Put("bad.map", "{\n\"kestrove\" \"\"\n}\n}\n{\n");
  Outcome outcome = Run({"bad.map", "out.kst"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, kBanner);
  EXPECT_EQ(outcome.err, Crlf("bad.map:4: closing brace without an open block\n"));
  EXPECT_TRUE(fs::exists(dir_ / "out.kst"));
  EXPECT_EQ(Read("out.kst"), "");

  Outcome to_console = Run({"bad.map"});
  EXPECT_EQ(to_console.status, 1);
  EXPECT_EQ(to_console.out, kBanner);
}

TEST_F(CliTest, BytesThatTextModeTreatsSpecially) {
  // Each fixture's bytes are written out here too, and the file is checked
  // against them, so that what the case expects can be read beside them.
  struct Case {
    const char* fixture;
    std::string bytes;
    std::string records;
    int count;
  };
  const std::vector<Case> cases = {
      // CR LF reads as LF.
      {"crlf.map",
       "{\r\n\"classname\" \"light\"\r\n\"kestrove\" \"\"\r\n\"origin\" \"1 2 3\"\r\n{\r\n"
       "( 1 2 3 ) ( 0 0 0 ) ( 0 0 0 ) tex\r\n( -4 -5 -6 ) ( 0 0 0 ) ( 0 0 0 ) tex\r\n}\r\n}\r\n",
       "<entity> { \"classname\" \"light\" \"origin\" \"1 2 3\" \"mins\" \"-4 -5 -6\" \"maxs\" \"1 2 3\" } </entity>\n", 1},
      // A lone CR is a character; only the CR right before a LF goes.
      {"lone-cr.map", "{\n\"kestrove\" \"\"\n\"message\" \"a\rb\"\n\"classname\" \"c\r\"\r\r\n}\n",
       "<entity> { \"classname\" \"c\r\"\r \"message\" \"a\rb\" } </entity>\n", 1},
      // 0x1A ends the input: the second entity ends in the middle of a line,
      // and the third is never read.
      {"eof-byte.map",
       "{\n\"kestrove\" \"\"\n\"classname\" \"a\"\n}\n{\n\"kestrove\" \"\"\n\"classname\" \"b\x1a\" ignored\n}\n"
       "{\n\"kestrove\" \"\"\n}\n",
       "<entity> { \"classname\" \"b } </entity>\n<entity> { \"classname\" \"a\" } </entity>\n", 2},
      // A NUL ends a line's text: the classname line stops at "a", and the
      // line that starts with one is empty (one space more in the record).
      // Not "nul.map": Windows takes NUL, even with an extension, for its null device.
      {"nul-byte.map", "{\n\"kestrove\" \"\"\n\"classname\" \"a\0hidden\"\n\0\"origin\" \"x\"\n}\n"s,
       "<entity> { \"classname\" \"a  } </entity>\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const fs::path fixture = fs::path(KESTROVETOOL_FIXTURES) / c.fixture;
    ASSERT_EQ(ReadFileBytes(fixture), c.bytes) << "the fixture's bytes";
    fs::copy_file(fixture, dir_ / c.fixture);
    Outcome outcome = Run({c.fixture, "out.kst"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, kBanner + Summary(c.count));
    EXPECT_EQ(Read("out.kst"), Wrapped(c.records));
  }
}

TEST_F(CliTest, LongLinesArriveInPiecesOf1023) {
  // A key line of 1030 characters: its first 1023 are one line, the last 7
  // ("\"tail\"" and a space) another; a brace at the start of a piece counts.
  const std::string key = "\"k\" \"" + std::string(1018, 'v');  // 1023 characters
  Put("long.map", "{\n\"kestrove\" \"\"\n" + key + "\"tail\" \n" + std::string(1023, ' ') + "{\n( 5 6 7 )\n}\n}\n");
  Outcome outcome = Run({"long.map", "out.kst"});
  EXPECT_EQ(outcome.status, 0);
  // In byte order: the spaces, then "\"k\"...", then "\"tail\" ".
  EXPECT_EQ(Read("out.kst"), Wrapped("<entity> { " + std::string(1023, ' ') + " " + key + " \"tail\"  " +
                                     "\"mins\" \"5 6 7\" \"maxs\" \"5 6 7\" } </entity>\n"));
}

// Maps that pin how the reading and the walk meet, each worked out by hand
// from the reading rules and the walk's steps.
TEST_F(CliTest, RecordsOfMapsThatStressTheReading) {
  // A line of 1024 characters: a first piece of 1023 that ends with the
  // marker word, then "}", which closes the entity.
  const std::string marker_piece = "\"a\" \"" + std::string(1010, 'x') + "kestrove";
  const struct {
    const char* name;
    std::string map;
    std::string records;
    int count;
    std::string console;
  } cases[] = {
      {"a long line's first piece marks the entity, its second closes it",
       "{\n\"ab\" \"c\"\n" + marker_piece + "}\n", "<entity> { \"ab\" \"c\" } </entity>\n", 1, ""},
      {"a long line's pieces close a block, open the next and mark it",
       "{\n\"a\" \"b\"\n" + std::string(1023, 'p') + "}" + std::string(1022, 'q') + "{" + std::string(1022, 'r') +
           "\"kestrove\" \"1\"\n\"c\" \"d\"\n}\n",
       "<entity> { \"c\" \"d\" } </entity>\n", 1, ""},
      {"a NUL ends a line's text, the marker word after it included",
       "{\n\"kestrove\" \"\"\n\"a\" \"b\0kestrove\"\n}\n"s, "<entity> { \"a\" \"b } </entity>\n", 1, ""},
      {"a CR between the coordinates of a point is white space",
       "{\n\"kestrove\" \"\"\n{\n( 1\r2\r3 )\n}\n}\n", "<entity> { \"mins\" \"1 2 3\" \"maxs\" \"1 2 3\" } </entity>\n", 1,
       ""},
      {"brushes with fractions among readable ones",
       "{\n\"kestrove\" \"\"\n{\n( 1 2 3 )\n( 1.5 0 0 )\n}\n{\n( -1 -2 -3 )\n}\n// c\n{\n( 4 0 0 )\n}\n}\n",
       "<entity> { \"mins\" \"-1 -2 -3\" \"maxs\" \"4 2 3\" } </entity>\n", 1, "Error in brush : \"( 1.5 0 0 )\"\n"},
      // Walked last first: the block holding only a block starts the
      // bounds afresh, and the record closes at the entity.
      {"a brush, then a block with only a block inside it",
       "{\n\"kestrove\" \"\"\n{\n( 1 1 1 )\n}\n{\n{\n( 5 5 5 )\n}\n}\n}\n",
       "<entity> { \"mins\" \"5 5 5\" \"maxs\" \"5 5 5\" ( 1 1 1 ) } </entity>\n", 1, ""},
      // Walked last first, the second group closes the record, and the
      // first group's brush counts in no bounds.
      {"brushes of two blocks side by side are no one run",
       "{\n\"kestrove\" \"\"\n{\n\"b\" \"1\"\n{\n( 9 9 9 )\n}\n}\n{\n{\n( 1 1 1 )\n}\n\"d\" \"2\"\n}\n}\n",
       "<entity> { \"mins\" \"1 1 1\" \"maxs\" \"1 1 1\" } </entity>\n", 1, "Error in brush : \"\"d\" \"2\"\"\n"},
      {"a block with only a block inside it, then a brush",
       "{\n\"kestrove\" \"\"\n{\n{\n( 5 5 5 )\n}\n}\n{\n( 1 1 1 )\n}\n}\n",
       "<entity> { \"mins\" \"5 5 5\" \"maxs\" \"5 5 5\" } </entity>\n", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put("stress.map", c.map);
    Outcome outcome = Run({"stress.map", "out.kst"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, kBanner + Crlf(c.console) + Summary(c.count));
    EXPECT_TRUE(SameBytes(Read("out.kst"), Wrapped(c.records)));
  }
}

// Names longer than 1024 characters are read and written like others (the
// ones that cannot be opened or created are in the tables above).
// Coordinates past the 32-bit range, of 19 digits and more (past the 64-bit
// range too), count as the nearest end of it; a number is its value, so
// leading zeros never saturate one. Worked out by hand: x takes 2147483647,
// 2147483647 and -2147483648, y -2147483648, 1 and 2147483647, z 42, 2 and
// -7. The same with a line that is no point among them, so that the brush
// is read line by line.
TEST_F(CliTest, CoordinatesBeyond32BitsSaturate) {
  const std::string points =
      "( 12345678901234567890 -99999999999999999999 0000000000000000000042 ) ( 0 0 0 ) ( 0 0 1 ) t\n"
      "( 9999999999999999999 1 2 )\n"
      "( -9223372036854775808 +9223372036854775808 -7 )\n";
  const std::string bounds = "\"mins\" \"-2147483648 -2147483648 -7\" \"maxs\" \"2147483647 2147483647 42\" ";
  const struct {
    const char* what;
    std::string brush;
    std::string console;
    std::string bounds;
  } cases[] = {
      {"every line a point", points, "", bounds},
      {"a line that is no point among them", points + "x\n", "Error in brush : \"x\"\n", bounds},
      // Ten digits: the ends themselves, and one past each. x takes
      // 2147483647 and -2147483648, y -2147483648 and 0, z 2147483647 and 0.
      {"the ends of the range", "( 2147483647 -2147483648 2147483648 )\n( -2147483649 0 0 )\n", "",
       "\"mins\" \"-2147483648 -2147483648 0\" \"maxs\" \"2147483647 0 2147483647\" "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Put("far.map", "{\n\"kestrove\" \"\"\n{\n" + c.brush + "}\n}\n");
    Outcome outcome = Run({"far.map", "out.kst"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, kBanner + Crlf(c.console) + Summary(1));
    EXPECT_EQ(Read("out.kst"), Wrapped("<entity> { " + c.bounds + "} </entity>\n"));
  }
}

TEST_F(CliTest, NamesLongerThan1024Characters) {
  std::string folder;
  for (int i = 0; i < 600; ++i) folder += "./";
  Put("door.map", kDoorMap);
  Outcome converted = Run({folder + "door.map", folder + "door.kst"});
  EXPECT_EQ(converted.status, 0);
  EXPECT_EQ(Read("door.kst"), kDoorFile);
}

TEST_F(CliTest, WriteFailuresAreReported) {
  if (!ToolSeesHostFiles() || !fs::exists("/dev/full")) GTEST_SKIP() << "needs the host's /dev/full";
  Put("door.map", kDoorMap);
  Outcome full_file = Run({"door.map", "/dev/full"});
  EXPECT_EQ(full_file.status, 1);
  EXPECT_EQ(full_file.out, kBanner + Crlf(kDoorMessage) + Crlf("unable to write /dev/full file\n") + Summary(2));
  // Far more records than the output holds back: writes fail on the way.
  Put("many.map", Repeat("{\n\"kestrove\" \"\"\n\"classname\" \"info_notnull\"\n}\n", 50000));
  Outcome many = Run({"many.map", "/dev/full"});
  EXPECT_EQ(many.status, 1);
  EXPECT_EQ(many.out, kBanner + Crlf("unable to write /dev/full file\n") + Summary(50000));

  // A file that cannot grow past a KiB or two: the Kestrove file cut short
  // there is emptied, not left to be read as a whole one.
  if (!RunsUnderRunner()) {
    Outcome limited = Run({"many.map", "many.kst"}, StdoutTo::kCapture, 120, RunSetting{"ulimit -f 2", "", ""});
    EXPECT_EQ(limited.status, 1);
    EXPECT_FALSE(limited.signalled);
    EXPECT_EQ(limited.out, kBanner + Crlf("unable to write many.kst file\n") + Summary(50000));
    EXPECT_EQ(Read("many.kst"), "");
  }

  for (StdoutTo broken : {StdoutTo::kFullDevice, StdoutTo::kClosed}) {
    Outcome records = Run({"door.map"}, broken);
    EXPECT_EQ(records.status, 1);
    EXPECT_FALSE(records.signalled);
    EXPECT_EQ(records.err, Crlf("kestrovetool: unable to write standard output\n"));
    Outcome help = Run({}, broken);
    EXPECT_EQ(help.status, 1);
    // The Kestrove file is complete all the same; only the console failed.
    Outcome into_file = Run({"door.map", "door.kst"}, broken);
    EXPECT_EQ(into_file.status, 1);
    EXPECT_FALSE(into_file.signalled);
    EXPECT_EQ(Read("door.kst"), kDoorFile);
    // Both destinations broken at once.
    Outcome both = Run({"door.map", "/dev/full"}, broken);
    EXPECT_EQ(both.status, 1);
    EXPECT_FALSE(both.signalled);
  }
}

// Records beyond the 16 MiB held in memory wait in a temporary file, in the
// folder TMPDIR names, until the map is read; without a temporary file,
// the records stay in memory. (Temporary files that fail are tried in
// process, in driver_run_test.cpp.)
TEST_F(CliTest, RecordsBeyondMemoryWithoutATemporaryFile) {
  if (RunsUnderRunner()) GTEST_SKIP() << "TMPDIR is set on the host's build";
  const BigMap two = TwoNineMibRecords();
  Put("two.map", two.map);
  Put("big.kst", "an older file");
  Outcome outcome =
      Run({"two.map", "big.kst"}, StdoutTo::kCapture, 120, RunSetting{"", "", "env TMPDIR=/nonexistent/folder"});
  EXPECT_FALSE(outcome.signalled);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, kBanner + Summary(2));
  EXPECT_TRUE(SameBytes(Read("big.kst"), Wrapped(two.records)));
}

#ifndef _WIN32
// The map read from a pipe: kept as it is read, in chunks of a MiB, which a
// marked block straddles here, and never read past its first 0x1A byte,
// however long the pipe goes on.
TEST_F(CliTest, MapsThroughAPipe) {
  if (RunsUnderRunner()) GTEST_SKIP() << "pipes are tried on the host's build";
  std::string map;
  for (int i = 0; map.size() < (std::size_t{3} << 20); ++i) {
    map += "{\n\"kestrove\" \"\"\n\"n\" \"" + std::to_string(i) + "\"\n{\n( " + std::to_string(i % 97) + " 0 0 ) " +
           std::string(200, 't') + "\n}\n}\n{\n\"a\" \"" + std::string(i % 700, 'u') + "\"\n}\n";
  }
  Put("big.map", map);
  Outcome from_file = Run({"big.map", "file.kst"});
  ASSERT_EQ(from_file.status, 0);
  Outcome piped = Run({"/dev/stdin", "piped.kst"}, StdoutTo::kCapture, 120, RunSetting{"", "cat big.map", ""});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, from_file.out);
  EXPECT_TRUE(SameBytes(Read("piped.kst"), Read("file.kst")));

  // After a 0x1A byte, nothing counts: the pipe need not be read to its end.
  Put("stop.map", "{\n\"kestrove\" \"\"\n\"a\" \"b\"\n}\n\x1a{\n\"kestrove\" \"\"\n}\n");
  Outcome endless = Run({"/dev/stdin", "out.kst"}, StdoutTo::kCapture, 30,
                        RunSetting{"", "cat stop.map; exec cat /dev/zero", ""});
  EXPECT_FALSE(endless.timed_out);
  EXPECT_EQ(endless.status, 0);
  EXPECT_EQ(Read("out.kst"), Wrapped("<entity> { \"a\" \"b\" } </entity>\n"));

  // A file that claims no size is read as a pipe is.
  if (fs::exists("/proc/self/environ")) {
    Outcome environ = Run({"/proc/self/environ", "env.kst"}, StdoutTo::kCapture, 30, RunSetting{"", "", "env -i A=b"});
    EXPECT_EQ(environ.status, 0);
    EXPECT_EQ(environ.out, kBanner + Summary(0));
    EXPECT_EQ(Read("env.kst"), Wrapped(""));
  }
}

// A pipe when no temporary file can be made (TMPDIR names no folder): its
// bytes stay in memory, in chunks of a MiB, and a block longer than what is
// kept, whose marker is its last line, is read again from them across
// chunk edges: the comments before it put the reads again far off them.
// Brush i's first point is ( i -i i%7 ).
TEST_F(CliTest, APipeHeldInMemory) {
  if (RunsUnderRunner()) GTEST_SKIP() << "pipes are tried on the host's build";
  const int count = 60000;
  std::string map = Repeat("// a comment\n", 3000) + "{\n\"classname\" \"func_wall\"\n";
  for (int i = 0; i < count; ++i) {
    map += "{\n( " + std::to_string(i) + " " + std::to_string(-i) + " " + std::to_string(i % 7) +
           " ) ( 0 0 0 ) ( 0 0 1 ) t 0 0 0 1 1\n}\n";
  }
  map += "\"kestrove\" \"\"\n}\n";
  ASSERT_GT(map.size(), std::size_t{3} << 20);
  Put("late.map", map);
  const RunSetting setting{"", "cat late.map", "env TMPDIR=/nonexistent/folder"};
  Outcome outcome = Run({"/dev/stdin", "out.kst"}, StdoutTo::kCapture, 120, setting);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, kBanner + Summary(1));
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(Read("out.kst"), Wrapped("<entity> { \"classname\" \"func_wall\" \"mins\" \"0 -" + std::to_string(count - 1) +
                                     " 0\" \"maxs\" \"" + std::to_string(count - 1) + " 0 6\" } </entity>\n"));
}

// A pipe's bytes go to a temporary file as they arrive, so that a block
// longer than what is kept can be read again. When that file cannot take
// them (here the tool's file size limit, 1 MiB in the shell's blocks of 512
// bytes, as a full temporary folder would), the run says so: not that the
// map could not be read (one that cannot give them back is tried in
// process, in driver_run_test.cpp). In late.map the marker is the block's last line, past
// what is kept, so the block must be read again; in brace.map a "}" too
// many after 2 MiB of unmarked entities stops the run, whose line cannot
// be counted then.
TEST_F(CliTest, APipeWhoseTemporaryFileFails) {
  if (RunsUnderRunner()) GTEST_SKIP() << "pipes and file size limits are tried on the host's build";
  Put("late.map", "{\n\"classname\" \"func_wall\"\n" +
                      Repeat("{\n( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) t 0 0 0 1 1\n}\n", 100000) + "\"kestrove\" \"\"\n}\n");
  Put("brace.map", Repeat("{\n\"classname\" \"info_null\"\n}\n", 80000) + "}\n");
  const std::string kept = "/dev/stdin: unable to keep the map in a temporary file\n";
  struct Case {
    const char* what;
    const char* map;
    RunSetting setting;
    std::string err;
  };
  const Case cases[] = {
      {"written past the file size limit", "late.map", RunSetting{"ulimit -f 2048", "cat late.map", ""}, kept},
      {"a malformed map", "brace.map", RunSetting{"ulimit -f 2048", "cat brace.map", ""},
       "/dev/stdin: closing brace without an open block\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("out.kst", "an older file");
    Outcome outcome = Run({"/dev/stdin", "out.kst"}, StdoutTo::kCapture, 120, c.setting);
    EXPECT_FALSE(outcome.signalled);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, kBanner);
    EXPECT_EQ(outcome.err, Crlf(c.err));
    EXPECT_EQ(Read("out.kst"), "");
  }
}

// Started with standard streams closed, the tool must not let the files it
// opens take their descriptors: the map would take standard output's, the
// Kestrove file standard error's or standard output's, and the console
// texts would end up in the Kestrove file. The streams stay unusable, as
// closed ones are, so a run that has texts to print fails.
TEST_F(CliTest, StandardStreamsClosedAtTheStart) {
  if (RunsUnderRunner()) GTEST_SKIP() << "descriptors are closed on the host's build";
  Put("bad.map", "{\n\"kestrove\" \"\"\n}\n}\n");
  Put("door.map", kDoorMap);
  const struct {
    const char* map;
    const char* closed;  // the shell's redirections
    std::string kestrove;
  } cases[] = {
      {"bad.map", ">&- 2>&-", ""},
      {"bad.map", "<&- >&- 2>&-", ""},
      {"bad.map", ">&-", ""},
      {"door.map", ">&- 2>&-", kDoorFile},
      {"door.map", "<&- >&- 2>&-", kDoorFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.map) + " " + c.closed);
    Put("o.kes", "an older file");
    const std::string closing = std::string("sh -c 'exec \"$0\" \"$@\" ") + c.closed + "'";
    Outcome outcome = Run({c.map, "o.kes"}, StdoutTo::kCapture, 120, RunSetting{"", "", closing});
    EXPECT_FALSE(outcome.signalled);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(SameBytes(Read("o.kes"), c.kestrove));
    EXPECT_EQ(Read(c.map), c.map == std::string("bad.map") ? "{\n\"kestrove\" \"\"\n}\n}\n" : kDoorMap);
  }
}

// Nothing after a 0x1A byte counts, so nothing after it is waited for: the
// pipe stays open, and quiet, for twice the run's deadline after it, so a
// tool that waits for it is stopped there.
TEST_F(CliTest, APipeIsNotWaitedForAfter0x1A) {
  if (RunsUnderRunner()) GTEST_SKIP() << "pipes are tried on the host's build";
  Outcome outcome = Run({"/dev/stdin"}, StdoutTo::kCapture, 5,
                        RunSetting{"", "printf '{\\n\"kestrove\" \"\"\\n}\\n\\032'; sleep 10", ""});
  EXPECT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, kBanner + Wrapped("<entity> { } </entity>\n") + Summary(1));
}

// A map saved the way many editors save (emptied, then written) that the
// tool opened while it was empty: what it reads later is not the file it
// opened, and the run must not pass for a conversion of it. The test sees
// the tool hold the map open, while the tool waits to open its output, a
// FIFO nothing reads yet (the map is opened first); only then does the map
// grow, and the FIFO is read.
TEST_F(CliTest, AMapThatGrowsAfterItWasOpenedEmpty) {
  if (RunsUnderRunner()) GTEST_SKIP() << "FIFOs are tried on the host's build";
  if (!fs::is_directory("/proc/self/fd")) GTEST_SKIP() << "needs /proc to see the tool hold the map open";
  const fs::path map = Put("grow.map", "");
  ASSERT_EQ(mkfifo((dir_ / "out.fifo").c_str(), 0600), 0);
  std::atomic<bool> over{false};
  bool grew = false;
  std::thread editor([&] {
    if (!WaitUntilOpenElsewhere(map, over)) return;
    {
      std::ofstream saved(map, std::ios::binary | std::ios::app);
      saved << "{\n\"kestrove\" \"\"\n\"classname\" \"late\"\n}\n";
      grew = saved.good();
    }
    ReadFifoUntil(dir_ / "out.fifo", over);
  });
  Outcome outcome = Run({"grow.map", "out.fifo"}, StdoutTo::kCapture, 30);
  over = true;
  editor.join();
  ASSERT_TRUE(grew) << "the tool was never seen with the map open";
  EXPECT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, kBanner + Crlf("unable to read grow.map file\n") + Summary(0));
  EXPECT_EQ(outcome.err, "");
}

// Windows opens "c.map." and "c.map " as c.map, dropping trailing dots and
// spaces: such an output name is the map itself, and is refused like it.
TEST_F(CliTest, WindowsSpellingsOfAnExistingMapAreRefusedAsTheOutput) {
  if (!RunsUnderRunner()) GTEST_SKIP() << "the names that Windows opens as another are tried on the Windows build";
  Put("door.map", kDoorMap);
  const struct {
    const char* existing;
    const char* typed;
  } cases[] = {{"c.map", "c.map."}, {"d.map", "d.map "}, {"e.MAP", "e.MAP.."}, {"c.map", "c.map. ."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.typed + "\"");
    Put(c.existing, "kept");
    Outcome outcome = Run({"door.map", c.typed});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, kBanner + Crlf(std::string("unable to create ") + c.typed + " file\n") + kDoorOnConsole);
    EXPECT_EQ(Read(c.existing), "kept");
  }
  // A new name of that kind is an output like any other.
  Outcome created = Run({"door.map", "new.kst."});
  EXPECT_EQ(created.status, 0);
  EXPECT_EQ(Read("new.kst"), kDoorFile);
}

// The map under a name without the suffix, spelled as its data stream: the
// file opened is the map's, refused like it. A runner without data streams
// (wine) makes a file of that name instead, another file.
TEST_F(CliTest, TheMapSpelledAsItsDataStreamIsRefusedAsTheOutput) {
  if (!RunsUnderRunner()) GTEST_SKIP() << "data streams are tried on the Windows build";
  Put("m.txt", kDoorMap);
  Outcome stream = Run({"m.txt", "m.txt::$DATA"});
  EXPECT_EQ(Read("m.txt"), kDoorMap);
  if (fs::exists(dir_ / "m.txt::$DATA")) GTEST_SKIP() << "the runner has no data streams: tried on Windows itself";
  EXPECT_EQ(stream.status, 1);
  EXPECT_EQ(stream.out, kBanner + Crlf("unable to create m.txt::$DATA file\n") + kDoorOnConsole);
}

// An output name that is a symbolic link to another map is that map: it is
// refused like the map's own name.
TEST_F(CliTest, ASymbolicLinkToAnotherMapIsRefusedAsTheOutput) {
  if (RunsUnderRunner()) GTEST_SKIP() << "links are tried on the host's build";
  Put("door.map", kDoorMap);
  Put("c.map", "kept");
  fs::create_symlink("c.map", dir_ / "out.kes");
  Outcome outcome = Run({"door.map", "out.kes"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, kBanner + Crlf("unable to create out.kes file\n") + kDoorOnConsole);
  EXPECT_EQ(Read("c.map"), "kept");
  EXPECT_TRUE(fs::is_symlink(dir_ / "out.kes"));
}

// A hard link is the file itself under a second name, and nothing tells it
// from a file of its own: it is written like any other output, and the map
// it shares its bytes with is written with it.
TEST_F(CliTest, AHardLinkToAnotherMapIsAnOutputLikeAnyOther) {
  if (!ToolSeesHostFiles()) GTEST_SKIP() << "the link is made in the host's files";
  Put("door.map", kDoorMap);
  Put("c.map", "kept");
  fs::create_hard_link(dir_ / "c.map", dir_ / "hard.kes");
  Outcome outcome = Run({"door.map", "hard.kes"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, kBanner + Crlf(kDoorMessage) + Summary(2));
  EXPECT_EQ(Read("hard.kes"), kDoorFile);
  EXPECT_EQ(Read("c.map"), kDoorFile);
}

// A failed run leaves its output as it is when that is a FIFO: it never
// opens it again, which would wait for a reader that has gone.
TEST_F(CliTest, AFailedRunNeverWaitsOnAFifo) {
  if (RunsUnderRunner()) GTEST_SKIP() << "FIFOs are tried on the host's build";
  Put("bad.map", "}\n");
  ASSERT_EQ(mkfifo((dir_ / "out.fifo").c_str(), 0600), 0);
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    Outcome outcome = Run({"bad.map", "out.fifo"}, StdoutTo::kCapture, 30, RunSetting{"cat out.fifo >/dev/null &", "", ""});
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, Crlf("bad.map:1: closing brace without an open block\n")) << outcome.out;
  }
}
#endif

}  // namespace
