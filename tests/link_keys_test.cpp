// What the sysop's terminal sends for keys, as the PC keyboard's character codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/keyboard_decode.h"

namespace {

// Decodes everything; with more_may_follow the unfinished tail is left and reported.
std::vector<int> decode_all(const std::string& bytes, bool more_may_follow, size_t* left = nullptr) {
  std::vector<int> codes;
  size_t at = 0;
  while (at < bytes.size()) {
    // Preset to a value no case expects, so a decode that reports bytes used but leaves the code
    // unset shows up as a mismatch.
    uint8_t code = 0xEE;
    size_t used =
        decode_key(reinterpret_cast<const uint8_t*>(bytes.data()) + at, bytes.size() - at, more_may_follow, &code);
    // Zero bytes used means the tail is unfinished; without this stop the position would never
    // advance and the loop would not end.
    if (used == 0) break;
    codes.push_back(code);
    at += used;
  }
  if (left != nullptr) *left = bytes.size() - at;
  return codes;
}

// There is one code per key, not per byte: the five bytes of "\x1b[15~" give a single 0.
struct KeyCase {
  const char* name;
  std::string bytes;
  std::vector<int> codes;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// KeyCase.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class KeyDecode : public ::testing::TestWithParam<KeyCase> {};

// With nothing more to come, a cut-off sequence must still decode: "\x1b[1;" gives one 0 and a
// lone escape 27.
TEST_P(KeyDecode, Codes) { EXPECT_EQ(decode_all(GetParam().bytes, false), GetParam().codes); }

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyDecode,
    ::testing::Values(KeyCase{"Letters", "ab", {'a', 'b'}}, KeyCase{"Enter", "\r", {13}},
                      KeyCase{"BackspaceKeySendsDel", "\x7f", {8}}, KeyCase{"CtrlH", "\b", {8}},
                      KeyCase{"CtrlC", "\x03", {3}}, KeyCase{"HighByte", "\xb0", {0xb0}},
                      KeyCase{"LoneEsc", "\x1b", {27}}, KeyCase{"EscEsc", "\x1b\x1b", {27, 27}},
                      KeyCase{"CursorUp", "\x1b[A", {0}}, KeyCase{"CursorKeysThenText", "\x1b[D\x1b[Cx", {0, 0, 'x'}},
                      KeyCase{"ApplicationCursor", "\x1bOA", {0}}, KeyCase{"F1", "\x1bOP", {0}},
                      KeyCase{"F5", "\x1b[15~", {0}}, KeyCase{"ShiftF5", "\x1b[15;2~", {0}},
                      KeyCase{"CtrlRight", "\x1b[1;5C", {0}}, KeyCase{"LinuxConsoleF1", "\x1b[[A", {0}},
                      KeyCase{"AltX", "\x1bx", {0}}, KeyCase{"CutOffSequence", "\x1b[1;", {0}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(KeyDecode, UnfinishedSequenceWaitsForTheRest) {
  for (std::string start : {"\x1b", "\x1b[", "\x1b[1", "\x1b[15;", "\x1bO", "\x1b[["}) {
    size_t left = 0;
    // The "a" in front must come through although the tail waits: for "a\x1b[1" one code is
    // returned and 3 bytes are left. The message drops the escape byte to stay printable.
    EXPECT_TRUE(decode_all("a" + start, true, &left) == std::vector<int>{'a'}) << start.substr(1);
    EXPECT_EQ(left, start.size()) << start.substr(1);
  }
}

}  // namespace
