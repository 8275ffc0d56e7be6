#include "driver/convert.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/platform.h"
#include "driver/result_store.h"
#include "maptree/block_builder.h"
#include "maptree/line_text.h"
#include "maptree/piece_nesting.h"
#include "rules/plain_entity.h"
#include "rules/entity_writer.h"
#include "rules/out_stream.h"

namespace {

// Hands what one stream of a block's walk writes to the store, a part at a
// time, so that a block's records never have to be held whole.
class PartSink final : public OutSink {
 public:
  PartSink(ResultStore& store, bool messages, bool keep) : store_(store), messages_(messages), keep_(keep) {}
  void Take(std::string_view bytes) override {
    if (keep_) store_.AddPart(messages_, bytes);
  }

 private:
  ResultStore& store_;
  const bool messages_;
  const bool keep_;  // false when nothing is to be written
};

// How much of one block's records or messages is held before it goes to
// the store: a megabyte, or less when the store may hold less.
std::size_t PartSize(const ConvertOptions& options) {
  return std::max<std::size_t>(1, std::min(options.results_limit, std::size_t{1} << 20));
}

// One forward reading of a map, with one count of the blocks open for all
// its pieces. The root's own lines are only looked through for the marker.
// A top-level block is only looked through until a piece of it holds the
// marker word, its pieces noted meanwhile while its bytes are kept (up to a
// limit). From the marker on, an entity of plain brushes is written without
// a tree (PlainEntity); any other block's pieces, those before included, go
// into a tree of its own, from the notes or read again, which is sorted and
// walked at its "}", and released. Watched (kWatched), every piece goes to
// the observer too, with its step; the tool's conversion is not watched,
// and tests nothing for it.
template <bool kWatched>
class Conversion {
 public:
  Conversion(MapSource& source, const ConvertOptions& options)
      : source_(source),
        options_(options),
        reader_(source, 0, options.chunk, options.keep_limit),
        output_(g_output),
        console_(g_console),
        results_(options.results_limit, options.make_scratch),
        records_sink_(results_, false, options.write),
        messages_sink_(results_, true, options.write),
        records_(records_sink_, PartSize(options)),
        messages_(messages_sink_, PartSize(options)),
        folded_(options.sort_limit, options.make_scratch),
        plain_(options.sort_limit, options.make_scratch) {}

  bool ReadAndWrite() {
    if (g_root == nullptr) new MapNode;
    for (MapPiece piece; reader_.Next(&piece);) {
      // Every piece's kind and step are worked out here, once, for all who
      // take it.
      const PieceStep step = nesting_.Take(PieceKindOf(piece.data, piece.size));
      if (step.role == PieceRole::kClose && step.depth == 1) {
        EndTopLevel();
      } else {
        switch (way_) {
          case Way::kBetween:
            TakeRootPiece(piece, step);
            break;
          case Way::kLooking:
            Look(piece, step);
            break;
          case Way::kPlain:
            if (!plain_.Take(piece, step, Marked(piece, step))) StartBuilding(piece, step);
            break;
          case Way::kTree:
            builder_->Take(piece, step, Marked(piece, step));
            break;
        }
      }
      if constexpr (kWatched) options_.observer->Piece(piece, step);
    }
    if (source_.Failed()) return false;
    if constexpr (kWatched) options_.observer->MapEnd(reader_);
    // A map that ends inside a block has it walked as if closed.
    EndTopLevel();
    const bool whole = root_marked_;
    if (whole) ReadWholeMapAgain();
    // Nothing is written for a map that changed while it was read.
    source_.CheckUnchanged();
    if (whole) {
      g_entityCount = 0;
      if constexpr (kWatched) options_.observer->WalkAgain();
      if (options_.write) {
        WriteKestroveFile(g_root);
      } else {
        StoreWalk([] { WriteKestroveFile(g_root); });
      }
      return true;
    }
    if (!options_.write) return true;
    // A temporary file that cannot take the last records fails the run
    // before anything is written.
    results_.Seal();
    *output_ << "<entity_add>\n";
    results_.WriteLastFirst(*output_, output_ == console_ ? *output_ : *console_);
    *output_ << "</entity_add>\n";
    return true;
  }

 private:
  // How the pieces of the open top-level block are taken.
  enum class Way {
    kBetween,  // none is open: the pieces are the root's own
    kLooking,  // no piece has held the marker yet
    kPlain,    // by plain_
    kTree,     // by builder_
  };

  // True when `piece`, of step `step`, is a text piece that holds the marker.
  bool Marked(const MapPiece& piece, PieceStep step) {
    return step.role == PieceRole::kText && marker_.In(piece, reader_);
  }

  void TakeRootPiece(const MapPiece& piece, PieceStep step) {
    switch (step.role) {
      case PieceRole::kOpen:
        break;
      case PieceRole::kStrayClose:
        // The reader fails here.
        ReadMapPiece(piece.data, piece.size, piece.offset, step);
        return;
      case PieceRole::kClose:  // none comes with no block open
      case PieceRole::kComment:
        return;
      case PieceRole::kText:
        // Without a marker among them, the root's own lines write nothing
        // (with one, the whole map is read again): they are not kept.
        if (HoldsMarker(TextOf(piece.data, piece.size))) root_marked_ = true;
        return;
    }
    block_start_ = piece.offset;
    reader_.Keep(block_start_);
    way_ = Way::kLooking;
    noted_.clear();
    noting_ = true;
  }

  // Takes a piece inside the top-level block being looked through.
  void Look(const MapPiece& piece, PieceStep step) {
    // Neither way of taking a block does anything with a comment.
    if (step.role == PieceRole::kComment) return;
    if (step.role != PieceRole::kText || !marker_.In(piece, reader_)) {
      Note(piece);
      return;
    }
    if (StartPlain(piece, step)) {
      way_ = Way::kPlain;
      noting_ = false;
      reader_.Keep(kNoOffset);
    } else {
      StartBuilding(piece, step);
    }
  }

  // Notes where `piece`, a piece of the block being looked through, stands,
  // while the bytes kept still hold the block: from the marker on, the
  // pieces before it are taken again from there, without being cut and
  // searched again. Past the kept bytes the notes are of no use.
  void Note(const MapPiece& piece) {
    if (!noting_) return;
    if (reader_.Kept(block_start_) == nullptr) {
      noting_ = false;
      noted_.clear();
      return;
    }
    noted_.push_back(Noted{piece.size, piece.offset});
  }

  // The block's pieces before `marker`, then `marker` itself, of step
  // `step`, go to plain_; false when they do not fit it.
  bool StartPlain(const MapPiece& marker, PieceStep step) {
    plain_.Begin(block_start_);
    bool fits = true;
    Again(marker.offset, [&](const MapPiece& piece, PieceStep piece_step, bool marked) {
      if (fits) fits = plain_.Take(piece, piece_step, marked);
    });
    return fits && plain_.Take(marker, step, true);
  }

  // The one way into a tree: the block's pieces before `piece`, then
  // `piece`, of step `step`.
  void StartBuilding(const MapPiece& piece, PieceStep step) {
    mark_ = MarkMapTree();
    builder_.emplace(held_, folded_, block_start_);
    Again(piece.offset, [this](const MapPiece& again, PieceStep again_step, bool again_marked) {
      builder_->Take(again, again_step, again_marked);
    });
    noting_ = false;
    reader_.Keep(kNoOffset);
    way_ = Way::kTree;
    builder_->Take(piece, step, Marked(piece, step));
  }

  // Hands the block's pieces after its "{" and before `until` to `take`
  // again, with their steps and whether each holds the marker: as they
  // were noted, while the block is looked through and its bytes are kept
  // (none held it), else cut again. Their kinds are worked out again from
  // their first bytes, and their steps by a nesting of their own that
  // stands where the forward reading stood after the block's "{".
  template <typename Take>
  void Again(std::uint64_t until, Take take) {
    const char* kept = reader_.Kept(block_start_);
    if (noting_ && kept != nullptr) {
      PieceNesting nesting(1);
      for (const Noted& noted : noted_) {
        const MapPiece piece{kept + (noted.offset - block_start_), noted.size, noted.offset};
        take(piece, nesting.Take(PieceKindOf(piece.data, piece.size)), false);
      }
      return;
    }
    // Cut again from the block's "{", which the nesting meets as the
    // forward reading did, with no block open, and which is not handed on.
    PieceNesting nesting;
    Replay(block_start_, until, [&](const MapPiece& piece, PieceKind kind, bool marked) {
      const PieceStep step = nesting.Take(kind);
      if (piece.offset != block_start_) take(piece, step, marked);
    });
  }

  // Hands the block's pieces from `from` to `until` to `take` again, with
  // their kinds and whether each holds the marker: from the bytes kept, or
  // else from the source.
  template <typename Take>
  void Replay(std::uint64_t from, std::uint64_t until, Take take) {
    if (const char* kept = reader_.Kept(from)) {
      MapReader again(kept, static_cast<std::size_t>(until - from), from);
      Feed(again, take);
    } else {
      RangeSource bytes(source_, from, until);
      // A few lines, most often: a buffer of a whole chunk would cost more.
      MapReader again(bytes, from, static_cast<std::size_t>(std::min<std::uint64_t>(options_.chunk, until - from + 1)));
      Feed(again, take);
    }
  }

  template <typename Take>
  static void Feed(MapReader& again, Take take) {
    MarkerSearch marker;
    for (MapPiece piece; again.Next(&piece);) {
      const PieceKind kind = PieceKindOf(piece.data, piece.size);
      take(piece, kind, kind == PieceKind::kText && marker.In(piece, again));
    }
  }

  // Stores what `walk` writes on the writer's streams as the block's result.
  template <typename Walk>
  void StoreWalk(Walk walk) {
    g_output = &records_;
    g_console = output_ == console_ ? &records_ : &messages_;
    walk();
    g_output = output_;
    g_console = console_;
    records_sink_.Take(records_.Contents());
    messages_sink_.Take(messages_.Contents());
    if (options_.write) results_.EndBlock();
    records_.ClearContents();
    messages_.ClearContents();
  }

  // Ends the open top-level block, at its "}" or at the map's end: one
  // without the marker writes nothing and is dropped; the walk of any other
  // is kept. With no marker among the root's own lines, every top-level
  // block is walked with no record open and leaves none open.
  void EndTopLevel() {
    switch (way_) {
      case Way::kBetween:
        return;
      case Way::kLooking:
        break;
      case Way::kPlain:
        StoreWalk([&] { plain_.Write(); });
        break;
      case Way::kTree: {
        MapNode* block = builder_->Finish();
        builder_.reset();
        block->SortLines();
        g_foldedLines = &folded_;
        StoreWalk([block] { block->WriteEntities(); });
        g_foldedLines = nullptr;
        folded_.Clear();
        RollBackMapTree(mark_);
        BeginBlockReading(g_root);
        break;
      }
    }
    reader_.Keep(kNoOffset);
    way_ = Way::kBetween;
  }

  // A marker line outside every block opens a record that every top-level
  // block's walk sees: the whole map is read again, into one tree.
  void ReadWholeMapAgain() {
    ResetMapTree();
    new MapNode;
    RangeSource bytes(source_, 0, reader_.End());
    MapReader again(bytes, 0, options_.chunk);
    PieceNesting nesting;
    for (MapPiece piece; again.Next(&piece);) {
      ReadMapPiece(piece.data, piece.size, piece.offset, nesting.Take(PieceKindOf(piece.data, piece.size)));
    }
  }

  MapSource& source_;
  const ConvertOptions options_;
  MapReader reader_;
  MarkerSearch marker_;
  // The one count of the blocks open, whichever way each is taken: the
  // handlers get every piece's step from it.
  PieceNesting nesting_;
  OutStream* const output_;
  OutStream* const console_;
  ResultStore results_;
  PartSink records_sink_;
  PartSink messages_sink_;
  OutStream records_;   // what the walk of one block writes on g_output
  OutStream messages_;  // and on g_console, when that is another stream
  HeldBrushLines held_[2];  // the builders' memory for brush lines
  FoldedLines folded_;      // and for the unreadable lines of folded brushes
  std::uint64_t block_start_ = 0;  // the open top-level block's "{"
  Way way_ = Way::kBetween;
  PlainEntity plain_;
  // While the block is looked through and its bytes are kept: where its
  // pieces after its "{" but comments stand.
  struct Noted {
    std::size_t size;
    std::uint64_t offset;
  };
  std::vector<Noted> noted_;
  bool noting_ = false;
  bool root_marked_ = false;  // a line outside every block holds the marker
  std::optional<BlockBuilder> builder_;
  MapTreeMark mark_{};
};

}  // namespace

void WriteKestroveFile(MapNode* root) {
  root->SortLines();
  *g_output << "<entity_add>\n";
  root->WriteEntities();
  *g_output << "</entity_add>\n";
}

bool ConvertMap(MapSource& source, const ConvertOptions& options) {
  // The writer's streams are the run's again, however the conversion ends.
  struct Restore {
    OutStream* output = g_output;
    OutStream* console = g_console;
    ReadingObserver* observer = g_observer;
    ~Restore() {
      g_output = output;
      g_console = console;
      g_observer = observer;
    }
  } restore;
  g_observer = options.observer;
  try {
    if (options.observer != nullptr) return Conversion<true>(source, options).ReadAndWrite();
    return Conversion<false>(source, options).ReadAndWrite();
  } catch (const MapChanged&) {
    return false;
  } catch (const ReaderFailure&) {
    // Blocks walked before the failure wrote nothing that counts.
    g_entityCount = 0;
    throw;
  }
}
