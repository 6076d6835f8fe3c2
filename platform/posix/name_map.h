#pragma once
// A map from short texts to short texts, all held in one block of bytes: the short names of a
// directory of ten thousand files cost a few hundred kilobytes, not megabytes of tree nodes.
// Texts hold no NUL byte.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class NameMap {
 public:
  // The text that key maps to, or nullptr; good until the map next changes.
  const char* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }
  // The text that key maps to; empty when it maps to none.
  std::string operator[](std::string_view key) const;
  void set(std::string_view key, std::string_view value);
  // Room for that many more keys and bytes of keys and values, taken at once rather than by
  // doubling, which for a moment holds the old block beside the new.
  void reserve(size_t keys, size_t bytes);
  void erase(std::string_view key);

 private:
  static constexpr uint32_t empty_slot = 0, erased_slot = UINT32_MAX;
  // The slot that holds key, or else the empty one where its probe ends.
  size_t probe(std::string_view key) const;
  void grow();
  void rebuild(size_t slot_count, size_t more_bytes);

  // key, NUL, value, NUL, one record after another; an empty value stands for the key itself,
  // which is what most names map to.
  std::string records_;
  std::vector<uint32_t> slots_;  // open addressing: a record's offset + 1, or empty or erased
  size_t taken_ = 0;            // slots not empty, erased ones included
  size_t live_ = 0;
};
