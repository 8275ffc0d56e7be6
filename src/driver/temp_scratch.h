// Scratch room in a temporary file that the system deletes when the run
// ends (see OpenTempFile).
#ifndef KESTROVETOOL_DRIVER_TEMP_SCRATCH_H
#define KESTROVETOOL_DRIVER_TEMP_SCRATCH_H

#include <memory>

#include "maptree/scratch.h"

// A new temporary file as scratch room; null when none can be made.
std::unique_ptr<Scratch> MakeTempScratch();

#endif  // KESTROVETOOL_DRIVER_TEMP_SCRATCH_H
