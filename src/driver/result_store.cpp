#include "driver/result_store.h"

// The log: for each block, its parts, each a number (its size, twice, plus
// one for messages) and its bytes; then the number of where the block
// starts (twice, plus one when it has messages).

void ResultStore::AddPart(bool messages, std::string_view bytes) {
  if (bytes.empty()) return;
  const std::uint64_t number = (static_cast<std::uint64_t>(bytes.size()) << 1) | (messages ? 1 : 0);
  if (!block_has_parts_) block_start_ = log_.Size();
  block_has_parts_ = true;
  block_has_messages_ = block_has_messages_ || messages;
  log_.Append(&number, sizeof number);
  log_.Append(bytes.data(), bytes.size());
}

void ResultStore::EndBlock() {
  if (!block_has_parts_) return;
  const std::uint64_t number = (block_start_ << 1) | (block_has_messages_ ? 1 : 0);
  log_.Append(&number, sizeof number);
  block_has_parts_ = false;
  block_has_messages_ = false;
}

void ResultStore::Copy(std::uint64_t offset, std::uint64_t size, OutStream& into) {
  while (size != 0) {
    const std::string_view bytes = log_.Bytes(offset, size);
    into.WriteRaw(bytes.data(), bytes.size());
    offset += bytes.size();
    size -= bytes.size();
  }
}

void ResultStore::WriteLastFirst(OutStream& records, OutStream& messages) {
  log_.Seal();
  for (std::uint64_t end = log_.Size(); end != 0;) {
    const std::uint64_t block = log_.NumberAt(end - sizeof(std::uint64_t));
    const std::uint64_t start = block >> 1;
    const std::uint64_t parts_end = end - sizeof(std::uint64_t);
    for (const bool of_messages : {false, true}) {
      if (of_messages && (block & 1) == 0) break;
      for (std::uint64_t at = start; at < parts_end;) {
        const std::uint64_t part = log_.NumberAt(at);
        if (((part & 1) != 0) == of_messages) Copy(at + sizeof part, part >> 1, of_messages ? messages : records);
        at += sizeof part + (part >> 1);
      }
    }
    end = start;
  }
}
