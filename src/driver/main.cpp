// Entry point: every failure thrown from deep inside the run ends here, as
// exit status 1 with one line on standard error.
#include <new>

#include "driver/platform.h"
#include "driver/run.h"

int main(int argc, char** argv) {
  PrepareStandardStreams();
  OutStream& out = StandardOutput();
  OutStream& err = StandardError();
  const char* map_name = argc > 1 ? argv[1] : "";
  try {
    return Run(argc, argv, out, err);
  } catch (const char*) {
    ReportFailure(map_name, out, err);
  } catch (const std::bad_alloc&) {
    g_failure = "out of memory";
    g_failureLine = 0;
    ReportFailure(map_name, out, err);
  }
  return 1;
}
