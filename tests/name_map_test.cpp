// The block-of-bytes map behind the short-name tables: values replaced, keys erased and the
// slots made again as the map grows must never lose or mix up a key.
#include <gtest/gtest.h>

#include <time.h>

#include <map>
#include <string>
#include <vector>

#include "colliding_names.h"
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

long long thread_cpu_ns() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// Host names made to share one value of a fixed hash cost about what as many others do: under
// such a hash each would probe past all the ones before it. Time on the processor, with room.
TEST(NameMap, KeysMadeToHashAlikeCostAboutWhatOthersCost) {
  const std::vector<std::string> made = fnv1a_colliding_names(13, ".ZIP");
  auto cost_of = [](const std::vector<std::string>& keys) {
    long long start = thread_cpu_ns();
    NameMap map;
    for (const std::string& key : keys) map.set(key, key.substr(0, 3) + "~1.ZIP");
    for (const std::string& key : keys) EXPECT_TRUE(map.contains(key));
    return thread_cpu_ns() - start;
  };
  std::vector<std::string> plain;
  for (const std::string& key : made) plain.push_back(key.substr(1) + "P");
  const long long plain_ns = cost_of(plain), made_ns = cost_of(made);
  EXPECT_LT(made_ns, 5 * plain_ns + 20'000'000) << "made " << made_ns / 1000 << " us, plain " << plain_ns / 1000 << " us";
}

}  // namespace
