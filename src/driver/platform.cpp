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
// GetFileInformationByHandleEx, for the change time, came with Vista.
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0600
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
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
#ifdef SIGXFSZ
  // Past a file size limit, a write fails and is reported like any other.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

bool operator==(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.file == b.file && a.size == b.size && a.modified == b.modified &&
         a.changed == b.changed;
}

bool IdentityOf(std::FILE* file, FileIdentity* identity) {
#ifdef _WIN32
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO times;
  if (!GetFileInformationByHandle(handle, &info) ||
      !GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  identity->device = info.dwVolumeSerialNumber;
  identity->file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity->size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  identity->modified = times.LastWriteTime.QuadPart;
  identity->changed = times.ChangeTime.QuadPart;
#else
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return false;
  identity->device = static_cast<std::uint64_t>(info.st_dev);
  identity->file = static_cast<std::uint64_t>(info.st_ino);
  identity->size = static_cast<std::uint64_t>(info.st_size);
#if defined(__APPLE__)
  identity->modified = info.st_mtimespec.tv_sec * 1000000000LL + info.st_mtimespec.tv_nsec;
  identity->changed = info.st_ctimespec.tv_sec * 1000000000LL + info.st_ctimespec.tv_nsec;
#else
  identity->modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
  identity->changed = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000LL + info.st_ctim.tv_nsec;
#endif
#endif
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

bool EmptyOpenFile(std::FILE* file) {
  FileIdentity identity;
  if (!IdentityOf(file, &identity)) return true;
  if (std::fflush(file) != 0) return false;
#ifdef _WIN32
  return _chsize_s(_fileno(file), 0) == 0;
#else
  int result;
  do {
    result = ftruncate(fileno(file), 0);
  } while (result != 0 && errno == EINTR);
  return result == 0;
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

bool Exists(const char* name) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(FileName(name), error));
}
