// The least that any converter keeping the whole map as a tree must do:
// read the file in large blocks and make, for every line, a 32-byte node and
// a copy of its text, in pools backed by large pages. No sorting, no
// writing, no checks. Timing it against `wc -l` on the same file shows the
// floor under the tool's own time on a given machine:
//   kestrove_runstat stat kestrove_floor map.map && cat stat
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

struct Node {
  Node* lines;
  Node* next;
  Node* blocks;
  char* text;
};

// `size` bytes that are touched for the first time when used, like the
// tool's pools; on Linux, backed by large pages where the system can.
char* Pool(std::size_t size) {
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  char* raw = static_cast<char*>(std::malloc(size + kLargePage));
  if (raw == nullptr) return nullptr;
  char* aligned = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(raw) + kLargePage - 1) & ~(kLargePage - 1));
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  madvise(aligned, size, MADV_HUGEPAGE);
#endif
  return aligned;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kestrove_floor MAP\n");
    return 2;
  }
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "kestrove_floor: cannot open %s\n", argv[1]);
    return 1;
  }
  // A node and a text for every byte at worst.
  std::fseek(file, 0, SEEK_END);
  const long end = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  const std::size_t limit = static_cast<std::size_t>(end > 0 ? end : 0) + 1;
  char* nodes = Pool(limit * sizeof(Node));
  char* texts = Pool(limit * 2);
  if (nodes == nullptr || texts == nullptr) return 1;
  std::size_t node_bytes = 0;
  std::size_t text_bytes = 0;
  Node* last = nullptr;
  std::vector<char> block(std::size_t{1} << 20);
  std::size_t got;
  while ((got = std::fread(block.data(), 1, block.size(), file)) > 0) {
    const char* start = block.data();
    const char* const stop = start + got;
    while (const char* feed = static_cast<const char*>(std::memchr(start, '\n', static_cast<std::size_t>(stop - start)))) {
      Node* node = reinterpret_cast<Node*>(nodes + node_bytes);
      node_bytes += sizeof(Node);
      const std::size_t length = static_cast<std::size_t>(feed - start);
      char* text = texts + text_bytes;
      std::memcpy(text, start, length);
      text[length] = '\0';
      text_bytes += length + 1;
      *node = Node{nullptr, last, nullptr, text};
      last = node;
      start = feed + 1;
    }
  }
  std::fclose(file);
  std::printf("%zu nodes, %zu bytes of text\n", node_bytes / sizeof(Node), text_bytes);
  return 0;
}
