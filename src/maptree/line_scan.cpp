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
      const char* at = from + line_scan_detail::LowestBit(mask);
      if (std::memcmp(at, kMarkerWord, kMarkerLength) == 0) return at;
      mask &= mask - 1;
    }
    from += 16;
  }
#endif
  return FindMarkerPortable(from, end);
}
