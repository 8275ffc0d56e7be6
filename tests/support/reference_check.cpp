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

// The lines of `out`, each without its line feed.
std::vector<std::string> LinesOf(std::string_view out) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    lines.emplace_back(out.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

}  // namespace

// "LINE TAG" for each line of the checker's output, in order: "more N TAG"
// for a count line, "note LINE" for a record's note.
std::vector<std::string> PlacesOf(std::string_view out, const std::string& name) {
  std::vector<std::string> places;
  for (const std::string& line : LinesOf(out)) {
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

std::vector<std::string> NotesOf(std::string_view out, const std::string& name) {
  std::vector<std::string> notes;
  const std::string start = name + ":";
  const std::string note = ": note: ";
  const std::string tag = " [record]";
  for (const std::string& line : LinesOf(out)) {
    const std::size_t said = line.find(note);
    if (line.compare(0, start.size(), start) != 0 || said == std::string::npos) continue;
    std::string text = line.substr(said + note.size());
    if (EndsWith(text, tag)) text.erase(text.size() - tag.size());
    notes.push_back(line.substr(start.size(), said - start.size()) + " " + text);
  }
  return notes;
}

std::vector<std::string> RefCheckNotes(const RefConversion& conversion) {
  std::vector<std::string> notes;
  for (std::size_t i = 0; i < conversion.record_lines.size(); ++i) {
    notes.push_back(std::to_string(conversion.record_lines[i]) + " " + conversion.record_notes[i]);
  }
  SortPlaces(notes);
  return notes;
}

std::vector<std::string> RefCheckPlaces(std::string_view map_bytes, RefShown shown) {
  return RefCheckPlaces(map_bytes, RefConvert(map_bytes), shown);
}

std::vector<std::string> RefCheckPlaces(std::string_view map_bytes, const RefConversion& conversion, RefShown shown) {
  // A place, with the top-level blocks it stands in (0 for the top level,
  // else the block's number in file order, from 1).
  struct Place {
    std::uint64_t line;
    std::string tag;
    std::set<std::size_t> tops;
    bool everywhere;  // shown wherever it stands
  };
  std::vector<Place> found;
  std::set<std::pair<std::uint64_t, std::string>> once;  // the per-line kinds already given
  auto add = [&found](std::uint64_t line, const std::string& tag, std::size_t top, bool everywhere) {
    found.push_back(Place{line, tag, {top}, everywhere});
  };
  auto add_once = [&](std::uint64_t line, const std::string& tag, std::size_t top, bool everywhere) {
    if (once.insert({line, tag}).second) add(line, tag, top, everywhere);
  };
  // Per top-level block, whether a text piece in it, or in a block inside
  // it, holds the word; [0] for texts outside every block.
  std::vector<bool> marked = {false};
  auto finish = [&]() {
    std::vector<std::string> places;
    for (const Place& place : found) {
      bool show = shown == RefShown::kUnmarked || marked[0] || place.everywhere;
      for (std::size_t top : place.tops) show = show || marked[top];
      if (show) places.push_back(std::to_string(place.line) + " " + place.tag);
    }
    for (std::uint64_t line : conversion.record_lines) places.push_back("note " + std::to_string(line));
    SortPlaces(places);
    return places;
  };

  const std::string bytes(map_bytes);
  if (StartsWith(bytes, "\xEF\xBB\xBF")) add(1, "byte-order-mark", 0, true);

  const std::vector<RefPiece> pieces = RefPieces(map_bytes);
  struct Open {
    std::uint64_t line;   // of its "{"
    bool marked = false;  // a text piece of it held the word
  };
  std::vector<Open> open;
  bool top_level_marked = false;
  std::size_t block = 0;               // the top-level block open last
  std::set<std::size_t> line_tops;     // those the pieces of the line stand in, so far
  std::size_t long_line = std::string::npos;  // in `found`, the long-line of the line being read, if any
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const RefPiece& piece = pieces[i];
    const bool first_of_line = i == 0 || pieces[i - 1].line != piece.line;
    const bool last_of_line = i + 1 == pieces.size() || pieces[i + 1].line != piece.line;
    if (first_of_line) {
      line_tops.clear();
      long_line = std::string::npos;
    }
    if (piece.first == '}' && open.empty()) {
      // The reading stops here: nothing of this piece or after it, no walk;
      // but when it goes on with a line, that line is long, and why.
      if (!first_of_line) {
        if (long_line == std::string::npos) {
          long_line = found.size();
          add(piece.line, "long-line", 0, true);
        }
        found[long_line].everywhere = true;
      }
      add(piece.line, "error", 0, true);
      return finish();
    }
    // The top-level block this piece stands in: a "{" that of the block it
    // opens, a "}" that of the block it closes.
    if (piece.first == '{' && open.empty()) {
      marked.push_back(false);
      block = marked.size() - 1;
    }
    const std::size_t top = open.empty() && piece.first != '{' ? 0 : block;
    line_tops.insert(top);
    if (!first_of_line) {
      if (long_line == std::string::npos) {
        long_line = found.size();
        add(piece.line, "long-line", 0, false);
      }
      found[long_line].tops.insert(line_tops.begin(), line_tops.end());
    }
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
      if (skipped[0] == '{' || skipped[0] == '}') add(piece.line, "indented-brace", top, false);
      if (skipped[0] == ';' || StartsWith(skipped, "//")) add(piece.line, "comment-as-text", top, false);
    }
    if (!last_of_line) {
      // The word begun at the end of this piece and ended at the start of the next.
      const std::string& next = pieces[i + 1].raw;
      for (std::size_t before = 1; before < kWord.size(); ++before) {
        if (EndsWith(piece.raw, kWord.substr(0, before)) && StartsWith(next, kWord.substr(before))) {
          add_once(piece.line, "split-marker", top, true);
        }
      }
    }
    const bool holds = text.find(kWord) != std::string::npos;
    if (holds) {
      marked[top] = true;
      if (!StartsWith(skipped, kQuoted)) add_once(piece.line, "marker-in-text", top, false);
      bool& seen = open.empty() ? top_level_marked : open.back().marked;
      if (seen) add(piece.line, "second-marker", top, false);
      seen = true;
    } else if (SameIgnoringCase(skipped.substr(0, kQuoted.size()), kQuoted)) {
      add_once(piece.line, "marker-case", top, true);
    }
    if (open.empty() && text.find_first_not_of(" \t\r\v\f") != std::string::npos) {
      add_once(piece.line, "top-level-text", 0, false);
    }
    std::string content = piece.raw;
    if (!content.empty() && content.back() == '\n') content.pop_back();
    if (content.find('\0') != std::string::npos) add_once(piece.line, "nul-byte", top, true);
  }

  if (!open.empty()) add(open.front().line, "unclosed-block", block, false);
  const std::size_t end_byte = bytes.find('\x1a');
  if (end_byte != std::string::npos && end_byte + 1 < bytes.size()) {
    add(1 + static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.begin() + end_byte, '\n')), "after-eof-byte", 0,
        true);
  }
  for (std::size_t i = 0; i < conversion.walk_places.size(); ++i) {
    add(conversion.walk_places[i].first, conversion.walk_places[i].second, conversion.walk_tops[i], false);
  }
  return finish();
}
