// Entry point: every failure thrown from deep inside the run ends here, as
// exit status 1 with one line on standard error.
#include <new>

#include "driver/platform.h"
#include "driver/run.h"
#include "driver/temp_scratch.h"

int main(int argc, char** argv) {
  PrepareStandardStreams();
  OutStream& out = StandardOutput();
  OutStream& err = StandardError();
  try {
    return Run(argc, argv, out, err, MakeTempScratch);
  } catch (const std::bad_alloc&) {
    ReportFailure(argc > 1 ? argv[1] : "", "out of memory", 0, out, err);
  }
  return 1;
}
