// Start-up through the real binary: drop file, start-up script, greeting, exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bbs.h"

namespace {

// Node 1 at the speed as a BBS may write it, its start directory a host path.
struct StartBbs : Bbs {
  StartBbs() : Bbs({.drop = {.speed = "2400 BAUD,N,8,1"}, .host_start = true, .dirs = {"files/sub"}}) {}
  ZoltOptions options(const std::string& node = "1") const {
    ZoltOptions o = call();
    o.args[0] = node;
    return o;
  }
};

TEST(Startup, GreetsAndShowsDefaultPrompt) {
  StartBbs bbs;
  ZoltProcess zolt(bbs.options());
  std::string got = zolt.read_until("C:\\> ");
  EXPECT_EQ(got, greeting_text() + "\r\nC:\\> ");
  zolt.send("EXIT\r");
  EXPECT_EQ(zolt.wait_exit(), 1);
}

TEST(Startup, PasswordIsBlankedInTheProcessList) {
  StartBbs bbs;
  ZoltProcess zolt(bbs.options());
  zolt.read_until("C:\\> ");
  std::ifstream in("/proc/" + std::to_string(zolt.pid()) + "/cmdline", std::ios::binary);
  std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(cmdline.substr(cmdline.find('\0') + 1, 9), std::string("1\0xxxxxx\0", 9));
  zolt.send("SYSOP SECRET\r");
  EXPECT_NE(zolt.read_until("SysOp status granted").find("SysOp status granted"), std::string::npos) << "the program kept the password";
  zolt.send("EXIT\r");
  EXPECT_EQ(zolt.wait_exit(), 1);
}

// Leading zeros are the number all the same: node 0 reads dorinfo0.def.
TEST(Startup, NodeZeroAndPortZero) {
  StartBbs bbs;
  bbs.tree.write("home/dorinfo0.def",
                 DropFile{.sysop_last = "", .com = "COM0", .speed = "9600", .user_last = "", .level = 0}.text());
  ZoltProcess zolt(bbs.options("000"));
  EXPECT_EQ(zolt.read_until("C:\\> "), greeting_text(0, 256, 9600) + "\r\nC:\\> ");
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
  StartBbs bbs;
  bbs.tree.write("home/dorinfo1.def", GetParam().drop_file);
  bbs.tree.write("home/autoexec.000", "PROMPT [$a][$u][$s]\r\n");
  ZoltProcess zolt(bbs.options());
  std::string got = zolt.read_until("\r\n" + GetParam().shown);
  EXPECT_NE(got.find("\r\n" + GetParam().shown), std::string::npos) << got;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DropFileTest,
    ::testing::Values(
        DropCase{"EmptySysopLastName", DropFile{.sysop_last = "", .com = "COM1", .level = 5}.text(),
                 "[Sam][Carl Caller][5]"},
        DropCase{"EmptyCallerLastNameKeepsBlank", DropFile{.com = "COM1", .user_last = "", .level = 5}.text(),
                 "[Sam Sysop][Carl ][5]"},
        DropCase{"ShortFileGivesEmptyAndZero", "BBS\r\nSam\r\nSysop\r\nCOM1\r\n2400\r\n", "[Sam Sysop][ ][0]"},
        DropCase{"LeadingBlanksAndLongNamesCut",
                 DropFile{.sysop_first = "   Samuel-Alexander",
                          .sysop_last = "Longfellow-Sysopington-Smythe",
                          .com = "COM1",
                          .user_first = std::string(30, 'c'),
                          .user_last = std::string(30, 'd'),
                          .level = 65537}
                     .text(),
                 "[Samuel-Alexander Longfellow-Sysopington][" + std::string(30, 'c') + " " + std::string(8, 'd') +
                     "][1]"},
        // The longest lines that are read whole leave the lines after them where they are.
        DropCase{"LongestLinesReadWhole",
                 DropFile{.board = std::string(126, 'B'), .sysop_first = std::string(126, 's'), .com = "COM1",
                          .user_last = std::string(126, 'u'), .level = 5}
                     .text(),
                 "[" + std::string(39, 's') + "][Carl " + std::string(34, 'u') + "][5]"}),
    [](const auto& row) { return std::string(row.param.name); });

// Which start-up script is read, and how, as the prompt it sets shows.
struct ScriptCase {
  const char* name;
  std::string script_name, script;
  std::string until, shown;  // read until the first, then the second is looked for
  int script_number = 0;
  std::vector<std::pair<char, std::string>> drives = {};  // drive letters set, at these places below the tree
  std::string start = "";                                  // the start directory argument; empty: files/
  std::string dir = "";                                    // a directory made below the tree
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class ScriptTest : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptTest, SetsThePrompt) {
  const ScriptCase& c = GetParam();
  StartBbs bbs;
  if (c.script_number != 0)
    bbs.tree.write("home/dorinfo1.def", DropFile{.script = c.script_number, .level = 5}.text());
  bbs.tree.write("home/" + c.script_name, c.script);
  ZoltOptions o = bbs.options();
  for (const auto& [letter, place] : c.drives) o.env.push_back({std::string("ZOLT_DRIVE_") + letter, bbs.tree.path(place)});
  if (!c.start.empty()) o.args[2] = c.start;
  if (!c.dir.empty()) bbs.tree.make_dir(c.dir);
  ZoltProcess zolt(o);
  EXPECT_NE(zolt.read_until(c.until).find(c.shown), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptTest,
    ::testing::Values(
        ScriptCase{"LastPromptLineWinsWhateverItsCase", "autoexec.000",
                   "PROMPT $t$g\r\nBATCH C:\\x\\y.bbs\r\nprompt [$p]$g\r\n", "]>",
                   "\r\n[C:\\]>"},
        // "PROMPT" alone runs into the next line's first word; that line is not taken as PROMPT.
        ScriptCase{"KeywordWithoutBlankJoinsTheNextLine", "autoexec.000", "PROMPT [one]\r\nBATCH\r\nPROMPT [two]\r\n",
                   "]", "\r\n[one]"},
        ScriptCase{"ScriptNumberPicksTheScript", "autoexec.007", "PROMPT seven>\r\n", "seven>", "\r\nseven>", 7},
        ScriptCase{"ScriptInAnotherCase", "AutoExec.000", "PROMPT mixed>\r\n", "mixed>", "\r\nmixed>"},
        // The start directory lies on the home directory's drive, as it must.
        ScriptCase{"HomeAtDriveRootFindsItsScript", "autoexec.000", "PROMPT root>\r\n", "root>", "\r\nroot>", 0,
                   {{'C', "home"}}, "C:\\FILES", "home/files"},
        ScriptCase{"StartDirectoryInDosForm", "autoexec.000", "PROMPT [$p]\r\n", "]", "[C:\\]", 0, {{'C', ""}},
                   "c:\\files"}),
    [](const auto& row) { return std::string(row.param.name); });

// The drop file's name is made in lower case; the host may hold it in any case.
TEST(Startup, DropFileInAnotherCase) {
  for (const char* name : {"DORINFO1.DEF", "DorInfo1.Def"}) {
    StartBbs bbs;
    std::filesystem::rename(bbs.tree.path("home/dorinfo1.def"), bbs.tree.path(std::string("home/") + name));
    ZoltProcess zolt(bbs.options());
    EXPECT_EQ(zolt.read_until("C:\\> "), greeting_text() + "\r\nC:\\> ") << name;
  }
}

// A start directory whose host name is no 8.3 name, given by its host path, by that name in DOS
// form or by its short name: the caller's root, the prompt and the listing are the same.
TEST(Startup, StartDirectoryByAnyOfItsNamesGivesTheSameCall) {
  Bbs bbs({.dirs = {"files/LongDirectory/SUB"},
           .files = {{"home/autoexec.000", "PROMPT [$p]\r\n"},
                     {"files/LongDirectory/README.TXT", "read me"},
                     {"files/LongDirectory/files.bbs", "README.TXT Read me first\r\nSUB Below\r\n"}}});
  std::string by_host_path;
  for (const std::string& start : {bbs.tree.path("files/LongDirectory"), std::string("C:\\FILES\\LONGDIRECTORY"),
                                   std::string("c:\\files\\LongDirectory"), std::string("C:\\FILES\\LONGDI~1")}) {
    SCOPED_TRACE(start);
    ZoltOptions o = bbs.call();
    o.args[2] = start;
    ZoltProcess zolt(o);
    std::string got = zolt.read_until("]");
    for (const char* line : {"DIR\r", "CD SUB\r", "CD \\\r"}) {
      zolt.send(line);
      got += zolt.read_until("]");
    }
    zolt.send("EXIT\r");
    EXPECT_EQ(zolt.wait_exit(), 1);
    EXPECT_NE(got.find("\r\n[C:\\]DIR\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("\r\nREADME.TXT          7  "), std::string::npos) << got;
    EXPECT_NE(got.find(" bytes and 1 files\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("\r\n[C:\\SUB]CD \\\r\n"), std::string::npos) << got;
    if (by_host_path.empty()) by_host_path = got;
    EXPECT_EQ(got, by_host_path);
  }
}

TEST(Startup, StartDirectoryThatCannotBeEntered) {
  StartBbs bbs;
  ZoltOptions o = bbs.options();
  o.args[2] = bbs.tree.path("missing");
  ZoltProcess zolt(o);
  EXPECT_EQ(zolt.read_until("XXX", 2000), greeting_text() + "\r\nCan't change to start directory!\r\n");
  EXPECT_EQ(zolt.wait_exit(), 1);
}

TEST(Startup, MissingDropFileEndsSilently) {
  StartBbs bbs;
  ZoltProcess zolt(bbs.options("2"));
  EXPECT_EQ(zolt.wait_exit(), 1);
  EXPECT_EQ(zolt.read_for(200), "");
}

TEST(Startup, WrongArgumentCountShowsUsageLocallyOnly) {
  StartBbs bbs;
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
  StartBbs bbs;
  for (auto [name, value] : {std::pair<std::string, std::string>{"ZOLT_LINK", "carrier-pigeon"},
                             {"ZOLT_VIDEO_MODE", "13"}, {"ZOLT_CONSOLE", "printer"}, {"ZOLT_DRIVE_D", "relative/dir"},
                             {"ZOLT_CALLER_TERMINAL", "vt100"}, {"ZOLT_CALLER_CHARSET", "latin1"}, {"ZOLT_PROGRAM_TERMINAL", ""},
                             {"ZOLT_PROGRAM_TERMINAL", "vt100 -x"}, {"ZOLT_SANDBOX", "no"},
                             {"ZOLT_PROGRAM_FILES", "read=relative/dir"}, {"ZOLT_PROGRAM_FILES", "exec=/opt"},
                             {"ZOLT_PROGRAM_FILES", "write=/srv::/tmp"}, {"ZOLT_MACHINE_NAME", ""},
                             {"ZOLT_MACHINE_NAME", "-oProxyCommand=sh"}}) {
    ZoltOptions o = bbs.options();
    o.env = {{name, value}};
    std::string error;
    EXPECT_EQ(run_zolt(o, &error), 1) << name;
    EXPECT_NE(error.find(name), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), error.size() - 1) << "one line: " << error;
  }
}

}  // namespace
