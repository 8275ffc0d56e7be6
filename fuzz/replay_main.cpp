// Feeds files to the fuzz entry point one at a time, without libFuzzer, so
// that every build (g++ included) runs the seed corpus through the same
// checks. Arguments are files or folders (read one level deep); those after
// "--optional" may be missing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

namespace {

bool Replay(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "cannot read %s\n", file.string().c_str());
    return false;
  }
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool optional = false;
  std::size_t replayed = 0;
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--optional") == 0) {
      optional = true;
      continue;
    }
    const fs::path path = argv[i];
    std::error_code error;
    if (!fs::exists(path, error)) {
      if (optional) {
        std::printf("skipped %s: not present\n", path.string().c_str());
        continue;
      }
      std::fprintf(stderr, "no such file or folder: %s\n", path.string().c_str());
      status = 1;
      continue;
    }
    std::vector<fs::path> files;
    if (fs::is_directory(path, error)) {
      for (const fs::directory_entry& entry : fs::directory_iterator(path, error)) {
        if (entry.is_regular_file(error)) files.push_back(entry.path());
      }
    } else {
      files.push_back(path);
    }
    for (const fs::path& file : files) {
      if (Replay(file)) {
        ++replayed;
      } else {
        status = 1;
      }
    }
  }
  std::printf("replayed %zu inputs\n", replayed);
  return replayed == 0 ? 1 : status;
}
