// Loaded into the tool ahead of the C library (LD_PRELOAD), this makes the
// positioned reads of files that have no name left fail with EIO, once
// KESTROVE_FAIL_READS_AFTER bytes of them have been read. The tool's
// temporary files lose their names as soon as they are made; a map never
// does, so only the temporary files fail. The first failed read creates the
// file KESTROVE_FAIL_READS_MARK names, so that a test knows its fault was met.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

using Pread = ssize_t (*)(int, void*, size_t, off_t);
using Pread64 = ssize_t (*)(int, void*, size_t, off64_t);

std::atomic<unsigned long long> g_unnamed_read{0};

bool HasNoName(int descriptor) {
  struct stat status;
  return fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 0;
}

template <typename Real, typename Offset>
ssize_t Read(Real real, int descriptor, void* into, size_t size, Offset offset) {
  if (real == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  if (!HasNoName(descriptor)) return real(descriptor, into, size, offset);
  const char* after = std::getenv("KESTROVE_FAIL_READS_AFTER");
  const unsigned long long allowed = after != nullptr ? std::strtoull(after, nullptr, 10) : 0;
  if (g_unnamed_read.load() >= allowed) {
    if (const char* mark = std::getenv("KESTROVE_FAIL_READS_MARK")) {
      const int made = open(mark, O_WRONLY | O_CREAT, 0644);
      if (made != -1) close(made);
    }
    errno = EIO;
    return -1;
  }
  const ssize_t got = real(descriptor, into, size, offset);
  if (got > 0) g_unnamed_read += static_cast<unsigned long long>(got);
  return got;
}

}  // namespace

extern "C" ssize_t pread(int descriptor, void* into, size_t size, off_t offset) {
  static const Pread real = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, "pread"));
  return Read(real, descriptor, into, size, offset);
}

extern "C" ssize_t pread64(int descriptor, void* into, size_t size, off64_t offset) {
  static const Pread64 real = reinterpret_cast<Pread64>(dlsym(RTLD_NEXT, "pread64"));
  return Read(real, descriptor, into, size, offset);
}
