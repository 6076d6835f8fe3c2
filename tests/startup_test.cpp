// Start-up through the real binary: drop file, start-up script, greeting, exit codes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "harness.h"

namespace {

std::string greeting(unsigned node, unsigned com, unsigned baud) {
  return "\x1b[0;37;40m\x1b[2J\x0c\n\r ZOLT Version 0.0\n\r Compiled: Apr 12 1994 at 19:20:51\r\n Running on node " +
         std::to_string(node) + " at COM" + std::to_string(com) + " at " + std::to_string(baud) +
         " baud\r\n\r\n Type \"HELP\" or \"?\" for accepted commands\r\n";
}

struct Bbs {
  TempTree tree;
  Bbs() {
    tree.make_dir("files/sub");
    tree.write("home/dorinfo1.def", drop_file_text("Sam", "Sysop", "COM2", "2400 BAUD,N,8,1", 0, "Carl", "Caller", 50));
  }
  ZoltOptions options(const std::string& node = "1") const {
    ZoltOptions o;
    o.args = {node, "secret", tree.path("files")};
    o.cwd = tree.path("home");
    return o;
  }
};

TEST(Startup, GreetsAndShowsDefaultPrompt) {
  Bbs bbs;
  ZoltProcess zolt(bbs.options());
  std::string got = zolt.read_until("C:\\> ");
  EXPECT_EQ(got, greeting(1, 2, 2400) + "\r\nC:\\> ");
  zolt.send("EXIT\r");
  EXPECT_EQ(zolt.wait_exit(), 1);
}

TEST(Startup, PasswordIsBlankedInTheProcessList) {
  Bbs bbs;
  ZoltProcess zolt(bbs.options());
  zolt.read_until("C:\\> ");
  std::ifstream in("/proc/" + std::to_string(zolt.pid()) + "/cmdline", std::ios::binary);
  std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(cmdline.substr(cmdline.find('\0') + 1, 9), std::string("1\0xxxxxx\0", 9));
  zolt.send("SYSOP SECRET\r");
  EXPECT_NE(zolt.read_until("C:\\> ").find("SysOp status granted"), std::string::npos) << "the program kept the password";
  zolt.send("EXIT\r");
  EXPECT_EQ(zolt.wait_exit(), 1);
}

TEST(Startup, NodeNumberKeepsItsLowEightBits) {
  Bbs bbs;
  bbs.tree.write("home/dorinfo0.def", drop_file_text("Sam", "", "COM0", "9600", 0, "Carl", "", 0));
  ZoltProcess zolt(bbs.options("256"));
  EXPECT_EQ(zolt.read_until("C:\\> "), greeting(0, 256, 9600) + "\r\nC:\\> ");
}

// The prompt codes $A, $U and $S show what the drop file gave the names and the level.
struct DropCase {
  const char* name;
  std::string drop_file;
  std::string shown;
};

void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }


class DropFileTest : public ::testing::TestWithParam<DropCase> {};

TEST_P(DropFileTest, FieldsAsThePromptShowsThem) {
  Bbs bbs;
  bbs.tree.write("home/dorinfo1.def", GetParam().drop_file);
  bbs.tree.write("home/autoexec.000", "PROMPT [$a][$u][$s]\r\n");
  ZoltProcess zolt(bbs.options());
  std::string got = zolt.read_until("\r\n" + GetParam().shown);
  EXPECT_NE(got.find("\r\n" + GetParam().shown), std::string::npos) << got;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DropFileTest,
    ::testing::Values(
        DropCase{"EmptySysopLastName", drop_file_text("Sam", "", "COM1", "2400", 0, "Carl", "Caller", 5),
                 "[Sam][Carl Caller][5]"},
        DropCase{"EmptyCallerLastNameKeepsBlank", drop_file_text("Sam", "Sysop", "COM1", "2400", 0, "Carl", "", 5),
                 "[Sam Sysop][Carl ][5]"},
        DropCase{"ShortFileGivesEmptyAndZero", "BBS\r\nSam\r\nSysop\r\nCOM1\r\n2400\r\n", "[Sam Sysop][ ][0]"},
        DropCase{"LeadingBlanksAndLongNamesCut",
                 drop_file_text("   Samuel-Alexander", "Longfellow-Sysopington-Smythe", "COM1", "2400", 0,
                                std::string(30, 'c'), std::string(30, 'd'), 65537),
                 "[Samuel-Alexander Longfellow-Sysopington][" + std::string(30, 'c') + " " + std::string(8, 'd') +
                     "][1]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, LastPromptLineWinsWhateverItsCase) {
  Bbs bbs;
  bbs.tree.write("home/autoexec.000", "PROMPT $t$g\r\nBATCH C:\\x\\y.bbs\r\nprompt [$p]$g\r\n");
  ZoltProcess zolt(bbs.options());
  EXPECT_NE(zolt.read_until("]>").find("\r\n[C:\\]>"), std::string::npos);
}

TEST(Startup, KeywordWithoutBlankJoinsTheNextLine) {
  Bbs bbs;
  // "PROMPT" alone runs into the next line's first word; that line is not taken as PROMPT.
  bbs.tree.write("home/autoexec.000", "PROMPT [one]\r\nBATCH\r\nPROMPT [two]\r\n");
  ZoltProcess zolt(bbs.options());
  EXPECT_NE(zolt.read_until("]").find("\r\n[one]"), std::string::npos);
}

TEST(Startup, ScriptNumberPicksTheScript) {
  Bbs bbs;
  bbs.tree.write("home/dorinfo1.def", drop_file_text("Sam", "Sysop", "COM2", "2400", 7, "Carl", "Caller", 5));
  bbs.tree.write("home/autoexec.007", "PROMPT seven>\r\n");
  ZoltProcess zolt(bbs.options());
  EXPECT_NE(zolt.read_until("seven>").find("\r\nseven>"), std::string::npos);
}

TEST(Startup, HomeAtDriveRootFindsItsScript) {
  Bbs bbs;
  bbs.tree.write("home/autoexec.000", "PROMPT root>\r\n");
  ZoltOptions o = bbs.options();
  o.env = {{"ZOLT_DRIVE_C", bbs.tree.path("home")}, {"ZOLT_DRIVE_D", bbs.tree.path("files")}};
  o.args[2] = "D:\\";
  ZoltProcess zolt(o);
  EXPECT_NE(zolt.read_until("root>").find("\r\nroot>"), std::string::npos);
}

TEST(Startup, StartDirectoryInDosForm) {
  Bbs bbs;
  ZoltOptions o = bbs.options();
  o.env = {{"ZOLT_DRIVE_C", bbs.tree.root()}};
  o.args[2] = "c:\\files";
  bbs.tree.write("home/autoexec.000", "PROMPT [$p]\r\n");
  ZoltProcess zolt(o);
  EXPECT_NE(zolt.read_until("]").find("[C:\\]"), std::string::npos);
}

TEST(Startup, StartDirectoryThatCannotBeEntered) {
  Bbs bbs;
  ZoltOptions o = bbs.options();
  o.args[2] = bbs.tree.path("missing");
  ZoltProcess zolt(o);
  EXPECT_EQ(zolt.read_until("XXX", 2000), greeting(1, 2, 2400) + "\r\nCan't change to start directory!\r\n");
  EXPECT_EQ(zolt.wait_exit(), 1);
}

TEST(Startup, MissingDropFileEndsSilently) {
  Bbs bbs;
  ZoltProcess zolt(bbs.options("2"));
  EXPECT_EQ(zolt.wait_exit(), 1);
  EXPECT_EQ(zolt.read_for(200), "");
}

TEST(Startup, WrongArgumentCountShowsUsageLocallyOnly) {
  Bbs bbs;
  for (auto args : {std::vector<std::string>{"1", "secret"}, std::vector<std::string>{"1", "secret", "C:\\", "x"}}) {
    ZoltOptions o = bbs.options();
    o.args = args;
    o.env = {{"ZOLT_SCREEN_DUMP", bbs.tree.path("dump.txt")}};
    ZoltProcess zolt(o);
    EXPECT_EQ(zolt.wait_exit(), 1);
    EXPECT_EQ(zolt.read_for(200), "") << "nothing reaches the link";
    std::string dump = bbs.tree.read("dump.txt");
    EXPECT_NE(dump.find("ZOLT <node> <sysop password> <start directory>"), std::string::npos) << dump;
    EXPECT_NE(dump.find("<start directory> is in drive:\\directory format(no trailing slash)."), std::string::npos);
  }
}

TEST(Startup, BadSettingNamesTheVariable) {
  Bbs bbs;
  for (auto [name, value] : {std::pair<std::string, std::string>{"ZOLT_LINK", "carrier-pigeon"},
                             {"ZOLT_VIDEO_MODE", "13"}, {"ZOLT_CONSOLE", "printer"}, {"ZOLT_DRIVE_D", "relative/dir"}}) {
    ZoltOptions o = bbs.options();
    o.env = {{name, value}};
    std::string error;
    EXPECT_EQ(run_zolt(o, &error), 1) << name;
    EXPECT_NE(error.find(name), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), error.size() - 1) << "one line: " << error;
  }
}

}  // namespace
