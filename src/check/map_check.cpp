#include "check/map_check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "driver/convert.h"
#include "driver/file_source.h"
#include "maptree/line_text.h"
#include "maptree/map_reader.h"
#include "maptree/piece_nesting.h"
#include "rules/entity_writer.h"
#include "rules/reading_observer.h"

namespace {

struct KindText {
  std::string_view tag;
  std::string_view text;
};

// In CheckKind's order. Each says what the rule does there, then what to change.
constexpr KindText kKinds[kCheckKinds] = {
    {"indented-brace",
     "a brace after spaces or tabs opens or closes no block: the line is read as a key line; put the brace first "
     "on its line"},
    {"comment-as-text",
     "a comment to its editor, a key line to the conversion, written into the record; a comment needs \"//\" in "
     "the first column, or remove it"},
    {"trailing-comment",
     "a comment after a key line is part of the line: the record gets it as it stands; put the comment on a line "
     "of its own that starts with \"//\" in the first column"},
    {"long-line", "1023 bytes or more: read as several lines, each on its own; shorten the line"},
    {"split-marker",
     "\"kestrove\" runs across the cut at 1023 bytes: neither part holds it, so it marks nothing; shorten the "
     "text before it"},
    {"brush-point",
     "the first point of a brush line must be \"(\" and three numbers, with no fraction in x or y: this one gives "
     "\"Error in brush\", and nothing for the bounds; write it in whole numbers"},
    {"no-bounds",
     "no point of these brushes could be read: the record gets the bounds 32768 32768 32768 / -32767 -32767 "
     "-32767; write the first point of each brush line in whole numbers"},
    {"record-closed-early",
     "the record is closed at the end of this block, not of the block whose line opened it: its bounds are this "
     "block's alone; keep the entity's brushes plain, or mark an entity whose brushes are plain"},
    {"marker-in-text",
     "\"kestrove\" inside this line marks its block as a record (in a brush line, the brush); rename it, or mark "
     "the entity with a \"kestrove\" key line"},
    {"second-marker",
     "another marker in the same block: one more record, opened inside the first; keep one marker per entity"},
    {"marker-case",
     "only lower-case \"kestrove\" marks an entity: this line marks nothing; write the marker in lower case"},
    {"unclosed-block", "the map ends inside this block, which is read as if closed; close it with \"}\""},
    {"top-level-text",
     "a line outside every block belongs to no entity; move it into its entity, or remove it"},
    {"after-eof-byte",
     "the map ends at this 0x1A byte: the bytes after it are ignored; remove the byte, or what follows it"},
    {"nul-byte", "a NUL byte cuts this line: the rest of it is ignored; remove the byte"},
    {"byte-order-mark",
     "the map starts with a UTF-8 byte order mark: its first line is text, so a \"{\" there opens no block and a "
     "\"//\" there is no comment; save the map without it"},
};

// top-level-text for a line that holds the marker.
constexpr std::string_view kTopLevelMarkerText =
    "a line outside every block belongs to no entity: its marker opens a record that the blocks after it write "
    "into; move it into its entity, or remove it";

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
  // Adds the places of `other`, as if each had been added here.
  void Merge(const Places& other, bool all) {
    for (std::uint64_t offset : other.kept_) Add(offset, all);
    count_ += other.count_ - other.kept_.size();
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

// Where a place stands, for whether it is shown without --unmarked.
enum class Stands {
  kEverywhere,  // shown wherever it stands
  kBlock,       // in the top-level block being read: shown if a marker line is in it
  kTopLevel,    // outside every block: shown if a marker line is there too
};

// Watches the conversion's reading and walk of one map.
class Watcher final : public ReadingObserver {
 public:
  explicit Watcher(const CheckOptions& options) : options_(options) {}

  void Piece(const MapPiece& piece, PieceStep step) override {
    const bool continues = any_piece_ && piece.offset == previous_end_;
    if (!continues) {
      EndLine();
      line_start_ = piece.offset;
      line_kinds_ = 0;
      line_long_ = false;
      line_in_marked_ = false;
    } else {
      if (!line_long_) every_[static_cast<int>(CheckKind::kLongLine)].Add(line_start_, options_.all);
      line_long_ = true;
      if (tail_size_ != 0) LookForSplitMarker(piece);
    }
    if (piece.offset == 0 && piece.size >= 3 && std::memcmp(piece.data, "\xEF\xBB\xBF", 3) == 0) {
      Add(CheckKind::kByteOrderMark, 0, Stands::kEverywhere);
    }
    switch (step.role) {
      case PieceRole::kOpen: {
        if (step.depth == 1) outermost_ = piece.offset;
        const std::size_t depth = static_cast<std::size_t>(step.depth);
        if (marked_.size() < depth) marked_.resize(depth);
        marked_[depth - 1] = 0;
        break;
      }
      case PieceRole::kClose:
        if (step.depth == 1) EndBlock();
        break;
      case PieceRole::kStrayClose:  // it fails the reading and never comes here
      case PieceRole::kComment:
        break;
      case PieceRole::kText:
        Text(piece, step.depth, !continues);
        break;
    }
    // The end of a text piece, for a marker word that the next piece of
    // its line goes on with.
    tail_size_ = step.role == PieceRole::kText ? std::min(piece.size, kWord - 1) : 0;
    if (tail_size_ != 0) std::memcpy(tail_, piece.data + piece.size - tail_size_, tail_size_);
    any_piece_ = true;
    previous_end_ = piece.offset + piece.size;
  }

  void MapEnd(const MapReader& reader) override {
    EndLine();
    if (outermost_ != kNoOffset) {
      Add(CheckKind::kUnclosedBlock, outermost_, Stands::kBlock);
      EndBlock();
    }
    end_byte_ = reader.MetEndByte();
    end_ = reader.End();
    read_past_end_byte_ = reader.ReadPastEndByte();
  }

  // The reading failed at the "}" at `offset`, with no open block. When
  // that piece goes on with the line before it, the long line is why the
  // brace stands first in a piece: it is said wherever it stands.
  void ReadingFailed(std::uint64_t offset) {
    if (any_piece_ && offset == previous_end_) {
      if (!line_long_) every_[static_cast<int>(CheckKind::kLongLine)].Add(line_start_, options_.all);
      line_long_ = true;
      line_in_marked_ = true;
    }
    EndLine();
    ForgetWalk();
  }

  // The walk only writes inside a record, and a record opens at a marker
  // line and closes by the end of the top-level block that holds it (or
  // is the top level's): the walk's places are all in blocks that hold a
  // marker line.
  void WalkAgain() override { ForgetWalk(); }

  void BadPoint(std::uint64_t line) override {
    if (line != kNoOffset) Add(CheckKind::kBrushPoint, line, Stands::kEverywhere);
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
  void RecordLine(std::string_view text, std::uint64_t line) override {
    if (line != kNoOffset && HasTrailingComment(text)) Add(CheckKind::kTrailingComment, line, Stands::kEverywhere);
  }
  void BoundsStarted(std::uint64_t block) override { bounds_block_ = block; }
  void BoundsWritten(const std::int32_t mins[3], const std::int32_t maxs[3]) override {
    // Every point folded in leaves the least at most the greatest: the
    // values they start with are the other way round.
    if (mins[0] > maxs[0]) Add(CheckKind::kNoBounds, bounds_block_, Stands::kEverywhere);
    for (std::size_t i = open_notes_; i < notes_.size(); ++i) {
      Note& note = notes_[i];
      if (note.has_bounds) continue;
      note.has_bounds = true;
      std::copy(mins, mins + 3, note.mins);
      std::copy(maxs, maxs + 3, note.maxs);
    }
  }
  void RecordClosed(std::uint64_t block) override {
    if (block != record_block_) Add(CheckKind::kRecordClosedEarly, block, Stands::kEverywhere);
    open_notes_ = notes_.size();
  }

  // Whether the 0x1A byte that ended the reading had bytes after it; where it stands.
  bool MetEndByte() const { return end_byte_; }
  bool ReadPastEndByte() const { return read_past_end_byte_; }
  std::uint64_t End() const { return end_; }

  void Add(CheckKind kind, std::uint64_t offset, Stands stands) {
    const int index = static_cast<int>(kind);
    every_[index].Add(offset, options_.all);
    if (options_.unmarked) return;
    if (stands == Stands::kEverywhere) {
      shown_[index].Add(offset, options_.all);
    } else if (stands == Stands::kBlock) {
      pending_[index].Add(offset, options_.all);
      pending_kinds_ |= std::uint32_t{1} << index;
    }
  }
  // The places of `kind` that are shown.
  const Places& PlacesOf(int kind) const {
    // A marker outside every block opens a record that takes in the
    // blocks after it: then every place counts.
    return options_.unmarked || top_level_marked_ != 0 ? every_[kind] : shown_[kind];
  }
  // True when the top-level-text place at `offset` is a line that holds the marker.
  bool TopLevelMarkerAt(std::uint64_t offset) const {
    return std::binary_search(top_level_markers_.begin(), top_level_markers_.end(), offset);
  }
  const std::vector<Note>& Notes() const { return notes_; }
  std::string_view ClassnameOf(const Note& note) const {
    return std::string_view(classnames_).substr(note.classname_at, note.classname_size);
  }

 private:
  // The walk did not run after all: the reading failed, or the walk starts again.
  void ForgetWalk() {
    for (CheckKind kind :
         {CheckKind::kBrushPoint, CheckKind::kNoBounds, CheckKind::kRecordClosedEarly, CheckKind::kTrailingComment}) {
      every_[static_cast<int>(kind)].Clear();
      shown_[static_cast<int>(kind)].Clear();
    }
    notes_.clear();
    classnames_.clear();
    open_notes_ = 0;
  }

  // Adds the line being read as a place of `kind`, once per line.
  void AddOnce(CheckKind kind, Stands stands) {
    const std::uint32_t bit = std::uint32_t{1} << static_cast<int>(kind);
    if ((line_kinds_ & bit) != 0) return;
    line_kinds_ |= bit;
    Add(kind, line_start_, stands);
  }

  // Where a text piece at `depth` stands.
  static Stands Here(std::uint64_t depth) { return depth == 0 ? Stands::kTopLevel : Stands::kBlock; }

  // The line read last has ended. A long line stands in every top-level
  // block that one of its pieces stands in: one that held a marker line
  // and closed during it, or the one still open.
  void EndLine() {
    if (!line_long_ || options_.unmarked) return;
    line_long_ = false;
    const int index = static_cast<int>(CheckKind::kLongLine);
    if (line_in_marked_) {
      shown_[index].Add(line_start_, options_.all);
    } else if (outermost_ != kNoOffset) {
      pending_[index].Add(line_start_, options_.all);
      pending_kinds_ |= std::uint32_t{1} << index;
    }
  }

  // The top-level block being read has ended: its places are shown if a
  // marker line stands in it.
  void EndBlock() {
    outermost_ = kNoOffset;
    if (block_marked_) {
      line_in_marked_ = true;
      for (int kind = 0; kind < kCheckKinds; ++kind) {
        if ((pending_kinds_ & (std::uint32_t{1} << kind)) != 0) shown_[kind].Merge(pending_[kind], options_.all);
      }
    }
    for (int kind = 0; kind < kCheckKinds; ++kind) {
      if ((pending_kinds_ & (std::uint32_t{1} << kind)) != 0) pending_[kind].Clear();
    }
    pending_kinds_ = 0;
    block_marked_ = false;
  }

  static bool HasTrailingComment(std::string_view text) {
    const std::string_view skipped = SkipSpacesAndTabs(text);
    if (skipped.empty() || skipped[0] != '"' || skipped.find("//") == std::string_view::npos) return false;
    bool quoted = false;
    for (std::size_t at = 0; at + 1 < skipped.size(); ++at) {
      if (skipped[at] == '"') {
        quoted = !quoted;
      } else if (!quoted && skipped[at] == '/' && skipped[at + 1] == '/') {
        return true;
      }
    }
    return false;
  }

  void LookForSplitMarker(const MapPiece& piece) {
    for (std::size_t before = 1; before <= tail_size_; ++before) {
      const std::size_t after = kWord - before;
      if (piece.size >= after && std::memcmp(tail_ + tail_size_ - before, kMarkerWord.data(), before) == 0 &&
          std::memcmp(piece.data, kMarkerWord.data() + before, after) == 0) {
        AddOnce(CheckKind::kSplitMarker, Stands::kEverywhere);
        return;
      }
    }
  }

  // A text piece of the block at `depth`.
  void Text(const MapPiece& piece, std::uint64_t depth, bool first_of_line) {
    const std::string_view text = TextOf(piece.data, piece.size);
    if (text.size() != piece.size) AddOnce(CheckKind::kNulByte, Stands::kEverywhere);
    const std::string_view skipped = SkipSpacesAndTabs(text);
    if (first_of_line && !skipped.empty()) {
      // A text piece never starts with a brace: some space or tab stands before it.
      if (skipped[0] == '{' || skipped[0] == '}') Add(CheckKind::kIndentedBrace, line_start_, Here(depth));
      if (skipped[0] == ';' || StartsWith(skipped, "//")) Add(CheckKind::kCommentAsText, line_start_, Here(depth));
    }
    const bool holds = HoldsMarker(text);
    if (holds) {
      if (!StartsWith(skipped, kQuotedMarker)) AddOnce(CheckKind::kMarkerInText, Here(depth));
      unsigned char& seen = depth == 0 ? top_level_marked_ : marked_[static_cast<std::size_t>(depth - 1)];
      if (seen != 0) Add(CheckKind::kSecondMarker, line_start_, Here(depth));
      seen = 1;
      if (depth != 0) block_marked_ = true;
    } else if (SameIgnoringCase(skipped.substr(0, kQuotedMarker.size()), kQuotedMarker)) {
      AddOnce(CheckKind::kMarkerCase, Stands::kEverywhere);
    }
    if (depth == 0 && text.find_first_not_of(" \t\r\v\f") != std::string_view::npos) {
      AddOnce(CheckKind::kTopLevelText, Stands::kTopLevel);
      if (holds && (top_level_markers_.empty() || top_level_markers_.back() != line_start_)) {
        top_level_markers_.push_back(line_start_);
      }
    }
  }

  const CheckOptions options_;
  // The places: every one, as --unmarked shows them; those shown without
  // it; those of the top-level block being read, until its end tells.
  Places every_[kCheckKinds];
  Places shown_[kCheckKinds];
  Places pending_[kCheckKinds];
  std::uint32_t pending_kinds_ = 0;  // the kinds in pending_, as bits
  bool block_marked_ = false;        // a marker line stands in the top-level block being read
  std::vector<std::uint64_t> top_level_markers_;  // the lines outside every block that hold the marker
  // The reading.
  bool any_piece_ = false;
  std::uint64_t previous_end_ = 0;  // past the last piece
  std::uint64_t line_start_ = 0;    // the first piece of the line being read
  std::uint32_t line_kinds_ = 0;    // the kinds the line has given, as bits
  bool line_long_ = false;          // the line being read came in more than one piece
  bool line_in_marked_ = false;     // a piece of it stood in a block that holds a marker line, now closed
  char tail_[kWord - 1] = {};       // the last bytes of the last piece, when it is a text piece
  std::size_t tail_size_ = 0;
  // Per depth from 1: a marker piece was in the block open at that depth.
  std::vector<unsigned char> marked_;
  unsigned char top_level_marked_ = 0;
  std::uint64_t outermost_ = kNoOffset;  // the "{" of the open top-level block; none between them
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

struct Said {
  std::uint64_t line;
  int kind;  // kCheckKinds for a note
  std::uint64_t offset;
  std::size_t note;
};

void WriteText(OutStream& out, std::string_view text) { out.WriteRaw(text.data(), text.size()); }
void WritePoint(OutStream& out, const std::int32_t point[3]) {
  for (int axis = 0; axis < 3; ++axis) {
    if (axis != 0) WriteText(out, " ");
    out.WriteInt(point[axis]);
  }
}
void WritePlace(OutStream& out, const std::string& name, std::uint64_t line, std::string_view what) {
  WriteText(out, name);
  WriteText(out, ":");
  out.WriteInt(static_cast<std::int64_t>(line));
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
    convert.make_scratch = options.make_scratch;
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
    } catch (const ScratchLost&) {
      // The check ends there too: said as its error, at the map's start,
      // after the places found so far.
      failure = ReaderFailure{kScratchLost, kNoOffset};
      failed = true;
    }
    if (failed) {
      read = true;
      watcher.ReadingFailed(failure.offset);
    }
    const int reason = errno;
    if (!read) {
      SayFailure(err, name,
                 source.Failed() ? (reason != 0 ? std::strerror(reason) : "read error") : "changed while it was read");
      return CheckStatus::kFailed;
    }
    if (!failed && BytesAfterEndByte(watcher, source)) {
      watcher.Add(CheckKind::kAfterEofByte, watcher.End(), Stands::kEverywhere);
    }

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
    const std::vector<std::uint64_t> lines = LinesOf(source, offsets);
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
      const bool marker_outside = one.kind == static_cast<int>(CheckKind::kTopLevelText) &&
                                  watcher.TopLevelMarkerAt(one.offset);
      WriteText(out, marker_outside ? kTopLevelMarkerText : kKinds[one.kind].text);
      WriteText(out, " [");
      WriteText(out, kKinds[one.kind].tag);
      WriteText(out, "]\n");
    }
    for (int kind = 0; kind < kCheckKinds; ++kind) {
      const Places& places = watcher.PlacesOf(kind);
      if (places.Count() <= places.Kept().size()) continue;
      WriteText(out, name);
      WriteText(out, ": warning: ");
      out.WriteInt(static_cast<std::int64_t>(places.Count() - places.Kept().size()));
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
