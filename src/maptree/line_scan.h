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
#endif
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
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

// The index of the lowest set bit of a non-zero mask.
inline unsigned LowestSetBit(unsigned long long mask) {
#if defined(__GNUC__) || defined(__clang__)
  return static_cast<unsigned>(__builtin_ctzll(mask));
#elif defined(_MSC_VER)
  unsigned long index;
  const unsigned long low = static_cast<unsigned long>(mask);
  if (low != 0) {
    _BitScanForward(&index, low);
    return static_cast<unsigned>(index);
  }
  _BitScanForward(&index, static_cast<unsigned long>(mask >> 32));
  return 32 + static_cast<unsigned>(index);
#else
  unsigned index = 0;
  while ((mask & 1) == 0) {
    mask >>= 1;
    ++index;
  }
  return index;
#endif
}

// The first `byte` in [from, end), or end when there is none. Map lines
// are short, so this is called once a line: a library call costs more than
// the search itself.
inline const char* FindByte(const char* from, const char* end, char byte) {
#ifdef KESTROVETOOL_SSE2
  const __m128i wanted = _mm_set1_epi8(byte);
  if (end - from >= 16) {
    for (;; from += 16) {
      // The last 16 bytes are taken whole, overlapping those seen already.
      const bool last = end - from <= 16;
      if (last) from = end - 16;
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
      if (mask != 0) return from + LowestSetBit(mask);
      if (last) return end;
    }
  }
#endif
  for (; from != end; ++from) {
    if (*from == byte) return from;
  }
  return end;
}

// The first line feed in [from, end), or end when there is none.
inline const char* FindLineFeed(const char* from, const char* end) { return FindByte(from, end, '\n'); }

// The first NUL in [from, end), or end when there is none: where a line's
// text ends.
inline const char* FindNul(const char* from, const char* end) { return FindByte(from, end, '\0'); }

// The number of set bits of a mask.
inline unsigned SetBits(unsigned long long mask) {
  mask = mask - ((mask >> 1) & 0x5555555555555555ull);
  mask = (mask & 0x3333333333333333ull) + ((mask >> 2) & 0x3333333333333333ull);
  mask = (mask + (mask >> 4)) & 0x0f0f0f0f0f0f0f0full;
  return static_cast<unsigned>((mask * 0x0101010101010101ull) >> 56);
}

// Which of `count` bytes (64 at most) at `from` are line feeds, braces, the
// marker word's first letter and its second, one bit a byte, the first byte
// lowest.
struct ByteMasks {
  unsigned long long feeds;
  unsigned long long braces;
  unsigned long long k;
  unsigned long long e;
};
inline ByteMasks MasksOf(const char* from, std::size_t count) {
  ByteMasks masks{0, 0, 0, 0};
#ifdef KESTROVETOOL_SSE2
  if (count == 64) {
    const __m128i feed = _mm_set1_epi8('\n'), open = _mm_set1_epi8('{'), close = _mm_set1_epi8('}');
    const __m128i k = _mm_set1_epi8('k'), e = _mm_set1_epi8('e');
    for (int part = 0; part < 4; ++part) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * part));
      const unsigned feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed)));
      const unsigned braces = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, open), _mm_cmpeq_epi8(bytes, close))));
      const unsigned ks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, k)));
      const unsigned es = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, e)));
      masks.feeds |= static_cast<unsigned long long>(feeds) << (16 * part);
      masks.braces |= static_cast<unsigned long long>(braces) << (16 * part);
      masks.k |= static_cast<unsigned long long>(ks) << (16 * part);
      masks.e |= static_cast<unsigned long long>(es) << (16 * part);
    }
    return masks;
  }
#endif
  for (std::size_t i = 0; i < count; ++i) {
    if (from[i] == '\n') masks.feeds |= 1ull << i;
    if (from[i] == '{' || from[i] == '}') masks.braces |= 1ull << i;
    if (from[i] == 'k') masks.k |= 1ull << i;
    if (from[i] == 'e') masks.e |= 1ull << i;
  }
  return masks;
}

// Hands out the line feeds of [from, end) one after the other. Where SSE2
// exists it finds all those of 64 bytes at once, so that a short line costs
// a few instructions; elsewhere it searches from one to the next.
class LineFeeds {
 public:
  LineFeeds(const char* from, const char* end) : next_(from), end_(end) {}

  // The next line feed, or end when none is left.
  const char* Next() {
#ifdef KESTROVETOOL_SSE2
    while (mask_ == 0) {
      if (next_ == end_) return end_;
      base_ = next_;
      if (end_ - next_ >= 64) {
        const __m128i feed = _mm_set1_epi8('\n');
        unsigned long long mask = 0;
        for (int part = 0; part < 4; ++part) {
          const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next_ + 16 * part));
          mask |= static_cast<unsigned long long>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed))))
                  << (16 * part);
        }
        mask_ = mask;
        next_ += 64;
      } else {
        for (int i = 0; next_ != end_; ++i, ++next_) {
          if (*next_ == '\n') mask_ |= 1ull << i;
        }
      }
    }
    const char* at = base_ + LowestSetBit(mask_);
    mask_ &= mask_ - 1;
    return at;
#else
    const char* at = FindLineFeedPortable(next_, end_);
    next_ = at == end_ ? end_ : at + 1;
    return at;
#endif
  }

 private:
  const char* next_;  // the first byte not yet searched
  const char* end_;
#ifdef KESTROVETOOL_SSE2
  const char* base_ = nullptr;    // the first byte of the bytes mask_ tells of
  unsigned long long mask_ = 0;   // their line feeds not handed out yet
#endif
};

// The first place in [from, end) where the whole marker word starts, or end.
const char* FindMarker(const char* from, const char* end);

// The group of the `length` characters at `text` in the order of a block's
// lines: 0 when "kestrove" stands in them, else 1 for "classname", else 2
// for "origin", else 3. The words count only whole, in this letter case.
int LineGroup(const char* text, std::size_t length);
// The same, the plain version.
int LineGroupPortable(const char* text, std::size_t length);

#endif  // KESTROVETOOL_MAPTREE_LINE_SCAN_H
