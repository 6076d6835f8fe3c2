#include "platform/posix/name_map.h"

#include <cstring>

namespace {

uint32_t hash_of(std::string_view text) {
  uint32_t h = 2166136261u;
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  return h;
}

}  // namespace

size_t NameMap::probe(std::string_view key) const {
  size_t mask = slots_.size() - 1;
  size_t erased = slots_.size();
  for (size_t i = hash_of(key) & mask;; i = (i + 1) & mask) {
    uint32_t slot = slots_[i];
    if (slot == empty_slot) return erased < slots_.size() ? erased : i;
    if (slot == erased_slot) {
      if (erased == slots_.size()) erased = i;
      continue;
    }
    const char* record = records_.data() + slot - 1;
    if (std::strncmp(record, key.data(), key.size()) == 0 && record[key.size()] == '\0') return i;
  }
}

const char* NameMap::find(std::string_view key) const {
  if (slots_.empty()) return nullptr;
  uint32_t slot = slots_[probe(key)];
  if (slot == empty_slot || slot == erased_slot) return nullptr;
  return records_.data() + slot - 1 + key.size() + 1;
}

std::string NameMap::operator[](std::string_view key) const {
  const char* value = find(key);
  return value == nullptr ? std::string() : std::string(value);
}

// Records of erased keys are dropped when the slots are made again.
void NameMap::grow() {
  size_t size = slots_.empty() ? 16 : (live_ * 2 > slots_.size() / 2 ? slots_.size() * 2 : slots_.size());
  std::string records;
  records.reserve(records_.size());
  std::vector<uint32_t> old_slots(size, empty_slot);
  old_slots.swap(slots_);
  records_.swap(records);
  taken_ = live_ = 0;
  for (uint32_t slot : old_slots) {
    if (slot == empty_slot || slot == erased_slot) continue;
    std::string key = records.data() + slot - 1;
    set(key, records.data() + slot - 1 + key.size() + 1);
  }
}

void NameMap::set(std::string_view key, std::string_view value) {
  if ((taken_ + 1) * 4 > slots_.size() * 3) grow();
  size_t at = probe(key);
  uint32_t slot = slots_[at];
  if (slot != empty_slot && slot != erased_slot) {
    if (value == records_.data() + slot - 1 + key.size() + 1) return;
    --live_;
  } else if (slot == empty_slot) {
    ++taken_;
  }
  slots_[at] = static_cast<uint32_t>(records_.size() + 1);
  records_.append(key).push_back('\0');
  records_.append(value).push_back('\0');
  ++live_;
}

void NameMap::erase(std::string_view key) {
  if (slots_.empty()) return;
  size_t at = probe(key);
  if (slots_[at] == empty_slot || slots_[at] == erased_slot) return;
  slots_[at] = erased_slot;
  --live_;
}
