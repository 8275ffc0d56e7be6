// Finding line feeds and the marker word in raw map bytes: the two scans that
// run over every byte of a map, kept in one place with a plain version that
// every compiler builds and a 16-bytes-at-a-time version where SSE2 exists.
#ifndef KESTROVETOOL_MAPTREE_LINE_SCAN_H
#define KESTROVETOOL_MAPTREE_LINE_SCAN_H

#include <cstddef>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define KESTROVETOOL_SSE2 1
#include <emmintrin.h>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif
#endif

// The marker word that makes an entity a record, and its length.
constexpr char kMarkerWord[] = "kestrove";
constexpr std::size_t kMarkerLength = sizeof kMarkerWord - 1;

// The first line feed in [from, end), or end when there is none; the plain
// version, which the fast one must always agree with.
inline const char* FindLineFeedPortable(const char* from, const char* end) {
  const void* found = std::memchr(from, '\n', static_cast<std::size_t>(end - from));
  return found != nullptr ? static_cast<const char*>(found) : end;
}

// The first place in [from, end) where the whole marker word starts, or end;
// the plain version.
const char* FindMarkerPortable(const char* from, const char* end);

#ifdef KESTROVETOOL_SSE2
namespace line_scan_detail {
// The index of the lowest set bit of a non-zero mask.
inline unsigned LowestBit(unsigned mask) {
#if defined(_MSC_VER) && !defined(__clang__)
  unsigned long index;
  _BitScanForward(&index, mask);
  return static_cast<unsigned>(index);
#else
  return static_cast<unsigned>(__builtin_ctz(mask));
#endif
}
}  // namespace line_scan_detail
#endif

// The first line feed in [from, end), or end when there is none. Map lines
// are short, so this is called once a line: a library call costs more than
// the search itself.
inline const char* FindLineFeed(const char* from, const char* end) {
#ifdef KESTROVETOOL_SSE2
  const __m128i feed = _mm_set1_epi8('\n');
  while (end - from >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed)));
    if (mask != 0) return from + line_scan_detail::LowestBit(mask);
    from += 16;
  }
#endif
  return FindLineFeedPortable(from, end);
}

// The first place in [from, end) where the whole marker word starts, or end.
const char* FindMarker(const char* from, const char* end);

#endif  // KESTROVETOOL_MAPTREE_LINE_SCAN_H
