// The batch menu through the real binary: BATCH's list and the entries that lines run.
#include <gtest/gtest.h>

#include <string>

#include "bbs.h"

namespace {

const std::string prompt = "\r\nC:\\> ";

// Node 3 with the menu.
struct MenuBbs : Bbs {
  explicit MenuBbs(const std::string& menu) : Bbs({.node = 3, .drop = {.com = "COM1"}, .files = {{"home/batch.bbs", menu}}}) {}
  // Types each line once the prompt is back; returns everything after the first prompt.
  std::string session(const std::vector<std::string>& lines) {
    ZoltProcess zolt(call());
    zolt.read_until(prompt);
    std::string got;
    for (const std::string& line : lines) {
      zolt.send(line + "\r");
      got += zolt.read_until("> ");
    }
    zolt.send("EXIT\r");
    zolt.wait_exit();
    return got;
  }
};

TEST(BatchMenu, ListsEntriesWithText) {
  MenuBbs bbs("GAME Play the game%echo game\r\nEMPTY%echo nothing\r\nTOOL A tool%echo tool\r\n");
  EXPECT_EQ(bbs.session({"BATCH"}),
            "BATCH\r\n\r\nExternal files you may run are:\r\nGAME Play the game\r\nEMPTY\r\nTOOL A tool\r\n 3 batch "
            "file(s) available\r\n" +
                prompt);
}

TEST(BatchMenu, MissingMenuCountsNone) {
  MenuBbs bbs("");
  bbs.tree.write("home/batch.bbs", "");
  EXPECT_EQ(bbs.session({"BATCH"}), "BATCH\r\n\r\nExternal files you may run are:\r\n 0 batch file(s) available\r\n" + prompt);
}

TEST(BatchMenu, RunsFirstEntryThatBeginsTheLineWithMacros) {
  MenuBbs bbs("GAME First%echo first %n %B %p %x%%N >ran.txt\r\nGAMES Second%echo second>ran.txt\r\n");
  std::string got = bbs.session({"games on"});
  EXPECT_EQ(got, "games on\r\n\r\nRunning: First\r\n\x1b[0m\x1b[2J\x0c" + prompt);
  EXPECT_EQ(bbs.tree.read("files/ran.txt"), "first 3 2400 1 3\n");
  EXPECT_NE(bbs.tree.read("home/zt.log").find("| Running: GAME\r\n"), std::string::npos);
}

TEST(BatchMenu, ShortLinesAndUnknownLinesRunNothing) {
  MenuBbs bbs("ABC Short%echo abc>ran.txt\r\n");
  bbs.session({"ABC", "XYZW"});
  EXPECT_EQ(bbs.tree.read("files/ran.txt"), "");
  bbs.session({"abcd"});
  EXPECT_EQ(bbs.tree.read("files/ran.txt"), "abc\n");
}

TEST(BatchMenu, EndCodeRunsEachPartAndReturnsToStart) {
  MenuBbs bbs("STEPS Two steps%mkdir -p sub%Ecd sub%Eecho two>../two.txt%E\r\n");
  bbs.tree.make_dir("files/elsewhere");
  std::string got = bbs.session({"CD ELSEWHERE", "STEPS"});
  EXPECT_NE(got.find("Running: Two steps"), std::string::npos);
  // "cd sub" alone changes the program's own directory, so the next part runs in SUB.
  EXPECT_EQ(bbs.tree.read("files/elsewhere/two.txt"), "two\n");
}

// A command line holds 127 characters. The redirection comes first, so that a cut line would
// still leave its trace in ran.txt; a %E part that outgrew the line is dropped too, not only
// the last one.
TEST(BatchMenu, OverlongExpansionRunsNothing) {
  const std::string redirect = "echo >ran.txt ";  // 14 characters; %B gives 2400
  std::string baud_29;
  for (int i = 0; i < 29; ++i) baud_29 += "%B";
  struct {
    const char* name;
    std::string command;
    std::string ran;
  } cases[] = {
      {"127 fits", redirect + std::string(109, 'x') + "%B", std::string(109, 'x') + "2400\n"},
      {"128 by the last macro", redirect + std::string(110, 'x') + "%B", ""},
      {"overlong part before %E", redirect + baud_29 + "%Eecho next>>ran.txt", "next\n"},
      {"redirection cut off", "echo " + std::string(100, 'x') + " %B%B%B%B%B>ran.txt", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MenuBbs bbs("LONG Long%" + c.command + "\r\n");
    bbs.session({"LONG"});
    EXPECT_EQ(bbs.tree.read("files/ran.txt"), c.ran);
  }
}

}  // namespace
