// Room outside memory for the runs the tests drive in process, handed in
// where the programs hand in their temporary files: kept in memory, it
// fails as the test plans and tallies what it was asked, so that a test
// sees which of a run's bytes went there and what the run says when that
// room fails.
#ifndef KESTROVETOOL_TESTS_SUPPORT_PLANNED_SCRATCH_H
#define KESTROVETOOL_TESTS_SUPPORT_PLANNED_SCRATCH_H

#include <cstdint>
#include <memory>

#include "maptree/scratch.h"

// How the rooms made from now on behave. The counts are over all of them
// together, as a folder of temporary files would fill.
struct ScratchPlan {
  bool none = false;  // none can be had: the maker gives null
  // A read that would take the bytes read back past this fails, and so
  // does every read after it.
  std::uint64_t reads_allowed = UINT64_MAX;
  // An append that would take the bytes kept past this fails, and so does
  // every append after it.
  std::uint64_t writes_allowed = UINT64_MAX;
};

// A plan whose reads fail once they would take the bytes read past `bytes`.
inline ScratchPlan ReadsFailPast(std::uint64_t bytes) {
  ScratchPlan plan;
  plan.reads_allowed = bytes;
  return plan;
}

// A plan whose appends fail once they would take the bytes kept past `bytes`.
inline ScratchPlan WritesFailPast(std::uint64_t bytes) {
  ScratchPlan plan;
  plan.writes_allowed = bytes;
  return plan;
}

// A plan under which no room can be had.
inline ScratchPlan NoScratch() {
  ScratchPlan plan;
  plan.none = true;
  return plan;
}

// What the rooms were asked since the plan was set.
struct ScratchTally {
  int asked = 0;  // calls of the maker, null answers included
  std::uint64_t written = 0;  // bytes appended
  std::uint64_t read = 0;     // bytes read back
  int failed_reads = 0;
  int failed_writes = 0;
};

// Sets the plan for the rooms made from now on, and zeroes the tally.
void PlanScratch(const ScratchPlan& plan);

// The tally since PlanScratch.
const ScratchTally& ScratchTallied();

// A ScratchMaker: a new room as the plan says, or null when it says none.
std::unique_ptr<Scratch> MakePlannedScratch();

#endif  // KESTROVETOOL_TESTS_SUPPORT_PLANNED_SCRATCH_H
