#include "link/text_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "call/call_state.h"

namespace {

TEST(SendFormatted, FormatsIntoTheSharedScratch) {
  send_formatted("%-12s %8lu  %02u-%02u-%02u  %.4s", "README.TXT", 1234UL, 4u, 12u, 94u, "Tuesday");
  EXPECT_STREQ(FormatScratch, "README.TXT       1234  04-12-94  Tues");
}

TEST(SendFormatted, CharacterZeroGivesEmptyText) {
  send_formatted("%c", 0);
  EXPECT_EQ(FormatScratch[0], '\0');
}

// Text past the scratch's 255 characters is cut there; nothing beyond the buffer is written.
TEST(SendFormatted, LongTextIsCutAt255) {
  std::string long_text(400, 'x');
  FormatScratch[255] = 'q';
  send_formatted("[%s]", long_text.c_str());
  EXPECT_EQ(std::strlen(FormatScratch), 255u);
  EXPECT_EQ(FormatScratch[0], '[');
  EXPECT_EQ(FormatScratch[254], 'x');
}

}  // namespace
