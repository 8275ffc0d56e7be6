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

// Which places a check shows: by default, those that change the Kestrove
// file or explain a record that is missing; with --unmarked, every one.
enum class RefShown { kDefault, kUnmarked };

// Every place that is shown, of every kind, as "LINE TAG", a note of a
// record as "note LINE" and the error as "LINE error", sorted by line,
// then by text. The per-line kinds count once per line; a second marker
// once per piece; the walk's kinds once per time the walk meets them.
std::vector<std::string> RefCheckPlaces(std::string_view map_bytes, RefShown shown = RefShown::kDefault);
// The same, with the walk's places taken from `conversion`, the reference
// conversion of those same bytes, for a caller that has it already.
std::vector<std::string> RefCheckPlaces(std::string_view map_bytes, const RefConversion& conversion,
                                        RefShown shown = RefShown::kDefault);
// What the notes of --records say, as "LINE TEXT" (TEXT without its tag),
// sorted as above.
std::vector<std::string> RefCheckNotes(const RefConversion& conversion);

// The notes in the checker's output `out` for the map `name`, as
// RefCheckNotes gives them, in order.
std::vector<std::string> NotesOf(std::string_view out, const std::string& name);

// "LINE TAG" for each line of the checker's output `out` for the map
// `name`, in order: "more N TAG" for a count line, "note LINE" for a
// record's note, "LINE error" for the error.
std::vector<std::string> PlacesOf(std::string_view out, const std::string& name);

// The same order for places read off the checker: by line, then by text.
void SortPlaces(std::vector<std::string>& places);

#endif  // KESTROVETOOL_TESTS_SUPPORT_REFERENCE_CHECK_H
