#include "platform/posix/name_map.h"

#include <cstring>

#include "platform/keyed_hash.h"

// The keys are host file names, which whoever may upload chooses: under a fixed hash they could
// all be made to start their probe at one slot.
size_t NameMap::probe(std::string_view key) const {
  size_t mask = slots_.size() - 1;
  size_t erased = slots_.size();
  for (size_t i = keyed_hash(key.data(), key.size()) & mask;; i = (i + 1) & mask) {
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
  const char* record = records_.data() + slot - 1;
  return record[key.size() + 1] == '\0' ? record : record + key.size() + 1;
}

std::string NameMap::operator[](std::string_view key) const {
  const char* value = find(key);
  return value == nullptr ? std::string() : std::string(value);
}

// The slots made again at that size, records of erased keys dropped, with room for more bytes.
void NameMap::rebuild(size_t slot_count, size_t more_bytes) {
  std::vector<uint32_t> old_slots(slot_count, empty_slot);
  old_slots.swap(slots_);
  std::string records;
  records.swap(records_);
  records_.reserve(records.size() + more_bytes);
  taken_ = live_ = 0;
  for (uint32_t slot : old_slots) {
    if (slot == empty_slot || slot == erased_slot) continue;
    std::string key = records.data() + slot - 1;
    const char* value = records.data() + slot - 1 + key.size() + 1;
    set(key, *value == '\0' ? key : std::string(value));
  }
}

void NameMap::grow() {
  if (slots_.empty()) return rebuild(16, 0);
  rebuild(live_ * 4 > slots_.size() ? slots_.size() * 2 : slots_.size(), 0);
}

void NameMap::reserve(size_t keys, size_t bytes) {
  size_t wanted = slots_.empty() ? 16 : slots_.size();
  while ((live_ + keys + 1) * 4 > wanted * 3) wanted *= 2;
  if (wanted != slots_.size())
    rebuild(wanted, bytes);
  else
    records_.reserve(records_.size() + bytes);
}

void NameMap::set(std::string_view key, std::string_view value) {
  if ((taken_ + 1) * 4 > slots_.size() * 3) grow();
  size_t at = probe(key);
  uint32_t slot = slots_[at];
  if (slot != empty_slot && slot != erased_slot) {
    char* stored = records_.data() + slot - 1 + key.size() + 1;
    if (*stored == '\0' ? value == key : value == stored) return;
    // A value of the same length (a counter's next number) takes the old one's place, rather
    // than a record of its own beside the old one.
    if (*stored != '\0' && value != key && std::strlen(stored) == value.size()) {
      std::memcpy(stored, value.data(), value.size());
      return;
    }
    --live_;
  } else if (slot == empty_slot) {
    ++taken_;
  }
  slots_[at] = static_cast<uint32_t>(records_.size() + 1);
  records_.append(key).push_back('\0');
  if (value != key) records_.append(value);
  records_.push_back('\0');
  ++live_;
}

void NameMap::erase(std::string_view key) {
  if (slots_.empty()) return;
  size_t at = probe(key);
  if (slots_[at] == empty_slot || slots_[at] == erased_slot) return;
  slots_[at] = erased_slot;
  --live_;
}
