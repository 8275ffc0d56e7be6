#include "check/map_check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "driver/convert.h"
#include "driver/file_source.h"
#include "maptree/line_text.h"
#include "maptree/map_reader.h"
#include "rules/entity_writer.h"
#include "rules/reading_observer.h"

namespace {

struct KindText {
  std::string_view tag;
  std::string_view text;
};

// In CheckKind's order.
constexpr KindText kKinds[kCheckKinds] = {
    {"indented-brace",
     "a brace after spaces or tabs opens or closes no block: the line is read as a key line; put the brace first "
     "on its line"},
    {"comment-as-text",
     "a comment to its editor, a key line to the conversion, written into the record; start the line with \"/\" "
     "in its first column, or remove it"},
    {"long-line", "longer than 1023 bytes: read as several lines, each on its own; shorten the line"},
    {"split-marker",
     "\"kestrove\" runs across the cut at 1023 bytes: neither part holds it, so it marks nothing; shorten the "
     "text before it"},
    {"brush-point",
     "this brush line does not start with a point of three integers: \"Error in brush\", and nothing for the "
     "bounds; write the first point in whole numbers"},
    {"no-bounds",
     "no point of these brushes could be read: the record gets the bounds 32768 32768 32768 / -32767 -32767 "
     "-32767"},
    {"record-closed-early",
     "the record is closed at the end of this block, not of the block whose line opened it: its bounds are this "
     "block's alone"},
    {"marker-in-text",
     "\"kestrove\" inside this line marks its block as a record (in a brush line, the brush); rename it, or mark "
     "the entity with a \"kestrove\" key line"},
    {"second-marker", "another marker in the same block: one more record, opened inside the first"},
    {"marker-case", "the marker is \"kestrove\" in lower case: this line marks nothing"},
    {"unclosed-block", "the map ends inside this block, which is read as if closed; close it with \"}\""},
    {"top-level-text",
     "text outside every block: a marker here opens a record that the blocks after it write into; move it into "
     "its entity, or remove it"},
    {"after-eof-byte", "the map ends at this 0x1A byte: the bytes after it are ignored"},
    {"nul-byte", "a NUL byte cuts this line: the rest of it is ignored"},
    {"byte-order-mark",
     "the map starts with a UTF-8 byte order mark: its first line is text, not a \"{\"; save the map without it"},
};

constexpr std::size_t kShown = 10;
constexpr std::string_view kQuotedMarker = "\"kestrove\"";
constexpr std::size_t kWord = kMarkerWord.size();

std::string_view SkipSpacesAndTabs(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  return text.substr(at);
}

bool StartsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The places of one kind: all of them, or the first kShown by offset and
// a count of the rest.
class Places {
 public:
  void Add(std::uint64_t offset, bool all) {
    ++count_;
    kept_.push_back(offset);
    if (!all && kept_.size() > kShown) kept_.erase(std::max_element(kept_.begin(), kept_.end()));
  }
  void Clear() {
    kept_.clear();
    count_ = 0;
  }
  const std::vector<std::uint64_t>& Kept() const { return kept_; }
  std::uint64_t Count() const { return count_; }

 private:
  std::vector<std::uint64_t> kept_;
  std::uint64_t count_ = 0;
};

// A record's note; its classname line stands in one string for them all,
// so that a map of many records costs no allocation per record.
struct Note {
  std::uint64_t offset;
  std::size_t classname_at = 0;
  std::size_t classname_size = 0;
  bool has_classname = false;
  bool has_bounds = false;
  std::int32_t mins[3] = {0, 0, 0};
  std::int32_t maxs[3] = {0, 0, 0};
};

// Watches the conversion's reading and walk of one map.
class Watcher final : public ReadingObserver {
 public:
  explicit Watcher(const CheckOptions& options) : options_(options) {}

  void Piece(const MapPiece& piece) override {
    const bool continues = any_piece_ && piece.offset == previous_end_;
    if (!continues) {
      line_start_ = piece.offset;
      line_kinds_ = 0;
    } else {
      AddOnce(CheckKind::kLongLine);
      if (tail_size_ != 0) LookForSplitMarker(piece);
    }
    if (piece.offset == 0 && piece.size >= 3 && std::memcmp(piece.data, "\xEF\xBB\xBF", 3) == 0) {
      Add(CheckKind::kByteOrderMark, 0);
    }
    const PieceKind kind = PieceKindOf(piece.data, piece.size);
    switch (kind) {
      case PieceKind::kOpen:
        if (open_.empty()) outermost_ = piece.offset;
        open_.push_back(0);
        break;
      case PieceKind::kClose:
        // One with no open block fails the reading and never comes here.
        if (!open_.empty()) open_.pop_back();
        break;
      case PieceKind::kComment:
        break;
      case PieceKind::kText:
        Text(piece, !continues);
        break;
    }
    // The end of a text piece, for a marker word that the next piece of
    // its line goes on with.
    tail_size_ = kind == PieceKind::kText ? std::min(piece.size, kWord - 1) : 0;
    if (tail_size_ != 0) std::memcpy(tail_, piece.data + piece.size - tail_size_, tail_size_);
    any_piece_ = true;
    previous_end_ = piece.offset + piece.size;
  }

  void MapEnd(const MapReader& reader) override {
    if (!open_.empty()) Add(CheckKind::kUnclosedBlock, outermost_);
    end_byte_ = reader.MetEndByte();
    end_ = reader.End();
    read_past_end_byte_ = reader.ReadPastEndByte();
  }

  void WalkAgain() override { ForgetWalk(); }

  void BadPoint(std::uint64_t line) override {
    if (line != kNoOffset) Add(CheckKind::kBrushPoint, line);
  }
  void RecordOpened(std::uint64_t line, std::uint64_t block) override {
    record_block_ = block;
    if (options_.records) notes_.push_back(Note{line});
  }
  void RecordClassname(std::string_view text) override {
    bool kept = false;
    for (std::size_t i = open_notes_; i < notes_.size(); ++i) {
      Note& note = notes_[i];
      if (note.has_classname) continue;
      if (!kept) classnames_.append(text);
      kept = true;
      note.has_classname = true;
      note.classname_at = classnames_.size() - text.size();
      note.classname_size = text.size();
    }
  }
  void BoundsStarted(std::uint64_t block) override { bounds_block_ = block; }
  void BoundsWritten(const std::int32_t mins[3], const std::int32_t maxs[3]) override {
    // Every point folded in leaves the least at most the greatest: the
    // values they start with are the other way round.
    if (mins[0] > maxs[0]) Add(CheckKind::kNoBounds, bounds_block_);
    for (std::size_t i = open_notes_; i < notes_.size(); ++i) {
      Note& note = notes_[i];
      if (note.has_bounds) continue;
      note.has_bounds = true;
      std::copy(mins, mins + 3, note.mins);
      std::copy(maxs, maxs + 3, note.maxs);
    }
  }
  void RecordClosed(std::uint64_t block) override {
    if (block != record_block_) Add(CheckKind::kRecordClosedEarly, block);
    open_notes_ = notes_.size();
  }

  // The walk did not run after all: the reading failed.
  void ForgetWalk() {
    for (CheckKind kind : {CheckKind::kBrushPoint, CheckKind::kNoBounds, CheckKind::kRecordClosedEarly}) {
      places_[static_cast<int>(kind)].Clear();
    }
    notes_.clear();
    classnames_.clear();
    open_notes_ = 0;
  }

  // Whether the 0x1A byte that ended the reading had bytes after it; where it stands.
  bool MetEndByte() const { return end_byte_; }
  bool ReadPastEndByte() const { return read_past_end_byte_; }
  std::uint64_t End() const { return end_; }

  void Add(CheckKind kind, std::uint64_t offset) { places_[static_cast<int>(kind)].Add(offset, options_.all); }
  const Places& PlacesOf(int kind) const { return places_[kind]; }
  const std::vector<Note>& Notes() const { return notes_; }
  std::string_view ClassnameOf(const Note& note) const {
    return std::string_view(classnames_).substr(note.classname_at, note.classname_size);
  }

 private:
  // Adds the line being read as a place of `kind`, once per line.
  void AddOnce(CheckKind kind) {
    const std::uint32_t bit = std::uint32_t{1} << static_cast<int>(kind);
    if ((line_kinds_ & bit) != 0) return;
    line_kinds_ |= bit;
    Add(kind, line_start_);
  }

  void LookForSplitMarker(const MapPiece& piece) {
    for (std::size_t before = 1; before <= tail_size_; ++before) {
      const std::size_t after = kWord - before;
      if (piece.size >= after && std::memcmp(tail_ + tail_size_ - before, kMarkerWord.data(), before) == 0 &&
          std::memcmp(piece.data, kMarkerWord.data() + before, after) == 0) {
        AddOnce(CheckKind::kSplitMarker);
        return;
      }
    }
  }

  void Text(const MapPiece& piece, bool first_of_line) {
    const std::string_view text = TextOf(piece.data, piece.size);
    if (text.size() != piece.size) AddOnce(CheckKind::kNulByte);
    const std::string_view skipped = SkipSpacesAndTabs(text);
    if (first_of_line && !skipped.empty()) {
      // A text piece never starts with a brace: some space or tab stands before it.
      if (skipped[0] == '{' || skipped[0] == '}') Add(CheckKind::kIndentedBrace, line_start_);
      if (skipped[0] == ';' || StartsWith(skipped, "//")) Add(CheckKind::kCommentAsText, line_start_);
    }
    if (HoldsMarker(text)) {
      if (!StartsWith(skipped, kQuotedMarker)) AddOnce(CheckKind::kMarkerInText);
      unsigned char& seen = open_.empty() ? top_level_marked_ : open_.back();
      if (seen != 0) Add(CheckKind::kSecondMarker, line_start_);
      seen = 1;
    } else if (SameIgnoringCase(skipped.substr(0, kQuotedMarker.size()), kQuotedMarker)) {
      AddOnce(CheckKind::kMarkerCase);
    }
    if (open_.empty() && text.find_first_not_of(" \t\r\v\f") != std::string_view::npos) {
      AddOnce(CheckKind::kTopLevelText);
    }
  }

  const CheckOptions options_;
  Places places_[kCheckKinds];
  // The reading.
  bool any_piece_ = false;
  std::uint64_t previous_end_ = 0;  // past the last piece
  std::uint64_t line_start_ = 0;    // the first piece of the line being read
  std::uint32_t line_kinds_ = 0;    // the kinds the line has given, as bits
  char tail_[kWord - 1] = {};       // the last bytes of the last piece, when it is a text piece
  std::size_t tail_size_ = 0;
  std::vector<unsigned char> open_;  // per open block, innermost last: a marker piece was in it
  unsigned char top_level_marked_ = 0;
  std::uint64_t outermost_ = 0;  // the "{" of the outermost open block
  bool end_byte_ = false;
  bool read_past_end_byte_ = false;
  std::uint64_t end_ = 0;
  // The walk.
  std::uint64_t record_block_ = kNoOffset;
  std::uint64_t bounds_block_ = kNoOffset;
  std::vector<Note> notes_;
  std::string classnames_;
  std::size_t open_notes_ = 0;  // notes_ from here on are of the open record
};

// True when bytes follow the 0x1A byte that ended the reading.
bool BytesAfterEndByte(const Watcher& watcher, MapSource& source) {
  if (!watcher.MetEndByte()) return false;
  if (watcher.ReadPastEndByte()) return true;
  char next = 0;
  return source.ReadNext(&next, 1) != 0;
}

// The line of each of `offsets` (sorted, unique), counted in one pass over
// the map's bytes up to the last of them: 1 and the line feeds before it.
std::vector<std::uint64_t> LinesOf(const std::vector<std::uint64_t>& offsets, MapSource& source) {
  std::vector<std::uint64_t> lines(offsets.size(), 1);
  if (offsets.empty()) return lines;
  RangeSource bytes(source, 0, offsets.back());
  std::vector<char> buffer(MapReader::kChunk);
  std::uint64_t at = 0;
  std::uint64_t feeds = 0;
  std::size_t next = 0;
  for (;;) {
    while (next < offsets.size() && offsets[next] <= at) lines[next++] = feeds + 1;
    if (next == offsets.size()) return lines;
    const std::size_t got = bytes.ReadNext(buffer.data(), buffer.size());
    if (got == 0) break;
    const char* from = buffer.data();
    while (next < offsets.size() && offsets[next] < at + got) {
      const char* upto = buffer.data() + (offsets[next] - at);
      feeds += static_cast<std::uint64_t>(std::count(from, upto, '\n'));
      from = upto;
      lines[next++] = feeds + 1;
    }
    feeds += static_cast<std::uint64_t>(std::count(from, static_cast<const char*>(buffer.data() + got), '\n'));
    at += got;
  }
  while (next < offsets.size()) lines[next++] = feeds + 1;
  return lines;
}

struct Said {
  std::uint64_t line;
  int kind;  // kCheckKinds for a note
  std::uint64_t offset;
  std::size_t note;
};

void WriteText(OutStream& out, std::string_view text) { out.WriteRaw(text.data(), text.size()); }
void WriteNumber(OutStream& out, std::int64_t value) {
  char digits[kIntDigits];
  out.WriteRaw(digits, FormatInt(value, digits));
}
void WritePoint(OutStream& out, const std::int32_t point[3]) {
  for (int axis = 0; axis < 3; ++axis) {
    if (axis != 0) WriteText(out, " ");
    WriteNumber(out, point[axis]);
  }
}
void WritePlace(OutStream& out, const std::string& name, std::uint64_t line, std::string_view what) {
  WriteText(out, name);
  WriteText(out, ":");
  WriteNumber(out, static_cast<std::int64_t>(line));
  WriteText(out, ": ");
  WriteText(out, what);
  WriteText(out, ": ");
}

void WriteNote(OutStream& out, const Note& note, std::string_view classname) {
  WriteText(out, "record");
  if (note.has_classname || note.has_bounds) WriteText(out, ":");
  if (note.has_classname) {
    WriteText(out, " ");
    WriteText(out, classname);
  }
  if (note.has_bounds) {
    WriteText(out, note.has_classname ? "; mins " : " mins ");
    WritePoint(out, note.mins);
    WriteText(out, ", maxs ");
    WritePoint(out, note.maxs);
  }
  WriteText(out, " [record]\n");
}

void SayFailure(OutStream& err, const std::string& name, std::string_view why) {
  WriteText(err, "kestrovecheck: ");
  WriteText(err, name);
  WriteText(err, ": ");
  WriteText(err, why);
  WriteText(err, "\n");
}

// What the reading's failure tells the mapper.
std::string_view FailureText(const char* why) {
  if (std::strcmp(why, "closing brace without an open block") == 0) {
    return "closing brace without an open block: the conversion stops here and writes nothing; remove it, or "
           "add the \"{\" it closes";
  }
  return why;
}

}  // namespace

std::string_view TagOf(CheckKind kind) { return kKinds[static_cast<int>(kind)].tag; }

CheckStatus CheckMap(const std::string& name, MapSource& source, const CheckOptions& options, OutStream& out,
                     OutStream& err) {
  ResetMapTree();
  // Nothing is written there: the conversion keeps no records for the check.
  static OutStream unused;
  ResetWriter(unused);
  try {
    Watcher watcher(options);
    ConvertOptions convert;
    convert.observer = &watcher;
    convert.write = false;
    bool read = false;
    bool failed = false;
    ReaderFailure failure{"", kNoOffset};
    errno = 0;
    try {
      read = ConvertMap(source, convert);
    } catch (const ReaderFailure& caught) {
      failure = caught;
      failed = true;
      read = true;
      watcher.ForgetWalk();
    }
    const int reason = errno;
    if (!read) {
      SayFailure(err, name,
                 source.Failed() ? (reason != 0 ? std::strerror(reason) : "read error") : "changed while it was read");
      return CheckStatus::kFailed;
    }
    if (!failed && BytesAfterEndByte(watcher, source)) watcher.Add(CheckKind::kAfterEofByte, watcher.End());

    std::vector<Said> said;
    bool warned = false;
    for (int kind = 0; kind < kCheckKinds; ++kind) {
      for (std::uint64_t offset : watcher.PlacesOf(kind).Kept()) said.push_back(Said{0, kind, offset, 0});
      warned = warned || watcher.PlacesOf(kind).Count() != 0;
    }
    const std::vector<Note>& notes = watcher.Notes();
    for (std::size_t i = 0; i < notes.size(); ++i) said.push_back(Said{0, kCheckKinds, notes[i].offset, i});
    // The top level stands for the map's start.
    auto place = [](std::uint64_t offset) { return offset == kNoOffset ? 0 : offset; };
    std::vector<std::uint64_t> offsets;
    for (const Said& one : said) offsets.push_back(place(one.offset));
    if (failed && failure.offset != kNoOffset) offsets.push_back(failure.offset);
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    const std::vector<std::uint64_t> lines = LinesOf(offsets, source);
    auto line_of = [&](std::uint64_t offset) {
      return lines[static_cast<std::size_t>(std::lower_bound(offsets.begin(), offsets.end(), place(offset)) -
                                            offsets.begin())];
    };
    for (Said& one : said) one.line = line_of(one.offset);
    std::sort(said.begin(), said.end(), [](const Said& a, const Said& b) {
      if (a.line != b.line) return a.line < b.line;
      if (a.kind != b.kind) return a.kind < b.kind;
      return a.offset < b.offset;
    });

    for (const Said& one : said) {
      if (one.kind == kCheckKinds) {
        WritePlace(out, name, one.line, "note");
        WriteNote(out, notes[one.note], watcher.ClassnameOf(notes[one.note]));
        continue;
      }
      WritePlace(out, name, one.line, "warning");
      WriteText(out, kKinds[one.kind].text);
      WriteText(out, " [");
      WriteText(out, kKinds[one.kind].tag);
      WriteText(out, "]\n");
    }
    for (int kind = 0; kind < kCheckKinds; ++kind) {
      const Places& places = watcher.PlacesOf(kind);
      if (places.Count() <= places.Kept().size()) continue;
      WriteText(out, name);
      WriteText(out, ": warning: ");
      WriteNumber(out, static_cast<std::int64_t>(places.Count() - places.Kept().size()));
      WriteText(out, " more [");
      WriteText(out, kKinds[kind].tag);
      WriteText(out, "]\n");
    }
    if (failed) {
      WritePlace(out, name, failure.offset != kNoOffset ? line_of(failure.offset) : 1, "error");
      WriteText(out, FailureText(failure.why));
      WriteText(out, " [error]\n");
      return CheckStatus::kFailed;
    }
    return warned ? CheckStatus::kWarnings : CheckStatus::kClean;
  } catch (const MapChanged&) {
    SayFailure(err, name, "changed while it was read");
  } catch (const StreamCopyFailed&) {
    SayFailure(err, name, "unable to keep its bytes in a temporary file to read them again");
  } catch (const std::bad_alloc&) {
    SayFailure(err, name, "out of memory");
  }
  return CheckStatus::kFailed;
}
