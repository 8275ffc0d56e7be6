#include "maptree/map_text_reader.h"

MapTextReader::MapTextReader() : pieces_(sink_) {
  g_failure = "";
  g_lineNumber = 0;
  if (g_root == nullptr) new MapNode;
}

void MapTextReader::Feed(const char* data, std::size_t size) { pieces_.Feed(data, size); }

void MapTextReader::Finish() {
  pieces_.Finish();
  g_lineNumber = 0;
}

void ReadMapText(const char* data, std::size_t size) {
  MapTextReader reader;
  reader.Feed(data, size);
  reader.Finish();
}
