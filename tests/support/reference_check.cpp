#include "support/reference_check.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>

#include "support/reference_map.h"

namespace {

const std::string kWord = "kestrove";
const std::string kQuoted = "\"kestrove\"";

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool StartsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

std::uint64_t NumberOf(const std::string& place) {
  std::uint64_t value = 0;
  std::size_t at = place.compare(0, 5, "note ") == 0 ? 5 : 0;
  for (; at < place.size() && place[at] >= '0' && place[at] <= '9'; ++at) value = value * 10 + (place[at] - '0');
  return value;
}

}  // namespace

// "LINE TAG" for each line of the checker's output, in order: "more N TAG"
// for a count line, "note LINE" for a record's note.
std::vector<std::string> PlacesOf(std::string_view out, const std::string& name) {
  std::vector<std::string> places;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line(out.substr(at, end - at));
    at = end + 1;
    if (line.compare(0, name.size() + 1, name + ":") != 0) {
      places.push_back("unexpected: " + line);
      continue;
    }
    const std::string rest = line.substr(name.size() + 1);
    const std::size_t tag = rest.rfind(" [");
    const std::string tag_name = tag == std::string::npos ? "?" : rest.substr(tag + 2, rest.size() - tag - 3);
    if (rest.compare(0, 10, " warning: ") == 0) {
      places.push_back("more " + rest.substr(10, rest.find(' ', 10) - 10) + " " + tag_name);
    } else if (rest.find(": note: ") != std::string::npos) {
      places.push_back("note " + rest.substr(0, rest.find(':')));
    } else {
      places.push_back(rest.substr(0, rest.find(':')) + " " + tag_name);
    }
  }
  return places;
}

void SortPlaces(std::vector<std::string>& places) {
  std::sort(places.begin(), places.end(), [](const std::string& a, const std::string& b) {
    const std::uint64_t line_a = NumberOf(a);
    const std::uint64_t line_b = NumberOf(b);
    return line_a != line_b ? line_a < line_b : a < b;
  });
}

std::vector<std::string> RefCheckPlaces(std::string_view map_bytes) {
  return RefCheckPlaces(map_bytes, RefConvert(map_bytes));
}

std::vector<std::string> RefCheckPlaces(std::string_view map_bytes, const RefConversion& conversion) {
  std::vector<std::string> places;
  std::set<std::pair<std::uint64_t, std::string>> once;  // the per-line kinds already given
  auto add = [&places](std::uint64_t line, const std::string& tag) {
    places.push_back(std::to_string(line) + " " + tag);
  };
  auto add_once = [&](std::uint64_t line, const std::string& tag) {
    if (once.insert({line, tag}).second) add(line, tag);
  };

  const std::string bytes(map_bytes);
  if (StartsWith(bytes, "\xEF\xBB\xBF")) add(1, "byte-order-mark");

  const std::vector<RefPiece> pieces = RefPieces(map_bytes);
  struct Open {
    std::uint64_t line;   // of its "{"
    bool marked = false;  // a text piece of it held the word
  };
  std::vector<Open> open;
  bool top_level_marked = false;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const RefPiece& piece = pieces[i];
    const bool first_of_line = i == 0 || pieces[i - 1].line != piece.line;
    const bool last_of_line = i + 1 == pieces.size() || pieces[i + 1].line != piece.line;
    if (piece.first == '}' && open.empty()) {
      // The reading stops here: nothing of this piece or after it, no walk.
      add(piece.line, "error");
      SortPlaces(places);
      return places;
    }
    if (!first_of_line) add_once(piece.line, "long-line");
    if (piece.first == '{') {
      open.push_back(Open{piece.line});
      continue;
    }
    if (piece.first == '}') {
      open.pop_back();
      continue;
    }
    if (piece.first == '/') continue;

    // A text piece.
    const std::string& text = piece.text;
    const std::size_t indent = text.find_first_not_of(" \t");
    const std::string skipped = indent == std::string::npos ? "" : text.substr(indent);
    if (first_of_line && !skipped.empty()) {
      if (skipped[0] == '{' || skipped[0] == '}') add(piece.line, "indented-brace");
      if (skipped[0] == ';' || StartsWith(skipped, "//")) add(piece.line, "comment-as-text");
    }
    if (!last_of_line) {
      // The word begun at the end of this piece and ended at the start of the next.
      const std::string& next = pieces[i + 1].raw;
      for (std::size_t before = 1; before < kWord.size(); ++before) {
        if (EndsWith(piece.raw, kWord.substr(0, before)) && StartsWith(next, kWord.substr(before))) {
          add_once(piece.line, "split-marker");
        }
      }
    }
    const bool holds = text.find(kWord) != std::string::npos;
    if (holds) {
      if (!StartsWith(skipped, kQuoted)) add_once(piece.line, "marker-in-text");
      bool& marked = open.empty() ? top_level_marked : open.back().marked;
      if (marked) add(piece.line, "second-marker");
      marked = true;
    } else if (SameIgnoringCase(skipped.substr(0, kQuoted.size()), kQuoted)) {
      add_once(piece.line, "marker-case");
    }
    if (open.empty() && text.find_first_not_of(" \t\r\v\f") != std::string::npos) add_once(piece.line, "top-level-text");
    std::string content = piece.raw;
    if (!content.empty() && content.back() == '\n') content.pop_back();
    if (content.find('\0') != std::string::npos) add_once(piece.line, "nul-byte");
  }

  if (!open.empty()) add(open.front().line, "unclosed-block");
  const std::size_t end_byte = bytes.find('\x1a');
  if (end_byte != std::string::npos && end_byte + 1 < bytes.size()) {
    add(1 + static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.begin() + end_byte, '\n')), "after-eof-byte");
  }
  for (const auto& place : conversion.walk_places) add(place.first, place.second);
  for (std::uint64_t line : conversion.record_lines) places.push_back("note " + std::to_string(line));
  SortPlaces(places);
  return places;
}
