// Hostile maps, end to end on the built tool: extreme nesting, lines and
// counts, and bytes that are no map at all. Every run must end by itself,
// without a signal, and with memory in proportion to what it must hold, not
// to what it reads. How long a run takes is printed, not checked: bench/run
// measures speed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/reference_map.h"
#include "support/tool_test.h"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Instrumented code is slower (a later deadline) and keeps shadow memory and
// freed blocks.
#ifdef KESTROVETOOL_SANITIZED
constexpr double kTimeScale = 8;
constexpr double kMemoryScale = 2;
#else
constexpr double kTimeScale = 1;
constexpr double kMemoryScale = 1;
#endif

// What a run must keep in memory at once: the bytes of the lines it writes
// or reports in sorted order (those of marked entities), and the lines and
// blocks of the tree it walks (`nodes`). A map whose bytes need not be held
// (unmarked, or brushes that only add to bounds) gets Held{} and so the
// fixed allowance alone, however large it is.
struct Held {
  std::size_t bytes = 0;
  std::size_t nodes = 0;
};

class HostileTest : public ToolTest {
 protected:
  // Runs the tool on `map` (written as `name`) with the records going to
  // out.kst, and checks that the run was bounded: it ended by itself before
  // a deadline far beyond any sound run (a hang is killed there and fails),
  // and its memory stayed within a fixed allowance and what it must hold:
  // those bytes a few times over at most (as line copies, sorted, as
  // output), and one node and a few pointers per line or block.
  // Through a pipe (`piped`), the map is the tool's standard input.
  Outcome RunBounded(const std::string& name, const std::string& map, Held held, bool to_file = true,
                     bool piped = false) {
    return RunWithin(name, map, 32 * kMiB + 3 * held.bytes + 96 * held.nodes, to_file, piped);
  }

  // The same, with `allowed` bytes of memory at most.
  Outcome RunWithin(const std::string& name, const std::string& map, std::size_t allowed, bool to_file = true,
                    bool piped = false) {
    Put(name, map);
    const double scale = kTimeScale * (RunsUnderRunner() ? 4 : 1);
    std::vector<std::string> args = {piped ? "/dev/stdin" : name};
    if (to_file) args.push_back("out.kst");
    Outcome outcome = Run(args, StdoutTo::kCapture, 60 * scale, RunSetting{"", piped ? "cat '" + name + "'" : "", ""});
    EXPECT_FALSE(outcome.signalled);
    EXPECT_FALSE(outcome.timed_out);
    const long allowed_kb = static_cast<long>(allowed / 1024 * kMemoryScale);
    if (!RunsUnderRunner()) {
      EXPECT_LE(outcome.peak_rss_kb, allowed_kb);
    }
    std::printf("[ measured ] %s%s: %zu bytes, %.2f s, peak %ld KiB (allowed %ld KiB)\n", name.c_str(),
                piped ? " through a pipe" : "", map.size(), outcome.seconds, outcome.peak_rss_kb, allowed_kb);
    return outcome;
  }

  void ExpectConverted(const Outcome& outcome, const std::string& records, int count,
                       const std::string& messages = "") {
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(SameBytes(outcome.out, kBanner + Crlf(messages) + Summary(count)));
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(SameBytes(Read("out.kst"), Wrapped(records)));
  }
};

const char kMarkedEntity[] = "{\n\"kestrove\" \"\"\n";

// What the tool uses at most on any map but those the README names (a
// marker outside every block, blocks nested a million deep, brushes that
// are not plain): the bytes it keeps to read again, to sort and to write
// come to a few megabytes each, and the rest waits in temporary files.
constexpr std::size_t kBoundedMemory = 64 * kMiB;
const char kPointRecord[] = "<entity> { \"mins\" \"1 2 3\" \"maxs\" \"1 2 3\" } </entity>\n";

TEST_F(HostileTest, AMillionBlocksDeep) {
  // The marked entity is the outermost block, the point is in the innermost;
  // every block on the way restarts the bounds, the innermost's parent
  // writes them and the entity closes the record.
  const std::size_t depth = 1000000;
  const std::string opened = kMarkedEntity + Repeat("{\n", depth - 1) + "( 1 2 3 )\n";
  ExpectConverted(RunBounded("deep-closed.map", opened + Repeat("}\n", depth), Held{0, depth}), kPointRecord, 1);
  ExpectConverted(RunBounded("deep-open.map", opened, Held{0, depth}), kPointRecord, 1);
}

TEST_F(HostileTest, AMillionSiblingsThenAClosingBraceTooMany) {
  const std::size_t count = 1000000;
  // Nothing to hold: no block is marked, and the count of lines is a number.
  Outcome outcome = RunBounded("siblings.map", Repeat("{\n}\n", count) + "}\n", Held{});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, kBanner);
  EXPECT_EQ(outcome.err, Crlf("siblings.map:2000001: closing brace without an open block\n"));
  EXPECT_EQ(Read("out.kst"), "");
}

TEST_F(HostileTest, A64MegabyteLineInAnEntity) {
  // 64 MiB of text and its LF arrive as 65600 pieces of 1023 and one of 65
  // (64 characters and the LF).
  static_assert(65600 * 1023 + 65 == 64 * kMiB + 1, "pieces");
  const std::string line = "\"k\" \"" + std::string(64 * kMiB - 5, 'a');
  // In byte order: the piece with the key, the short last piece, the rest.
  const std::string record = "<entity> { \"k\" \"" + std::string(1018, 'a') + " " + std::string(64, 'a') + " " +
                             Repeat(std::string(1023, 'a') + " ", 65599) + "} </entity>\n";
  // The line's pieces are sorted a few megabytes at a time, then merged.
  const std::string map = kMarkedEntity + line + "\n}\n";
  ExpectConverted(RunWithin("long-entity-line.map", map, kBoundedMemory), record, 1);
}

TEST_F(HostileTest, A64MegabyteLineInABrush) {
  // A unit of 31 characters, 33 to a piece of 1023, so that every piece
  // starts with a readable point; the last piece holds two units and the LF.
  const std::string unit = "( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) t";
  ASSERT_EQ(unit.size(), 31u);
  static_assert(2164802 * 31 + 1 == 65600 * 1023 + 63, "pieces");
  const std::string map =
      kMarkedEntity + std::string("{\n") + Repeat(unit, 2164802) + "\n}\n{\n( -7 8 -9 ) x\n}\n}\n";
  // Every piece a readable point: only the bounds need them, not their bytes.
  ExpectConverted(RunBounded("long-brush-line.map", map, Held{}),
                  "<entity> { \"mins\" \"-7 2 -9\" \"maxs\" \"1 8 3\" } </entity>\n", 1);
}

TEST_F(HostileTest, ABrushLineOf16MegabytesOfDigits) {
  // "( " and digits up to 16 MiB, then the LF: 16400 pieces of 1023 and one
  // of 17. The first reads one saturated number and stops; the others do not
  // start with "(". Every piece is reported, in sorted order.
  static_assert(16400 * 1023 + 17 == 16 * kMiB + 1, "pieces");
  const std::string map = kMarkedEntity + std::string("{\n( ") + std::string(16 * kMiB - 2, '1') + "\n}\n}\n";
  const std::string messages = "Error in brush : \"( " + std::string(1021, '1') + "\"\n" +
                               "Error in brush : \"" + std::string(16, '1') + "\"\n" +
                               Repeat("Error in brush : \"" + std::string(1023, '1') + "\"\n", 16399);
  // The messages come in sorted order: the pieces are held to be sorted.
  ExpectConverted(RunBounded("digits.map", map, Held{map.size(), 16403}),
                  "<entity> { \"mins\" \"32768 32768 32768\" \"maxs\" \"-32767 -32767 -32767\" } </entity>\n", 1,
                  messages);
}

TEST_F(HostileTest, FourMegabytesOfRandomBytes) {
  std::mt19937 random(20260401);
  std::string bytes(4 * kMiB, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  // As they are (the reading ends at the first 0x1A), then read to the end,
  // then also without a closing brace, so that the whole file becomes a tree.
  std::string whole = bytes;
  std::replace(whole.begin(), whole.end(), '\x1a', '\x1b');
  std::string no_close = whole;
  std::replace(no_close.begin(), no_close.end(), '}', '|');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"random.map", bytes}, {"random-whole.map", whole}, {"random-open.map", no_close}};
  for (const auto& [name, map] : cases) {
    SCOPED_TRACE(name);
    RefTree expected = RefRead(map);
    for (const RefBlock& block : expected.blocks) {
      for (const std::string& line : block.lines) ASSERT_FALSE(HoldsMarker(line));
    }
    // Nothing is marked, so nothing need be held.
    Outcome outcome = RunBounded(name, map, Held{}, false);
    if (expected.failed) {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.out, kBanner);
      EXPECT_EQ(outcome.err,
                Crlf(name + ":" + std::to_string(expected.failed_line) + ": closing brace without an open block\n"));
    } else {
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.out, kBanner + Wrapped("") + Summary(0));
      EXPECT_EQ(outcome.err, "");
    }
  }
  EXPECT_GT(RefRead(whole).failed_line, 1000u);  // the run is not over at once
  EXPECT_FALSE(RefRead(no_close).failed);
}

TEST_F(HostileTest, EightMegabytesOfNulBytes) {
  // 8 MiB without a LF: 8200 pieces of 1023 and one of 8, each an empty line.
  static_assert(8200 * 1023 + 8 == 8 * kMiB, "pieces");
  const std::string nul(8 * kMiB, '\0');
  // Lines outside every block are held to the end, in case one of them
  // marks the whole map; these are empty.
  ExpectConverted(RunBounded("nul.map", nul, Held{0, 8201}), "", 0);
  // Inside a marked entity each piece is an empty line: one space each, and
  // a node each, but none of the bytes after a NUL.
  ExpectConverted(RunBounded("nul-entity.map", kMarkedEntity + nul + "\n}\n", Held{0, 8203}),
                  "<entity> { " + std::string(8201, ' ') + "} </entity>\n", 1);
}

TEST_F(HostileTest, AnEntityWith500000Lines) {
  const std::size_t count = 500000;
  auto key = [](std::size_t i) {
    char text[32];
    std::snprintf(text, sizeof text, "\"key%06zu\" \"v\"", i);
    return std::string(text);
  };
  std::string map = std::string(kMarkedEntity) + "\"classname\" \"c\"\n";
  // Written in a scrambled order (7919 is prime to the count); sorted, they
  // come out by their numbers.
  for (std::size_t i = 0; i < count; ++i) map += key(i * 7919 % count) + "\n";
  map += "}\n";
  std::string record = "<entity> { \"classname\" \"c\" ";
  for (std::size_t i = 0; i < count; ++i) record += key(i) + " ";
  record += "} </entity>\n";
  ExpectConverted(RunWithin("lines.map", map, kBoundedMemory), record, 1);
}

TEST_F(HostileTest, AnEntityWith500000Brushes) {
  const long count = 500000;
  std::string map = kMarkedEntity;
  long mins[3] = {32768, 32768, 32768};
  long maxs[3] = {-32767, -32767, -32767};
  for (long i = 0; i < count; ++i) {
    const long point[3] = {i - 250000, (i * 7) % 1000, -(i % 500)};
    for (int axis = 0; axis < 3; ++axis) {
      mins[axis] = std::min(mins[axis], point[axis]);
      maxs[axis] = std::max(maxs[axis], point[axis]);
    }
    map += "{\n( " + std::to_string(point[0]) + " " + std::to_string(point[1]) + " " + std::to_string(point[2]) +
           " ) ( 0 0 0 ) ( 0 0 1 ) t 0 0 0 1 1\n}\n";
  }
  map += "}\n";
  ASSERT_EQ(mins[0], -250000);
  ASSERT_EQ(maxs[2], 0);
  const std::string record = "<entity> { \"mins\" \"-250000 0 -499\" \"maxs\" \"249999 999 0\" } </entity>\n";
  // Brushes of readable points add to the bounds alone: nothing to hold.
  ExpectConverted(RunBounded("brushes.map", map, Held{}), record, 1);
}

// A tool that kept every byte it reads, or every line of the map, fails
// here: 96 MiB of unmarked blocks with brushes, and one small marked entity
// before them, in far less memory than the map. As many entities, from a
// file and through a pipe, whose bytes go to a temporary file rather than
// stay in memory; and one entity, of which only the first MiB is kept in
// case its marker comes.
TEST_F(HostileTest, NinetySixMegabytesOfUnmarkedEntities) {
  const std::string marked =
      "{\n\"classname\" \"info_marked\"\n\"kestrove\" \"\"\n{\n( 1 2 3 ) ( 0 0 0 ) ( 0 0 1 ) t 0 0 0 1 1\n}\n}\n";
  auto brush = [](int e, int b) {
    std::string text = "{\n";
    for (int plane = 0; plane < 6; ++plane) {
      text += "( " + std::to_string(e % 4096 - plane) + " " + std::to_string(b * 64) + " " +
              std::to_string(plane * 16) + " ) ( 0 0 0 ) ( 0 0 1 ) base/wall 0 0 0 1 1\n";
    }
    return text + "}\n";
  };
  std::string entities = marked;
  entities.reserve(97 * kMiB);
  for (int e = 0; entities.size() < 96 * kMiB; ++e) {
    entities += "{\n\"classname\" \"func_wall\"\n\"targetname\" \"wall" + std::to_string(e) + "\"\n" + brush(e, 0) +
                brush(e, 1) + "}\n";
  }
  std::string worldspawn = marked + "{\n\"classname\" \"worldspawn\"\n";
  worldspawn.reserve(97 * kMiB);
  for (int e = 0; worldspawn.size() < 96 * kMiB; ++e) worldspawn += brush(e, e % 2);
  worldspawn += "}\n";
  const std::string record =
      "<entity> { \"classname\" \"info_marked\" \"mins\" \"1 2 3\" \"maxs\" \"1 2 3\" } </entity>\n";
  ExpectConverted(RunBounded("unmarked.map", entities, Held{}), record, 1);
  if (!RunsUnderRunner()) ExpectConverted(RunBounded("unmarked.map", entities, Held{}, true, true), record, 1);
  ExpectConverted(RunBounded("worldspawn.map", worldspawn, Held{}), record, 1);
}

TEST_F(HostileTest, LineEndsSplitAcrossReadBlocks) {
  // Megabytes of map whose every line ends in CR LF, and some lines longer
  // than a piece, read as the same map with LF alone however the tool's reads
  // split the file: a padding line puts a CR LF across each block size the
  // tool might read in, and a 0x1A after the map hides a brace too many.
  std::string body;
  const int entities = 400;
  for (int e = 0; e < entities; ++e) {
    body += "{\n\"classname\" \"func_wall\"\n\"kestrove\" \"\"\n\"message\" \"" +
            std::string(static_cast<std::size_t>(500 + 7 * e), static_cast<char>('a' + e % 26)) + "\"\n";
    for (int b = 0; b < 20; ++b) {
      body += "{\n";
      for (int plane = 0; plane < 6; ++plane) {
        body += "( " + std::to_string(e - b) + " " + std::to_string(b * plane) + " " + std::to_string(-plane) +
                " ) ( 0 0 0 ) ( 0 0 1 ) tex 0 0 0 1 1\n";
      }
      body += "}\n";
    }
    body += "}\n";
  }
  // The marked entities' lines are held, at most the whole body.
  Outcome lf = RunBounded("lf.map", body, Held{body.size(), 200000});
  ASSERT_EQ(lf.status, 0);
  ASSERT_EQ(lf.out, kBanner + Summary(entities));
  const std::string records = Read("out.kst");

  const std::string crlf = Crlf(body);
  for (std::size_t boundary = 64 << 10; boundary <= (std::size_t{4} << 20); boundary *= 2) {
    SCOPED_TRACE(boundary);
    // A comment line whose CR is the last byte of the first `boundary`; its
    // pieces after the first are lines outside every entity, which write nothing.
    const std::string padding = "//" + std::string(boundary - 3, 'p') + "\r\n";
    ASSERT_EQ(padding[boundary - 1], '\r');
    // So are the padding's pieces, lines outside every block.
    Outcome split = RunBounded("crlf.map", padding + crlf + "\x1a}\r\n}\r\n",
                               Held{body.size() + padding.size(), 200000 + boundary / 1023});
    EXPECT_EQ(split.status, 0);
    EXPECT_EQ(split.out, lf.out);
    EXPECT_TRUE(SameBytes(Read("out.kst"), records));
  }
}

// Out of memory anywhere, the sort of a block's lines included, fails the
// run: never a record written without its lines. Under every limit the run
// either converts the map or says so.
TEST_F(HostileTest, OutOfMemoryAtAnyLimitFailsTheRun) {
#ifdef KESTROVETOOL_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime needs more address space than the limits leave";
#endif
  if (RunsUnderRunner()) GTEST_SKIP() << "limits are tried on the host's build";
  const int kLines = 3000000;
  std::string map = std::string(kMarkedEntity);
  std::string record = "<entity> { ";
  char line[16];
  for (int i = 0; i < kLines; ++i) {
    std::snprintf(line, sizeof line, "k%07d\n", static_cast<int>((static_cast<long long>(i) * 7919) % kLines));
    map += line;
    std::snprintf(line, sizeof line, "k%07d ", i);  // the same lines in byte order
    record += line;
  }
  map += "}\n";
  record += "} </entity>\n";
  Put("oom.map", map);
  int converted = 0;
  int failed = 0;
  for (long limit_kb : {10000L, 20000L, 30000L, 40000L, 60000L, 100000L, 200000L, 600000L}) {
    SCOPED_TRACE("limit " + std::to_string(limit_kb) + " KiB");
    Outcome outcome = Run({"oom.map", "out.kst"}, StdoutTo::kCapture, 120,
                          RunSetting{"ulimit -v " + std::to_string(limit_kb), "", ""});
    EXPECT_FALSE(outcome.signalled);
    if (outcome.status == 0) {
      ++converted;
      EXPECT_TRUE(SameBytes(Read("out.kst"), Wrapped(record)));
      EXPECT_EQ(outcome.out, kBanner + Summary(1));
    } else {
      ++failed;
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(Read("out.kst"), "");
      EXPECT_EQ(outcome.err.compare(0, 8, "oom.map:"), 0) << outcome.err;
      EXPECT_NE(outcome.err.find(" out of memory\r\n"), std::string::npos) << outcome.err;
    }
  }
  // The limits reach from too little to enough.
  EXPECT_GT(converted, 0);
  EXPECT_GT(failed, 0);
}

// Maps of every shape that the one reading once held whole, each of about
// 64 MiB or more: an entity's record of any size is sorted in runs and
// handed on as it is written, and what never reaches a record is not kept.
TEST_F(HostileTest, MapsOfEveryShapeInBoundedMemory) {
  struct Shape {
    const char* name;
    std::string map;
    std::string records;
    int count;
    std::string messages = "";
  };
  const std::vector<std::function<Shape()>> shapes = {
      [] {
        // An editor that indents brush braces with a tab: every brush line,
        // brace lines included, is a key line of the marked worldspawn. In
        // byte order: the tab and "{" lines, the tab and "}" lines, then the
        // plane lines, whose first numbers are of one width.
        const std::size_t brushes = 250000;
        std::string map = "{\n\"classname\" \"worldspawn\"\n\"kestrove\" \"\"\n";
        std::string planes;
        char line[96];
        for (std::size_t i = 0; i < brushes; ++i) {
          map += "\t{\n";
          for (std::size_t p = 0; p < 6; ++p) {
            // The brushes in a scrambled order (7919 is prime to their count).
            std::snprintf(line, sizeof line, "( %07zu 0 0 ) ( 1 0 0 ) ( 0 1 0 ) base/floor 0 0 0 1 1",
                          (i * 7919 % brushes) * 6 + p);
            map += line;
            map += "\n";
          }
          map += "\t}\n";
        }
        map += "}\n";
        for (std::size_t n = 0; n < brushes * 6; ++n) {
          std::snprintf(line, sizeof line, "( %07zu 0 0 ) ( 1 0 0 ) ( 0 1 0 ) base/floor 0 0 0 1 1 ", n);
          planes += line;
        }
        return Shape{"indented-braces.map", map,
                     "<entity> { \"classname\" \"worldspawn\" " + Repeat("\t{ ", brushes) + Repeat("\t} ", brushes) +
                         planes + "} </entity>\n",
                     1};
      },
      [] {
        // Ten million key lines of an unmarked block, then a marked entity.
        return Shape{"unmarked-lines.map",
                     "{\n" + Repeat("\"k\" \"v\"\n", 10000000) + "}\n" + kMarkedEntity + "\"a\" \"b\"\n}\n",
                     "<entity> { \"a\" \"b\" } </entity>\n", 1};
      },
      [] {
        // The same lines outside every block: without a marker, they write nothing.
        return Shape{"top-level-lines.map",
                     Repeat("\"k\" \"v\"\n", 10000000) + kMarkedEntity + "\"a\" \"b\"\n}\n",
                     "<entity> { \"a\" \"b\" } </entity>\n", 1};
      },
      [] {
        // A marked worldspawn of plain brushes, with a block of one brush
        // near its end: its bounds are written, then the brush before it in
        // the map, whole, which closes the record.
        const std::size_t brushes = 250000;
        std::string map = "{\n\"classname\" \"worldspawn\"\n\"kestrove\" \"\"\n";
        for (std::size_t i = 0; i < brushes; ++i) {
          map += "{\n";
          for (int p = 0; p < 6; ++p) {
            map += "( " + std::to_string(i % 4000) + " " + std::to_string(p) + " 0 ) ( 128 0 0 ) ( 0 -64 32 ) t 0 0 0 1 1\n";
          }
          map += "}\n";
          if (i == brushes - 10) map += "{\n{\n( -5 6 -7 ) inner\n}\n}\n";
        }
        map += "}\n";
        const std::string last = std::to_string((brushes - 10) % 4000);
        std::string written;
        for (int p = 0; p < 6; ++p) written += "( " + last + " " + std::to_string(p) + " 0 ) ( 128 0 0 ) ( 0 -64 32 ) t 0 0 0 1 1 ";
        return Shape{"block-of-blocks.map", map,
                     "<entity> { \"classname\" \"worldspawn\" \"mins\" \"-5 6 -7\" \"maxs\" \"-5 6 -7\" " + written +
                         "} </entity>\n",
                     1};
      },
      [] {
        // 70,000 key lines of a kilobyte each, in a scrambled order.
        const std::size_t lines = 70000;
        const std::string value(1000, 'v');
        char key[16];
        std::string map = std::string(kMarkedEntity);
        std::string record = "<entity> { ";
        for (std::size_t i = 0; i < lines; ++i) {
          std::snprintf(key, sizeof key, "\"k%06zu\" \"", i * 7919 % lines);
          map += key + value + "\"\n";
          std::snprintf(key, sizeof key, "\"k%06zu\" \"", i);
          record += key + value + "\" ";
        }
        return Shape{"kilobyte-lines.map", map + "}\n", record + "} </entity>\n", 1};
      },
      [] {
        // A marked worldspawn saved with fractional coordinates: five of the
        // six planes of each brush start with an x of 1.5 and are reported,
        // brush by brush from the last read, each brush's lines in byte
        // order; the sixth, a readable point, gives the bounds.
        const int brushes = 220000;
        std::string map = "{\n\"classname\" \"worldspawn\"\n\"kestrove\" \"\"\n";
        std::string messages;
        char line[96];
        for (int i = 0; i < brushes; ++i) {
          map += "{\n";
          for (int p = 4; p >= 0; --p) {
            std::snprintf(line, sizeof line, "( 1.5 %d %d ) ( 128 0 0 ) ( 0 -64 32 ) t 0 0 0 1 1\n", p, i);
            map += line;
          }
          map += "( " + std::to_string(i) + " 2 3 ) ( 128 0 0 ) ( 0 -64 32 ) t 0 0 0 1 1\n}\n";
        }
        map += "}\n";
        messages.reserve(std::size_t{brushes} * 5 * 70);
        for (int i = brushes; i-- > 0;) {
          for (int p = 0; p <= 4; ++p) {
            std::snprintf(line, sizeof line, "Error in brush : \"( 1.5 %d %d ) ( 128 0 0 ) ( 0 -64 32 ) t 0 0 0 1 1\"\n", p, i);
            messages += line;
          }
        }
        return Shape{"fractional-points.map", map,
                     "<entity> { \"classname\" \"worldspawn\" \"mins\" \"0 2 3\" \"maxs\" \"" +
                         std::to_string(brushes - 1) + " 2 3\" } </entity>\n",
                     1, messages};
      },
      [] {
        // Five million marker lines in one entity: each opens the record again.
        const int markers = 5000000;
        return Shape{"marker-lines.map",
                     "{\n\"classname\" \"info_null\"\n" + Repeat("\"kestrove\" \"\"\n", markers) + "}\n",
                     Repeat("<entity> { ", markers) + "\"classname\" \"info_null\" } </entity>\n", markers};
      },
      [] {
        // Two and a half million small marked entities, written last first.
        const int entities = 2500000;
        std::string map;
        std::string records;
        map.reserve(std::size_t{entities} * 32);
        records.reserve(std::size_t{entities} * 40);
        for (int i = 0; i < entities; ++i) map += "{\n\"kestrove\" \"\"\n\"n\" \"" + std::to_string(i) + "\"\n}\n";
        for (int i = entities; i-- > 0;) records += "<entity> { \"n\" \"" + std::to_string(i) + "\" } </entity>\n";
        return Shape{"many-records.map", map, records, entities};
      },
  };
  for (const auto& make : shapes) {
    const Shape shape = make();
    SCOPED_TRACE(shape.name);
    ASSERT_GT(shape.map.size(), 64 * kMiB);
    ExpectConverted(RunWithin(shape.name, shape.map, kBoundedMemory), shape.records, shape.count, shape.messages);
    // On standard output too, where the records and messages share a stream
    // (the messages of a record stand inside it: no shape has both).
    const Outcome out = RunWithin(shape.name, shape.map, kBoundedMemory, false);
    EXPECT_EQ(out.status, 0);
    if (shape.messages.empty()) {
      EXPECT_TRUE(SameBytes(out.out, kBanner + Wrapped(shape.records) + Summary(shape.count)));
    }
  }
}

}  // namespace
