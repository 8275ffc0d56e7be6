// Where the real maps for the corpus tests are: never part of the project,
// so the tests that read them skip when there are none, unless the run asks
// for them (KESTROVETOOL_REQUIRE_CORPUS=1, as CI does), where a corpus that
// went missing must not pass as a skip.
#ifndef KESTROVETOOL_TESTS_SUPPORT_CORPUS_H
#define KESTROVETOOL_TESTS_SUPPORT_CORPUS_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

// The folder of real maps: KESTROVETOOL_CORPUS when it is set at run time,
// else the one beside the project that the build names.
inline std::filesystem::path CorpusFolder() {
  const char* chosen = std::getenv("KESTROVETOOL_CORPUS");
  if (chosen != nullptr && *chosen != '\0') return std::filesystem::path(chosen);
  return std::filesystem::path(KESTROVETOOL_DEFAULT_CORPUS);
}

// True when the real maps must be there: KESTROVETOOL_REQUIRE_CORPUS is 1.
inline bool CorpusRequired() {
  const char* required = std::getenv("KESTROVETOOL_REQUIRE_CORPUS");
  return required != nullptr && std::strcmp(required, "1") == 0;
}

// Ends a test that found no real maps in `folder` (a path): a failure that
// names the folder when they are required, else a skip with `why`.
#define KESTROVETOOL_WITHOUT_CORPUS(folder, why)                                                     \
  do {                                                                                               \
    if (CorpusRequired()) {                                                                          \
      FAIL() << "no real maps in " << (folder).string() << ", and KESTROVETOOL_REQUIRE_CORPUS is 1"; \
    }                                                                                                \
    GTEST_SKIP() << why;                                                                             \
  } while (false)

#endif  // KESTROVETOOL_TESTS_SUPPORT_CORPUS_H
