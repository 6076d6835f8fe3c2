// The block-of-bytes map behind the short-name tables: values replaced, keys erased and the
// slots made again as the map grows must never lose or mix up a key.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/posix/name_map.h"

namespace {

TEST(NameMap, AgreesWithAStandardMapThroughGrowthReplacementAndErasure) {
  NameMap map;
  std::map<std::string, std::string> expected;
  for (int i = 0; i < 3000; ++i) {
    std::string key = "name" + std::to_string(i) + ".txt";
    // Every third maps to itself (kept once in the block), the others to another text.
    std::string value = i % 3 == 0 ? key : "SHOWN~" + std::to_string(i);
    map.set(key, value);
    expected[key] = value;
    if (i % 7 == 0) {
      std::string earlier = "name" + std::to_string(i / 2) + ".txt";
      map.set(earlier, "AGAIN~" + std::to_string(i));
      expected[earlier] = "AGAIN~" + std::to_string(i);
    }
    if (i % 5 == 0) {
      std::string gone = "name" + std::to_string(i / 3) + ".txt";
      map.erase(gone);
      expected.erase(gone);
    }
    if (i == 1500) map.reserve(2000, 40000);
  }
  for (int i = 0; i < 3000; ++i) {
    std::string key = "name" + std::to_string(i) + ".txt";
    auto it = expected.find(key);
    ASSERT_EQ(map.contains(key), it != expected.end()) << key;
    if (it != expected.end()) {
      EXPECT_EQ(map[key], it->second) << key;
    }
  }
  EXPECT_FALSE(map.contains("name"));
  EXPECT_FALSE(map.contains("name1.tx"));
  EXPECT_EQ(map["missing"], "");
}

}  // namespace
