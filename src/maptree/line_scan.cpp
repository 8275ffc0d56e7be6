#include "maptree/line_scan.h"

const char* FindMarkerPortable(const char* from, const char* end) {
  while (static_cast<std::size_t>(end - from) >= kMarkerLength) {
    const void* k = std::memchr(from, 'k', static_cast<std::size_t>(end - from) - (kMarkerLength - 1));
    if (k == nullptr) break;
    const char* at = static_cast<const char*>(k);
    if (std::memcmp(at, kMarkerWord, kMarkerLength) == 0) return at;
    from = at + 1;
  }
  return end;
}

const char* FindMarker(const char* from, const char* end) {
#ifdef KESTROVETOOL_SSE2
  // Candidates are the places where "ke" starts: rare in map text, so the
  // whole word is compared only there. Each load of 16 bytes needs the byte
  // after them too, and the whole word must fit before `end`.
  const __m128i k = _mm_set1_epi8('k');
  const __m128i e = _mm_set1_epi8('e');
  while (end - from >= 16 + static_cast<std::ptrdiff_t>(kMarkerLength)) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 1));
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, k), _mm_cmpeq_epi8(after, e))));
    while (mask != 0) {
      const char* at = from + LowestSetBit(mask);
      if (std::memcmp(at, kMarkerWord, kMarkerLength) == 0) return at;
      mask &= mask - 1;
    }
    from += 16;
  }
#endif
  return FindMarkerPortable(from, end);
}

namespace {

// Lowers `group` to what the word starting at `at` gives, if one does;
// `left` is how many characters stand from `at` on.
int Lower(int group, const char* at, std::size_t left) {
  switch (*at) {
    case 'k':
      if (left >= kMarkerLength && std::memcmp(at, kMarkerWord, kMarkerLength) == 0) return 0;
      break;
    case 'c':
      if (group > 1 && left >= 9 && std::memcmp(at, "classname", 9) == 0) return 1;
      break;
    case 'o':
      if (group > 2 && left >= 6 && std::memcmp(at, "origin", 6) == 0) return 2;
      break;
    default:
      break;
  }
  return group;
}

}  // namespace

int LineGroupPortable(const char* text, std::size_t length) {
  int group = 3;
  for (std::size_t i = 0; i < length && group != 0; ++i) group = Lower(group, text + i, length - i);
  return group;
}

#ifdef KESTROVETOOL_SSE2
namespace {

// The candidates are the first two letters of each word: "ke", "cl", "or".
// Lowers `group` for the candidates among the 16 characters at `text + i`
// whose bit is set in `keep`.
inline int GroupOf16(int group, const char* text, std::size_t i, std::size_t length, unsigned keep) {
  const char* bytes = text + i;
  const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 1));
  const __m128i pairs = _mm_or_si128(
      _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(here, _mm_set1_epi8('k')), _mm_cmpeq_epi8(after, _mm_set1_epi8('e'))),
                   _mm_and_si128(_mm_cmpeq_epi8(here, _mm_set1_epi8('c')), _mm_cmpeq_epi8(after, _mm_set1_epi8('l')))),
      _mm_and_si128(_mm_cmpeq_epi8(here, _mm_set1_epi8('o')), _mm_cmpeq_epi8(after, _mm_set1_epi8('r'))));
  for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(pairs)) & keep; mask != 0 && group != 0;
       mask &= mask - 1) {
    const std::size_t at = i + LowestSetBit(mask);
    group = Lower(group, text + at, length - at);
  }
  return group;
}

}  // namespace
#endif

int LineGroup(const char* text, std::size_t length) {
#ifdef KESTROVETOOL_SSE2
  // Each step looks at 16 candidates and the character after each.
  if (length >= 17) {
    int group = 3;
    std::size_t i = 0;
    for (; i + 17 <= length && group != 0; i += 16) group = GroupOf16(group, text, i, length, ~0u);
    // The candidates left, in one step that ends at the last character.
    if (i + 1 < length && group != 0) {
      const std::size_t last = length - 17;
      group = GroupOf16(group, text, last, length, ~0u << (i - last));
    }
    return group;
  }
#endif
  return LineGroupPortable(text, length);
}
