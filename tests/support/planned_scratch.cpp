#include "support/planned_scratch.h"

#include <cstring>
#include <string>

namespace {

// The maker is a plain function: what it follows lives here.
ScratchPlan g_plan;
ScratchTally g_tally;
bool g_reads_broken = false;
bool g_writes_broken = false;

class PlannedScratch final : public Scratch {
 public:
  bool Append(const char* data, std::size_t size) override {
    if (g_writes_broken || size > g_plan.writes_allowed - g_tally.written) {
      g_writes_broken = true;
      ++g_tally.failed_writes;
      return false;
    }
    bytes_.append(data, size);
    g_tally.written += size;
    return true;
  }

  bool ReadAt(std::uint64_t offset, char* into, std::size_t size) override {
    if (g_reads_broken || size > g_plan.reads_allowed - g_tally.read) {
      g_reads_broken = true;
      ++g_tally.failed_reads;
      return false;
    }
    // The room's callers read only what they wrote: anything else is theirs
    // to get wrong, and fails here as a short file would.
    if (offset > bytes_.size() || size > bytes_.size() - offset) return false;
    if (size != 0) std::memcpy(into, bytes_.data() + offset, size);
    g_tally.read += size;
    return true;
  }

 private:
  std::string bytes_;
};

}  // namespace

void PlanScratch(const ScratchPlan& plan) {
  g_plan = plan;
  g_tally = ScratchTally{};
  g_reads_broken = false;
  g_writes_broken = false;
}

const ScratchTally& ScratchTallied() { return g_tally; }

std::unique_ptr<Scratch> MakePlannedScratch() {
  ++g_tally.asked;
  if (g_plan.none) return nullptr;
  return std::make_unique<PlannedScratch>();
}
