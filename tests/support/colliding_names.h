#pragma once
// Host names that all hash alike under 32-bit FNV-1a, the unkeyed hash that tables of names
// commonly use, as an uploader could make them: blocks of five characters chosen so that each
// pair of choices leaves the hash in one state, so that whatever follows keeps the two alike.
// Twelve such blocks give 4,096 names of 60 characters and the suffix. Only A-Z and 0-9, so
// that upper-casing them changes nothing.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

inline uint32_t fnv1a_after(uint32_t hash, const std::string& text) {
  for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
  return hash;
}

inline std::vector<std::string> fnv1a_colliding_names(int doublings, const std::string& suffix) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::vector<std::pair<std::string, std::string>> blocks;
  uint32_t state = 2166136261u;
  for (int block = 0; block < doublings; ++block) {
    std::unordered_map<uint32_t, std::string> seen;
    for (uint32_t n = 0;; ++n) {
      // Texts in no order, since ones that differ only in their last characters never collide.
      std::string text;
      for (uint64_t rest = (n + 1) * 0x9e3779b97f4a7c15ull >> 20, i = 0; i < 5; ++i, rest /= 36) text += alphabet[rest % 36];
      uint32_t after = fnv1a_after(state, text);
      auto [it, fresh] = seen.emplace(after, text);
      if (!fresh && it->second != text) {
        blocks.emplace_back(it->second, text);
        state = after;
        break;
      }
    }
  }
  std::vector<std::string> names;
  for (uint32_t choice = 0; choice < (1u << doublings); ++choice) {
    std::string name;
    for (int block = 0; block < doublings; ++block)
      name += (choice >> block & 1) ? blocks[block].second : blocks[block].first;
    names.push_back(name + suffix);
  }
  return names;
}
