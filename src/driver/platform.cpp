// Offsets of files over 2 GiB, on 32-bit systems too.
#if !defined(_WIN32) && !defined(_FILE_OFFSET_BITS)
#define _FILE_OFFSET_BITS 64
#endif

#include "driver/platform.h"

#include <cerrno>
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
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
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

bool FileSizeOf(std::FILE* file, std::uint64_t* size) {
#ifdef _WIN32
  struct _stat64 info;
  if (_fstat64(_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) return false;
#else
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return false;
#endif
  if (info.st_size < 0) return false;
  *size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool ReadFileAt(std::FILE* file, std::uint64_t offset, char* into, std::size_t size) {
#ifdef _WIN32
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (handle == INVALID_HANDLE_VALUE) return false;
  while (size != 0) {
    // An offset in the request reads there without a seek of its own.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD part = size > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!ReadFile(handle, into, part, &got, &at) || got == 0) return false;
#else
  const int descriptor = fileno(file);
  while (size != 0) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    const ssize_t got = pread(descriptor, into, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
#endif
    into += got;
    offset += static_cast<std::uint64_t>(got);
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool IsSameFile(const char* first, const char* second) {
  std::error_code error;
  return std::filesystem::equivalent(FileName(first), FileName(second), error) && !error;
}

bool IsFolder(const char* name) {
  std::error_code error;
  return std::filesystem::is_directory(FileName(name), error);
}
