// The pure pieces of the listing: where a typed path lands and how dates print.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "call/call_state.h"
#include "files/listing.h"

namespace {

struct PathCase {
  const char* start_dir;
  const char* current_dir;
  bool sysop;
  const char* text;
  const char* expected;
};

void PrintTo(const PathCase& c, std::ostream* os) {
  *os << (c.sysop ? "sysop " : "") << c.current_dir << " + \"" << c.text << "\"";
}

class ResolvePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(ResolvePath, PlacesTextInCallersTree) {
  const PathCase& c = GetParam();
  std::strcpy(call.start_dir, c.start_dir);
  std::strcpy(call.current_dir, c.current_dir);
  call.sysop_mode = c.sysop;
  EXPECT_EQ(std::string(resolve_path(c.text)), c.expected) << "text \"" << c.text << "\"";
  call.sysop_mode = 0;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolvePath,
    ::testing::Values(
        // The caller one level below the start directory.
        PathCase{"C:\\BBS\\FILES", "C:\\BBS\\FILES\\SUB", false, "", "\\BBS\\FILES\\SUB\\"},
        PathCase{"C:\\BBS\\FILES", "C:\\BBS\\FILES\\SUB", false, "*.ZIP", "\\BBS\\FILES\\SUB\\*.ZIP"},
        PathCase{"C:\\BBS\\FILES", "C:\\BBS\\FILES\\SUB", false, "\\", "\\BBS\\FILES\\"},
        PathCase{"C:\\BBS\\FILES", "C:\\BBS\\FILES\\SUB", false, "..\\..\\*.*", "\\BBS\\FILES\\*.*"},
        PathCase{"C:\\BBS\\FILES", "C:\\BBS\\FILES\\SUB", false, "..\\..\\..\\..\\X", "\\BBS\\FILES\\X"},
        PathCase{"C:\\BBS\\FILES", "C:\\BBS\\FILES\\SUB", false, "C:", "\\BBS\\FILES\\SUB\\"},
        PathCase{"C:\\BBS\\FILES", "C:\\BBS\\FILES\\SUB", false, "D:*.TXT", "\\BBS\\FILES\\SUB\\*.TXT"},
        PathCase{"C:\\BBS\\FILES", "C:\\BBS\\FILES\\SUB", false, "C:\\GAMES", "\\BBS\\FILES\\GAMES"},
        PathCase{"C:\\BBS\\FILES", "C:\\BBS\\FILES\\SUB", false, ".\\A\\.\\B\\..\\", "\\BBS\\FILES\\SUB\\A\\"},
        // Already inside: left as it is, but ".." still stops at the start directory.
        PathCase{"C:\\BBS\\FILES", "C:\\BBS\\FILES", false, "\\BBS\\FILES\\SUB", "\\BBS\\FILES\\SUB"},
        PathCase{"C:\\BBS\\FILES", "C:\\BBS\\FILES", false, "\\BBS\\FILES", "\\BBS\\FILES"},
        PathCase{"C:\\BBS\\FILES", "C:\\BBS\\FILES", false, "\\BBS\\FILES\\..\\OTHER", "\\BBS\\FILES\\OTHER"},
        // A name that merely begins with the start directory's text is not inside it.
        PathCase{"C:\\BBS\\FILES", "C:\\BBS\\FILES", false, "\\BBS\\FILESX\\*.*", "\\BBS\\FILES\\BBS\\FILESX\\*.*"},
        PathCase{"C:\\BBS\\FILES", "C:\\BBS\\FILES", false, "\\BBS\\*.*", "\\BBS\\FILES\\BBS\\*.*"},
        // A start directory at the drive root holds the whole drive.
        PathCase{"C:\\", "C:\\", false, "", "\\"},
        PathCase{"C:\\", "C:\\SUB", false, "..\\..\\*.*", "\\*.*"},
        PathCase{"C:\\", "C:\\", false, "\\SUB\\", "\\SUB\\"},
        // Sysop mode: no confinement, the text stays as typed.
        PathCase{"C:\\BBS\\FILES", "C:\\BBS\\FILES\\SUB", true, "\\", "\\"},
        PathCase{"C:\\BBS\\FILES", "C:\\BBS\\FILES\\SUB", true, "..\\..\\*.*", "\\BBS\\FILES\\SUB\\..\\..\\*.*"},
        PathCase{"C:\\BBS\\FILES", "C:\\BBS\\FILES\\SUB", true, "D:\\UTIL", "\\UTIL"},
        PathCase{"C:\\BBS\\FILES", "C:\\", true, "", "\\"}));

TEST(ResolvePathLimits, RefusesWhatOutgrowsTheSaveBuffer) {
  std::string start = "C:\\" + std::string(60, 'S') + "\\" + std::string(60, 'T');
  std::strcpy(call.start_dir, start.c_str());
  std::strcpy(call.current_dir, start.c_str());
  call.sysop_mode = 0;
  std::string fits(127 - (start.size() - 2) - 1, 'A');
  EXPECT_EQ(std::string(resolve_path(fits.c_str())), start.substr(2) + "\\" + fits);
  std::string too_long = fits + "B";
  EXPECT_EQ(std::string(resolve_path(too_long.c_str())), "");
  // Three 127-character pieces together: still refused, never overrun.
  std::strcpy(call.start_dir, ("C:\\" + std::string(124, 'S')).c_str());
  std::strcpy(call.current_dir, ("C:\\" + std::string(124, 'C')).c_str());
  EXPECT_EQ(std::string(resolve_path(std::string(127, 'X').c_str())), "");
}

TEST(CallerRelative, ShowsThePathFromTheCallersRoot) {
  std::strcpy(call.start_dir, "C:\\BBS\\FILES");
  EXPECT_STREQ(caller_relative("\\BBS\\FILES\\SUB\\*.*"), "SUB\\*.*");
  EXPECT_STREQ(caller_relative("\\BBS\\FILES\\*.*"), "*.*");
  EXPECT_STREQ(caller_relative("\\BBS\\FILES"), "");
  std::strcpy(call.start_dir, "C:\\");
  EXPECT_STREQ(caller_relative("\\SUB\\*.*"), "SUB\\*.*");
}

struct DateCase {
  unsigned since_1980, month, day;
  unsigned shown_year;
};

TEST(ListingDate, TwoDigitYears) {
  const DateCase cases[] = {
      {0, 1, 1, 80},   {9, 3, 15, 89},  {19, 12, 31, 99}, {20, 1, 1, 0},    {44, 7, 4, 24},
      {119, 6, 30, 99}, {120, 2, 29, 100}, {121, 5, 9, 101}, {127, 12, 31, 107},
  };
  for (const DateCase& c : cases) {
    uint16_t word = static_cast<uint16_t>(c.since_1980 << 9 | c.month << 5 | c.day);
    ListingDate date = listing_date(word);
    EXPECT_EQ(date.month, c.month) << c.since_1980;
    EXPECT_EQ(date.day, c.day) << c.since_1980;
    EXPECT_EQ(date.year, c.shown_year) << c.since_1980;
  }
}

}  // namespace
