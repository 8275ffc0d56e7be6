#include "support/whole_map.h"

#include "driver/convert.h"
#include "maptree/map_node.h"
#include "maptree/map_reader.h"
#include "maptree/piece_nesting.h"

void ReadMapText(const char* data, std::size_t size) {
  if (g_root == nullptr) new MapNode;
  MapReader reader(data, size, 0);
  PieceNesting nesting;
  for (MapPiece piece; reader.Next(&piece);) {
    ReadMapPiece(piece.data, piece.size, piece.offset, nesting.Take(PieceKindOf(piece.data, piece.size)));
  }
}

void ConvertWholeMap(const char* data, std::size_t size) {
  ReadMapText(data, size);
  WriteKestroveFile(g_root);
}
