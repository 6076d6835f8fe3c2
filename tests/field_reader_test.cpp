#include "call/field_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos_fixture.h"
#include "call/call_state.h"
#include "platform/dos.h"

namespace {

struct FieldCase {
  const char* name;
  std::string content;
  std::vector<char> stops;
  std::vector<std::string> fields;  // what each read leaves in LineBuffer
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }


class FieldReaderTest : public DosTreeTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(FieldReaderTest, ReadsFieldsInOrder) {
  const FieldCase& c = GetParam();
  tree.write("f.txt", c.content);
  input_stream = dos_open("F.TXT", DosOpen::ReadText, PathOrigin::Program);
  ASSERT_NE(input_stream, nullptr);
  for (size_t i = 0; i < c.stops.size(); ++i) {
    read_field(c.stops[i]);
    EXPECT_EQ(std::string(LineBuffer), c.fields[i]) << "read " << i;
  }
  dos_close(input_stream);
  input_stream = nullptr;
}

const std::string long_line = std::string(127, 'a') + std::string(73, 'b');

INSTANTIATE_TEST_SUITE_P(
    Cases, FieldReaderTest,
    ::testing::Values(
        FieldCase{"LeadingBlanksSkipped", "   Smith\nnext", {'\n', '\n'}, {"Smith", "next"}},
        FieldCase{"LoneLineFeedIsEmptyAndConsumed", "\nnext\n", {'\n', '\n'}, {"", "next"}},
        FieldCase{"EndOfFileEndsField", "abc", {'\n', '\n', '\n'}, {"abc", "", ""}},
        FieldCase{"BlankStopRunsOverLineEnds", "BATCH\nPROMPT x", {' ', '\n'}, {"BATCH\nPROMPT", "x"}},
        FieldCase{"PercentStop", "GAME Play a game%GAME.BAT %N\n", {' ', '%', '\n'}, {"GAME", "Play a game", "GAME.BAT %N"}},
        FieldCase{"TabsAreNotSkipped", "\tx\n", {'\n'}, {"\tx"}},
        FieldCase{"CarriageReturnsDropped", "one\r\ntwo\r\n", {'\n', '\n'}, {"one", "two"}},
        FieldCase{"CtrlZEndsFile", "one\n\x1atwo\n", {'\n', '\n'}, {"one", ""}},
        FieldCase{"CutAt127", long_line + "\n", {'\n', '\n'}, {std::string(127, 'a'), std::string(73, 'b')}},
        FieldCase{"StopByteFirstIsEmpty", "%rest\n", {'%', '\n'}, {"", "rest"}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(MatchKeyword, PrefixIgnoringCase) {
  struct {
    const char* keyword;
    const char* line;
    bool match;
  } cases[] = {
      {"DIR", "DIRX", true}, {"DIR", "DI", false},  {"DIR", "dir", true},      {"REN", "RENAME", true},
      {"PROMPT", "prompts x", true}, {"CD", "", false}, {"", "anything", true}, {"EXIT", "EXITNOW", true},
      {"EXIT", "EX", false}, {"A", "\xe1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(match_keyword(c.keyword, c.line), c.match) << c.keyword << " / " << c.line;
}

}  // namespace
