// The tree of one top-level block, built from its pieces as they arrive,
// with the brushes whose points alone count kept as their corners.
#ifndef KESTROVETOOL_MAPTREE_BLOCK_BUILDER_H
#define KESTROVETOOL_MAPTREE_BLOCK_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "maptree/line_text.h"
#include "maptree/map_node.h"
#include "maptree/map_reader.h"

// The lines of a brush held back while its points alone may count: kept
// from one block to the next, so that their memory serves them all.
struct HeldBrushLines {
  struct Line {
    std::uint64_t offset;  // where the line stands in the map
    std::size_t at;        // where its piece stands in texts
    std::size_t size;
  };
  std::vector<Line> lines;
  std::string texts;

  void Clear() {
    lines.clear();
    texts.clear();
  }
};

// Builds one top-level block as the whole-map reading builds it, but for
// the plain brushes: a brush (a block without blocks of its own) whose
// lines all start with a readable point and none holds the marker. Plain
// brushes that follow one another in their block make a run, which the
// walk meets in one go, the brush read last first. Inside a record's
// bounds only the least and greatest of their points count; elsewhere the
// walk writes the lines of the first brush it meets (which closes the
// record) and nothing of the others. So a run stands as its last brush,
// whole, and behind it, for the others, one brush of two lines, "( x y z )"
// with the least x, y and z of their points and the same with the
// greatest: the walk writes the same, in memory that does not grow with
// the run.
class BlockBuilder {
 public:
  // `held` is the scratch memory for brush lines, reused by every builder.
  explicit BlockBuilder(HeldBrushLines held[2]);

  // Takes the block's next piece, of kind `kind`, its "{" piece first;
  // `marked` tells whether the marker word stands whole in it. Pieces after
  // the "}" that closes the block are not its own and must not be handed on.
  void Take(const MapPiece& piece, PieceKind kind, bool marked);
  // True once the block's "}" has been taken.
  bool Closed() const { return closed_; }

  // Ends the building, the block closed or the map ended inside it, and
  // returns the block, with no next and its lines not yet sorted.
  MapNode* Finish();

 private:
  void OpenBlock(const MapPiece& piece);
  void CloseBlock(const MapPiece& piece);
  void TakeText(const MapPiece& piece, bool marked);
  void Hold(std::string_view text, std::uint64_t offset, const std::int32_t point[3]);
  void GiveUpPoints();
  void EndBrush(MapNode* brush);
  void EndRun();
  void Forget();

  HeldBrushLines& held_;       // the lines so far of the open brush that may be plain
  HeldBrushLines& last_held_;  // the lines of the run's last brush
  MapNode* block_ = nullptr;
  bool closed_ = false;
  bool brush_ = false;       // the innermost open block may be a plain brush
  std::uint64_t depth_ = 0;  // blocks open inside the one being built
  PointCorners brush_corners_;  // of the open brush's points
  MapNode* last_ = nullptr;     // the run's last brush, still without its lines
  PointCorners last_corners_;   // of its points
  MapNode* rest_ = nullptr;     // the brush standing for the others, still without corners
  PointCorners rest_corners_;   // of their points
};

#endif  // KESTROVETOOL_MAPTREE_BLOCK_BUILDER_H
