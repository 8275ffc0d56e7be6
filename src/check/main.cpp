// Entry point of the checker.
#include "check/check_run.h"
#include "driver/platform.h"
#include "driver/temp_scratch.h"

int main(int argc, char** argv) {
  PrepareStandardStreams();
  return RunCheck(argc, argv, StandardOutput(), StandardError(), StandardInputInBinary(), MakeTempScratch);
}
