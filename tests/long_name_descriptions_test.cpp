// Description lines that name an entry by its host name (archive.tar.gz) rather than by the 8.3
// name that the listing shows (ARCHIV~1.GZ), through the real binary.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "bbs.h"
#include "listing_lines.h"

namespace {

const std::string prompt = "\r\nC:\\> ";

// Every entry of the tree is dated 12 April 1994.
const std::string dated = "04-12-94";

struct LongNameCase {
  const char* name;
  std::string files_bbs, dirs_bbs, descript_ion;  // empty: no such file
  bool sysop;
  std::string listing;  // the directories and files of DIR
};

void PrintTo(const LongNameCase& c, std::ostream* os) { *os << c.name; }

class LongNames : public ::testing::TestWithParam<LongNameCase> {};

TEST_P(LongNames, DescribeTheEntryShownByItsShortName) {
  const LongNameCase& c = GetParam();
  Bbs bbs({.dirs = {"files/old-releases"},
           .files = {{"files/archive.tar.gz", std::string(20, 'a')},
                     {"files/other.tar.gz", std::string(30, 'o')}}});  // described by no line: a caller never sees it
  for (const auto& [name, text] : {std::pair<std::string, std::string>{"files.bbs", c.files_bbs},
                                   {"dirs.bbs", c.dirs_bbs}, {"descript.ion", c.descript_ion}})
    if (!text.empty()) bbs.tree.write("files/" + name, text);
  // The dates are set in the zone the program lists them in.
  setenv("TZ", "UTC", 1);
  tzset();
  for (const char* path : {"", "files", "files/archive.tar.gz", "files/other.tar.gz", "files/old-releases",
                           "files/files.bbs", "files/dirs.bbs", "files/descript.ion"})
    bbs.tree.set_mtime(path, 1994, 4, 12);
  ZoltProcess zolt(bbs.call());
  zolt.read_until(prompt);
  if (c.sysop) {
    zolt.send("SYSOP secret\r");
    zolt.read_until("> ");
  }
  zolt.send("DIR\r");
  std::string got = zolt.read_until(" files\r\n");
  got = got.substr(0, got.find(" files\r\n") + 8);
  size_t start = got.find(" yields:\r\n");
  EXPECT_EQ(start == std::string::npos ? got : got.substr(start + 10), dir_line(".", dated) + dir_line("..", dated) + c.listing);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LongNames,
    ::testing::Values(
        LongNameCase{"FilesBbsByHostName", "archive.tar.gz A tarball\r\n", "", "", false,
                     dir_line("OLD-RE~1", dated) + file_line("ARCHIV~1.GZ", 20, dated, "A tarball") + totals(20, 1)},
        LongNameCase{"LetterCaseIgnored", "ARCHIVE.TAR.GZ Upper case\r\n", "", "", false,
                     dir_line("OLD-RE~1", dated) + file_line("ARCHIV~1.GZ", 20, dated, "Upper case") + totals(20, 1)},
        LongNameCase{"FirstLineWinsShortNameFirst", "ARCHIV~1.GZ Short\r\narchive.tar.gz Long\r\n", "", "", false,
                     dir_line("OLD-RE~1", dated) + file_line("ARCHIV~1.GZ", 20, dated, "Short") + totals(20, 1)},
        LongNameCase{"FirstLineWinsHostNameFirst", "archive.tar.gz Long\r\nARCHIV~1.GZ Short\r\n", "", "", false,
                     dir_line("OLD-RE~1", dated) + file_line("ARCHIV~1.GZ", 20, dated, "Long") + totals(20, 1)},
        // The whole name, not a part of it.
        LongNameCase{"NoPrefixOfTheHostName", "archive.tar Part\r\narchive Part\r\n", "", "", false,
                     dir_line("OLD-RE~1", dated) + totals(0, 0)},
        LongNameCase{"DirsBbsByHostName", "", "old-releases Past versions\r\n", "", false,
                     dir_line("OLD-RE~1", dated, "Past versions") + totals(0, 0)},
        LongNameCase{"DescriptIonForDirectories", "", "", "old-releases From descript.ion\r\n", false,
                     dir_line("OLD-RE~1", dated, "From descript.ion") + totals(0, 0)},
        LongNameCase{"DescriptIonForFilesInSysopMode", "", "", "archive.tar.gz From descript.ion\r\n", true,
                     dir_line("OLD-RE~1", dated) + file_line("ARCHIV~1.GZ", 20, dated, "From descript.ion") +
                         "\r\nDESCRIPT.ION       34  04-12-94\r\nOTHERT~1.GZ        30  04-12-94" + totals(84, 3)}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
