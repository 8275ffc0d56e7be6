#include "maptree/line_text.h"

#include <algorithm>
#include <limits>

namespace {

// Space, or one of tab, line feed, vertical tab, form feed and carriage
// return, which stand together from 9 to 13.
bool IsSpace(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t'; }
bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

}  // namespace

int LineRank(std::string_view text) {
  if (HoldsMarker(text)) return 0;
  if (text.find("classname") != std::string_view::npos) return 1;
  if (text.find("origin") != std::string_view::npos) return 2;
  return 3;
}

int ScanPoint(std::string_view text, std::int32_t point[3]) {
  const char* at = text.data();
  const char* const end = at + text.size();
  if (at == end || *at != '(') return 0;
  ++at;
  for (int axis = 0; axis < 3; ++axis) {
    while (at != end && IsSpace(*at)) ++at;
    bool negative = false;
    if (at != end && (*at == '+' || *at == '-')) {
      negative = *at == '-';
      ++at;
    }
    if (at == end || !IsDigit(*at)) return axis;
    // Past 2^31 the value is pinned: it saturates either way. Ten digits
    // cannot pass it, so only longer numbers are checked as they grow.
    constexpr std::int64_t kLimit = std::int64_t{1} << 31;
    std::int64_t value = 0;
    int digits = 0;
    for (; at != end && IsDigit(*at) && digits < 10; ++at, ++digits) value = value * 10 + (*at - '0');
    for (; at != end && IsDigit(*at); ++at) {
      if (value <= kLimit) value = value * 10 + (*at - '0');
    }
    if (negative) value = -value;
    value = std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max());
    point[axis] = static_cast<std::int32_t>(value);
  }
  return 3;
}
