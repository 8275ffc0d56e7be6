// Offsets of files over 2 GiB, on 32-bit systems too.
#if !defined(_WIN32) && !defined(_FILE_OFFSET_BITS)
#define _FILE_OFFSET_BITS 64
#endif

#include "driver/platform.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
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
#include <fcntl.h>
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
  // Started without standard input, output or error, a program would see
  // the first files it opens take those descriptors: the map on standard
  // output, the Kestrove file on standard error, which would then get the
  // console's texts. The null device fills them instead, opened the other
  // way round (written to as standard input, read from as the others), so
  // that using them fails as before.
#ifdef _WIN32
  // Each open takes the lowest free descriptor; the C runtime tells of no
  // closed one without complaining of it.
  for (;;) {
    int descriptor = _open("NUL", _O_RDONLY | _O_BINARY);
    if (descriptor == 0) {
      _close(descriptor);
      descriptor = _open("NUL", _O_WRONLY | _O_BINARY);
    }
    if (descriptor < 0) break;
    if (descriptor > 2) {
      _close(descriptor);
      break;
    }
  }
#else
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    // The lowest free descriptor is this one: those below it are open.
    if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) open("/dev/null", descriptor == 0 ? O_WRONLY : O_RDONLY);
  }
#endif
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

std::FILE* StandardInputInBinary() {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  return stdin;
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

std::size_t ReadSomeAt(std::FILE* file, std::uint64_t offset, char* into, std::size_t size, bool* failed) {
  if (size == 0) return 0;
#ifdef _WIN32
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (handle == INVALID_HANDLE_VALUE) {
    *failed = true;
    return 0;
  }
  // An offset in the request reads there without a seek of its own.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const DWORD part = size > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!ReadFile(handle, into, part, &got, &at)) {
    if (GetLastError() != ERROR_HANDLE_EOF) *failed = true;
    return 0;
  }
  return got;
#else
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
    *failed = true;
    return 0;
  }
  for (;;) {
    const ssize_t got = pread(fileno(file), into, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) *failed = true;
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }
#endif
}

bool ReadFileAt(std::FILE* file, std::uint64_t offset, char* into, std::size_t size) {
  bool failed = false;
  while (size != 0) {
    const std::size_t got = ReadSomeAt(file, offset, into, size, &failed);
    if (got == 0) return false;
    into += got;
    offset += got;
    size -= got;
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

bool IsFolder(const char* name) {
  std::error_code error;
  return std::filesystem::is_directory(FileName(name), error);
}

namespace {

#ifdef _WIN32
// A C stream over `handle`, which it then owns; null, with the handle
// closed, when none can be made.
std::FILE* StreamOfHandle(HANDLE handle, int flags, const char* mode) {
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (descriptor == -1) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(descriptor, mode);
  if (file == nullptr) _close(descriptor);
  return file;
}
#endif

// True when `name` ends in ".map", in any letter case.
template <typename Char>
bool HasMapSuffix(const std::basic_string<Char>& name) {
  if (name.size() < 4) return false;
  const Char* suffix = name.data() + name.size() - 4;
  auto lower = [](Char c) { return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c; };
  return suffix[0] == '.' && lower(suffix[1]) == 'm' && lower(suffix[2]) == 'a' && lower(suffix[3]) == 'p';
}

}  // namespace

std::FILE* OpenOutput(const char* name, std::FILE* map, bool* refused) {
  *refused = false;
  const std::filesystem::path path = FileName(name);
  // Whether the output is the map is told by the files themselves, which
  // covers every spelling of its name: the output is opened first, without
  // emptying it, and emptied once it is known to be neither the map nor
  // another one.
#ifdef _WIN32
  // Windows opens "c.map.", "c.map::$DATA" or a short name as c.map: only
  // the name of the file that was opened tells whether it is a map.
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  // Only a file on disk has a final name and a size to empty: a device (NUL,
  // a console, a pipe) is written as it is.
  if (existed && GetFileType(handle) == FILE_TYPE_DISK) {
    const HANDLE map_handle =
        map != nullptr ? reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(map))) : INVALID_HANDLE_VALUE;
    BY_HANDLE_FILE_INFORMATION output_info;
    BY_HANDLE_FILE_INFORMATION map_info;
    const bool is_map = map_handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &output_info) &&
                        GetFileInformationByHandle(map_handle, &map_info) &&
                        output_info.dwVolumeSerialNumber == map_info.dwVolumeSerialNumber &&
                        output_info.nFileIndexHigh == map_info.nFileIndexHigh &&
                        output_info.nFileIndexLow == map_info.nFileIndexLow;
    std::wstring final_name(32768, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(handle, final_name.data(), static_cast<DWORD>(final_name.size()),
                                                   FILE_NAME_NORMALIZED);
    final_name.resize(length < final_name.size() ? length : 0);
    if (is_map || HasMapSuffix(final_name) || HasMapSuffix(std::string(name))) {
      CloseHandle(handle);
      *refused = true;
      return nullptr;
    }
    if (SetEndOfFile(handle) == 0) {
      CloseHandle(handle);
      return nullptr;
    }
  }
  return StreamOfHandle(handle, _O_WRONLY | _O_BINARY, "wb");
#else
  std::error_code error;
  if (std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
    // Through a symbolic link, the file written is the one it leads to. A
    // hard link is a name of its own: nothing tells it from another map's.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    if (HasMapSuffix(std::string(name)) || (!error && HasMapSuffix(resolved.filename().string()))) {
      *refused = true;
      return nullptr;
    }
  }
  int descriptor;
  do {
    descriptor = open(name, O_WRONLY | O_CREAT, 0666);
  } while (descriptor == -1 && errno == EINTR);
  if (descriptor == -1) return nullptr;
  struct stat output;
  struct stat input;
  if (fstat(descriptor, &output) != 0) {
    close(descriptor);
    return nullptr;
  }
  if (map != nullptr && fstat(fileno(map), &input) == 0 && input.st_dev == output.st_dev &&
      input.st_ino == output.st_ino) {
    close(descriptor);
    *refused = true;
    return nullptr;
  }
  // A FIFO or a device is written as it is.
  int emptied = 0;
  if (S_ISREG(output.st_mode)) {
    do {
      emptied = ftruncate(descriptor, 0);
    } while (emptied != 0 && errno == EINTR);
  }
  std::FILE* file = emptied == 0 ? fdopen(descriptor, "wb") : nullptr;
  if (file == nullptr) close(descriptor);
  return file;
#endif
}

std::size_t ReadSome(std::FILE* file, char* into, std::size_t size, bool* failed) {
#ifdef _WIN32
  const unsigned part = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
  const int got = _read(_fileno(file), into, part);
  if (got < 0) *failed = true;
  return got > 0 ? static_cast<std::size_t>(got) : 0;
#else
  for (;;) {
    const ssize_t got = read(fileno(file), into, size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) *failed = true;
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }
#endif
}

std::FILE* OpenTempFile() {
#ifdef _WIN32
  // tmpfile() may try the root of the drive, where a user cannot write.
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"kst", 0, name) == 0) return nullptr;
  HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DeleteFileW(name);
    return nullptr;
  }
  return StreamOfHandle(handle, _O_RDWR | _O_BINARY, "w+b");
#else
  const char* folder = std::getenv("TMPDIR");
  std::string pattern = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  pattern += "/kestrovetool-XXXXXX";
  const int descriptor = mkstemp(pattern.data());
  if (descriptor == -1) return nullptr;
  // Gone from the folder at once: the file lasts as long as it is open.
  unlink(pattern.c_str());
  std::FILE* file = fdopen(descriptor, "w+b");
  if (file == nullptr) close(descriptor);
  return file;
#endif
}
