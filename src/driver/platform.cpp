#include "driver/platform.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

// The file a name from the command line leads to, looked up as fopen looks
// it up. On Windows a narrow name is in the code page of the file functions
// (the ANSI one, unless a program switched them to OEM), while
// std::filesystem would read its bytes otherwise and could find another
// file, or none, for any letter outside ASCII.
std::filesystem::path FileName(const char* name) {
#ifdef _WIN32
  const UINT code_page = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
  const int length = MultiByteToWideChar(code_page, 0, name, -1, nullptr, 0);
  if (length > 0) {
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(code_page, 0, name, -1, wide.data(), length) == length) {
      wide.resize(static_cast<std::size_t>(length) - 1);  // the terminating NUL
      return std::filesystem::path(wide);
    }
  }
#endif
  return std::filesystem::path(name);
}

}  // namespace

void PrepareStandardStreams() {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

void AdviseLargePages(void* memory, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Only whole large pages inside the block can be advised.
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(memory) + kLargePage - 1) & ~(kLargePage - 1);
  std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(memory) + size) & ~(kLargePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)memory;
  (void)size;
#endif
}

bool IsSameFile(const char* first, const char* second) {
  std::error_code error;
  return std::filesystem::equivalent(FileName(first), FileName(second), error) && !error;
}

bool IsFolder(const char* name) {
  std::error_code error;
  return std::filesystem::is_directory(FileName(name), error);
}
