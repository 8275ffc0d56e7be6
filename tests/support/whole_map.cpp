#include "support/whole_map.h"

#include "driver/convert.h"
#include "maptree/map_node.h"
#include "maptree/map_reader.h"

void ReadMapText(const char* data, std::size_t size) {
  if (g_root == nullptr) new MapNode;
  MapReader reader(data, size, 0);
  for (MapPiece piece; reader.Next(&piece);) ReadMapPiece(piece.data, piece.size, piece.offset);
}

void ConvertWholeMap(const char* data, std::size_t size) {
  ReadMapText(data, size);
  WriteKestroveFile(g_root);
}
