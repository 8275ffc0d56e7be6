#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "maptree/piece_nesting.h"

namespace {

// A step as its role's letter ("o", "c", "s" for stray, "/" and "t") and its depth.
std::string Spelled(PieceStep step) {
  const char* role = "";
  switch (step.role) {
    case PieceRole::kOpen:
      role = "o";
      break;
    case PieceRole::kClose:
      role = "c";
      break;
    case PieceRole::kStrayClose:
      role = "s";
      break;
    case PieceRole::kComment:
      role = "/";
      break;
    case PieceRole::kText:
      role = "t";
      break;
  }
  return role + std::to_string(step.depth);
}

TEST(PieceNestingTest, EachPieceIsTakenAtTheDepthOfItsBlock) {
  const struct {
    const char* name;
    std::uint64_t open;  // blocks open before the first piece
    const char* kinds;  // each piece as its first character, "t" for text
    std::vector<std::string> steps;
  } cases[] = {
      {"an entity with a brush, then a root line", 0, "{t{t}}t", {"o1", "t1", "o2", "t2", "c2", "c1", "t0"}},
      {"two top-level blocks", 0, "{}{t}", {"o1", "c1", "o1", "t1", "c1"}},
      {"comments stand where they are", 0, "/{/{/}/}/", {"/0", "o1", "/1", "o2", "/2", "c2", "/1", "c1", "/0"}},
      {"a stray close first", 0, "}{", {"s0", "o1"}},
      {"a stray close after a block leaves the count at 0", 0, "{}}{}", {"o1", "c1", "s0", "o1", "c1"}},
      {"the map ends inside blocks", 0, "{{{t", {"o1", "o2", "o3", "t3"}},
      {"started inside a block", 1, "t{}}}", {"t1", "o2", "c2", "c1", "s0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PieceNesting nesting(c.open);
    std::vector<std::string> steps;
    for (const char* letter = c.kinds; *letter != '\0'; ++letter) {
      steps.push_back(Spelled(nesting.Take(PieceKindOf(letter, 1))));
    }
    EXPECT_EQ(steps, c.steps);
  }
}

TEST(PieceNestingTest, AMillionBlocksDeepCloseInTurnThenOneMoreIsStray) {
  constexpr std::uint64_t kDepth = 1000000;
  PieceNesting nesting;
  std::uint64_t wrong = 0;
  for (std::uint64_t depth = 1; depth <= kDepth; ++depth) {
    const PieceStep step = nesting.Take(PieceKind::kOpen);
    if (step.role != PieceRole::kOpen || step.depth != depth) ++wrong;
  }
  EXPECT_EQ(Spelled(nesting.Take(PieceKind::kText)), "t1000000");
  for (std::uint64_t depth = kDepth; depth >= 1; --depth) {
    const PieceStep step = nesting.Take(PieceKind::kClose);
    if (step.role != PieceRole::kClose || step.depth != depth) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(Spelled(nesting.Take(PieceKind::kClose)), "s0");
  EXPECT_EQ(Spelled(nesting.Take(PieceKind::kText)), "t0");
}

}  // namespace
