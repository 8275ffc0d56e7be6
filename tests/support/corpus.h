// Where the real maps for the corpus tests are: never part of the project,
// so the tests that read them skip when there are none.
#ifndef KESTROVETOOL_TESTS_SUPPORT_CORPUS_H
#define KESTROVETOOL_TESTS_SUPPORT_CORPUS_H

#include <cstdlib>
#include <filesystem>

// The folder of real maps: KESTROVETOOL_CORPUS when it is set at run time,
// else the one beside the project that the build names.
inline std::filesystem::path CorpusFolder() {
  const char* chosen = std::getenv("KESTROVETOOL_CORPUS");
  if (chosen != nullptr && *chosen != '\0') return std::filesystem::path(chosen);
  return std::filesystem::path(KESTROVETOOL_DEFAULT_CORPUS);
}

#endif  // KESTROVETOOL_TESTS_SUPPORT_CORPUS_H
