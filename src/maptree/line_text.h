// What the tool reads in the text of one line: the marker and the other
// words that rank a line, and the first point of a brush line.
#ifndef KESTROVETOOL_MAPTREE_LINE_TEXT_H
#define KESTROVETOOL_MAPTREE_LINE_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string_view>

// The marker word that makes an entity a record.
constexpr std::string_view kMarkerWord = "kestrove";

// True when the marker word stands whole in `text`, in this letter case.
inline bool HoldsMarker(std::string_view text) { return text.find(kMarkerWord) != std::string_view::npos; }

// The group of `text` in the order of a block's lines: 0 when "kestrove"
// stands in it, else 1 for "classname", else 2 for "origin", else 3. The
// words count only whole, in this letter case.
int LineGroup(std::string_view text);

// Reads the point at the start of a brush line's `text`, "(" then three
// integers, and returns how many integers it read (3 when the point is
// whole). Numbers are base 10 with an optional sign; white space may stand
// before each; digits beyond the 32-bit range saturate.
int ScanPoint(std::string_view text, std::int32_t point[3]);

#endif  // KESTROVETOOL_MAPTREE_LINE_TEXT_H
