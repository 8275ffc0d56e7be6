// The places kestrovecheck names for a map, for the tests: worked out from
// the definitions of its kinds, on top of the reference reading and walk of
// support/reference_map.h and support/reference_conversion.h, sharing no
// code with the checker or the tool.
#ifndef KESTROVETOOL_TESTS_SUPPORT_REFERENCE_CHECK_H
#define KESTROVETOOL_TESTS_SUPPORT_REFERENCE_CHECK_H

#include <string>
#include <string_view>
#include <vector>

#include "support/reference_conversion.h"

// Every place of every kind, as "LINE TAG", a note of a record as
// "note LINE" and the error as "LINE error", sorted by line, then by text.
// The per-line kinds count once per line; a second marker once per piece;
// the walk's kinds once per time the walk meets them.
std::vector<std::string> RefCheckPlaces(std::string_view map_bytes);
// The same, with the walk's places taken from `conversion`, the reference
// conversion of those same bytes, for a caller that has it already.
std::vector<std::string> RefCheckPlaces(std::string_view map_bytes, const RefConversion& conversion);

// "LINE TAG" for each line of the checker's output `out` for the map
// `name`, in order: "more N TAG" for a count line, "note LINE" for a
// record's note, "LINE error" for the error.
std::vector<std::string> PlacesOf(std::string_view out, const std::string& name);

// The same order for places read off the checker: by line, then by text.
void SortPlaces(std::vector<std::string>& places);

#endif  // KESTROVETOOL_TESTS_SUPPORT_REFERENCE_CHECK_H
