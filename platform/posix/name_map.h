#pragma once
// A map from short texts to short texts, all held in one block of bytes: the short names of a
// directory of ten thousand files cost a few hundred kilobytes, not megabytes of tree nodes.
// Texts hold no NUL byte.
#include <cstdint>
#include <string>
#include <vector>

class NameMap {
 public:
  // The text that key maps to, or nullptr; good until the map next changes.
  const char* find(const std::string& key) const;
  bool contains(const std::string& key) const { return find(key) != nullptr; }
  size_t count(const std::string& key) const { return contains(key) ? 1 : 0; }
  // The text that key maps to; empty when it maps to none.
  std::string operator[](const std::string& key) const;
  void set(const std::string& key, const std::string& value);
  void erase(const std::string& key);

 private:
  static constexpr uint32_t empty_slot = 0, erased_slot = UINT32_MAX;
  // The slot that holds key, or else the empty one where its probe ends.
  size_t probe(const std::string& key) const;
  void grow();

  std::string records_;         // key, NUL, value, NUL, one record after another
  std::vector<uint32_t> slots_;  // open addressing: a record's offset + 1, or empty or erased
  size_t taken_ = 0;            // slots not empty, erased ones included
  size_t live_ = 0;
};
