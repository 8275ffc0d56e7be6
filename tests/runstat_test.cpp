// The measuring helper every end-to-end run goes through (kestrove_runstat,
// bench/runstat.cpp), run the way the harness runs it: what it reports of
// a command's end and of its memory, what it says when it cannot report,
// and that a run past its deadline is killed with everything it started.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/tool_test.h"

namespace {

// With KESTROVE_TOUCH_MIB=N in its environment, this program runs no test:
// it takes N MiB, writes to every page of them and ends, a command whose
// size the helper must report.
struct TouchWhenAsked {
  TouchWhenAsked() {
    const char* mib = std::getenv("KESTROVE_TOUCH_MIB");
    if (mib == nullptr) return;
    const std::size_t size = static_cast<std::size_t>(std::strtoul(mib, nullptr, 10)) << 20;
    volatile char* bytes = static_cast<volatile char*>(std::malloc(size));
    if (bytes == nullptr) std::_Exit(2);
    for (std::size_t at = 0; at < size; at += 4096) bytes[at] = 1;
    std::_Exit(0);
  }
} touch_when_asked;

using RunstatTest = ToolTest;

TEST_F(RunstatTest, ReportsThePeakMemoryOfTheCommandAlone) {
  // The test process holds far more than the commands, which must not count:
  // a process made by fork() starts with its parent's pages.
  std::vector<char> held(std::size_t{256} << 20, 1);
  for (long mib : {16L, 128L}) {
    SCOPED_TRACE(std::to_string(mib) + " MiB");
    Outcome outcome = RunMeasured(
        {"/usr/bin/env", "KESTROVE_TOUCH_MIB=" + std::to_string(mib), KESTROVETOOL_RUNSTAT_TESTS_EXE}, dir_ / "run", 60);
    ASSERT_TRUE(outcome.measured) << outcome.helper_err;
    EXPECT_EQ(outcome.status, 0);
    EXPECT_GE(outcome.peak_rss_kb, mib * 1024);
    // The program itself, its libraries and, when instrumented, the
    // sanitizers' own memory: far less than what the test process holds.
    EXPECT_LT(outcome.peak_rss_kb, (mib + 64) * 1024);
  }
  EXPECT_EQ(held[held.size() / 2], 1);
}

TEST_F(RunstatTest, ReportsHowTheCommandEnded) {
  struct Case {
    const char* what;
    std::vector<std::string> command;
    HelperParent parent;
    int helper_status;       // the helper's own exit status
    std::string helper_err;  // what it prints
    int status;              // the command's exit status; -1 for none
    int signal;              // the signal that ended the command; 0 for none
  };
  const std::vector<Case> cases = {
      {"an exit status", {"/bin/sh", "-c", "exit 3"}, HelperParent::kPlain, 0, "", 3, 0},
      {"a signal", {"/bin/sh", "-c", "kill -KILL $$"}, HelperParent::kPlain, 0, "", -1, SIGKILL},
      // With SIGCHLD ignored the system reaps the child itself, and waiting
      // for it fails, unless the helper puts SIGCHLD back to its default.
      {"an exit status, SIGCHLD ignored", {"/bin/sh", "-c", "exit 3"}, HelperParent::kIgnoresSigchld, 0, "", 3, 0},
      {"a signal, SIGCHLD ignored", {"/bin/sh", "-c", "kill -TERM $$"}, HelperParent::kIgnoresSigchld, 0, "", -1,
       SIGTERM},
      {"a program that is not there", {"/no/such/program"}, HelperParent::kPlain, 125,
       "kestrove_runstat: cannot run /no/such/program: No such file or directory\n", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A deadline only a hang reaches.
    Outcome outcome = RunMeasured(c.command, dir_ / "run", 30, c.parent);
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.helper_status, c.helper_status);
    EXPECT_EQ(outcome.helper_err, c.helper_err);
    EXPECT_EQ(outcome.measured, c.helper_status == 0);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.signalled, c.signal != 0);
    EXPECT_EQ(outcome.signal, c.signal);
  }
}

TEST_F(RunstatTest, ARunPastItsDeadlineIsKilledWithAllItStarted) {
  // The write end of a pipe goes to the helper, the shell and both sleeps;
  // the read end sees the end of its input once every one of them is gone.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  Outcome outcome = RunMeasured({"/bin/sh", "-c", "sleep 300 & sleep 300"}, dir_ / "run", 1);
  close(ends[1]);
  EXPECT_TRUE(outcome.timed_out);
  EXPECT_FALSE(outcome.measured);
  pollfd input = {ends[0], POLLIN, 0};
  ASSERT_EQ(poll(&input, 1, 60 * 1000), 1) << "a process of the run outlived its deadline";
  char byte = 0;
  EXPECT_EQ(read(ends[0], &byte, 1), 0);
  close(ends[0]);
}

}  // namespace
