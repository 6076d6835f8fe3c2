// CD and CHDIR through the real binary: where the caller ends up, as the prompt shows it.
#include <gtest/gtest.h>

#include <string>

#include "bbs.h"

namespace {

struct CdCase {
  const char* name;
  std::string commands;  // lines typed before EXIT
  std::string where;     // the last prompt's path
};

void PrintTo(const CdCase& c, std::ostream* os) { *os << c.name; }

class ChangeDirTest : public ::testing::TestWithParam<CdCase> {};

TEST_P(ChangeDirTest, EndsWhereExpected) {
  Bbs bbs({.dirs = {"files/GAMES/DOS", "files/UTIL", "files/DIR", "FILES2/INSIDE"},
           .files = {{"home/autoexec.000", "PROMPT [$p]\r\n"}}});
  bbs.tree.symlink("/etc", "files/OUT");
  bbs.tree.symlink("../FILES2", "files/SIB");
  bbs.tree.symlink("GAMES/DOS", "files/DOSLINK");
  std::string got = run_transcript(bbs.call(), GetParam().commands + "EXIT\r");
  size_t last = got.rfind("\r\n[");
  ASSERT_NE(last, std::string::npos) << got;
  size_t end = got.find(']', last);
  EXPECT_EQ(got.substr(last + 3, end - last - 3), GetParam().where) << got;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangeDirTest,
    ::testing::Values(
        CdCase{"UpAtStartDoesNothing", "CD..\r", "C:\\"},
        CdCase{"UpWithBlank", "CD GAMES\rCD ..\r", "C:\\"},
        CdCase{"UpWithoutBlank", "CD GAMES\rCD..\r", "C:\\"},
        CdCase{"BackslashIsStart", "CD GAMES\\DOS\rCD\\\r", "C:\\"},
        CdCase{"DriveRootIsStart", "CD GAMES\rCD C:\\\r", "C:\\"},
        CdCase{"OtherDriveIgnored", "CD D:\\UTIL\r", "C:\\UTIL"},
        CdCase{"FromTheTop", "CD UTIL\rCD \\GAMES\\DOS\r", "C:\\GAMES\\DOS"},
        CdCase{"OutOfTreeUndone", "CD GAMES\rCD ..\\..\r", "C:\\GAMES"},
        CdCase{"BareCdStays", "CD GAMES\rCD\r", "C:\\GAMES"},
        CdCase{"ChdirWithoutBlankTriesDir", "CHDIR\r", "C:\\DIR"},
        CdCase{"LowerCaseTyped", "cd games\\dos\r", "C:\\GAMES\\DOS"},
        CdCase{"SymlinkOutOfTree", "CD OUT\r", "C:\\"},
        CdCase{"SymlinkToSibling", "CD SIB\r", "C:\\"},
        CdCase{"SymlinkInsideTree", "CD DOSLINK\r", "C:\\DOSLINK"},
        CdCase{"SiblingWithLongerName", "CD ..\\FILES2\r", "C:\\"},
        CdCase{"SiblingFromTop", "CD \\..\\FILES2\\INSIDE\r", "C:\\"},
        CdCase{"MissingDirectory", "CD NOWHERE\r", "C:\\"},
        CdCase{"SysopGoesAnywhere", "SYSOP secret\rCD C:\\FILES2\r", "C:\\FILES2"},
        CdCase{"WrongPasswordBackToStart", "CD GAMES\rSYSOP guess\r", "C:\\"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
