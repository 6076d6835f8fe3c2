// Sysop mode's commands through the real binary, on a real temporary tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "bbs.h"

namespace fs = std::filesystem;

namespace {

struct SysopBbs : Bbs {
  SysopBbs() : Bbs({.dirs = {"files/SUB"}, .files = {{"home/autoexec.000", "PROMPT $g\r\n"}}}) {}
  // Logs in as sysop (unless told not to), then types each line when the prompt ">" is back;
  // the answer to each. A line ending in "?" waits for the confirmation question instead.
  std::vector<std::string> session(const std::vector<std::string>& lines, bool as_sysop = true) {
    ZoltProcess zolt(call());
    zolt.read_until("\r\n>");
    if (as_sysop) {
      zolt.send("SYSOP secret\r");
      zolt.read_until("\r\n>");
    }
    std::vector<std::string> answers;
    for (std::string line : lines) {
      bool question = !line.empty() && line.back() == '?';
      if (question) line.pop_back();
      zolt.send(line);
      std::string got = zolt.read_until(question ? "(y/N) " : "\r\n>", 3000);
      answers.push_back(question ? got : got.substr(0, got.size() >= 3 ? got.size() - 3 : 0));
    }
    zolt.send("EXIT\r");
    zolt.wait_exit();
    return answers;
  }
};

TEST(Sysop, DeleteAsksAndDeletesPlainFilesOnly) {
  SysopBbs bbs;
  bbs.tree.write("files/SUB/A.TXT", "12345");
  bbs.tree.write("files/SUB/B.TXT", "1");
  bbs.tree.write("files/SUB/.hidden", "h");
  bbs.tree.set_mtime("files/SUB/A.TXT", 1994, 4, 12);
  bbs.tree.set_mtime("files/SUB/B.TXT", 2001, 1, 2);
  auto answers = bbs.session({"DEL SUB\\*.TXT\r?", "n", "DEL SUB\\\r?", "y"});
  EXPECT_EQ(answers[0], "DEL SUB\\*.TXT\r\n\r\nAre you ABSOLUTELY sure you want to delete SUB\\*.TXT (y/N) ");
  EXPECT_EQ(answers[1], "\r\n");
  EXPECT_EQ(answers[3],
            "\r\n\r\nA.TXT               5  04-12-94 - *DELETED*\r\nB.TXT               1  01-02-01 - *DELETED*\r\n"
            "---\r\n Delete Total       6 bytes and 2 files\r\n");
  EXPECT_FALSE(fs::exists(bbs.tree.path("files/SUB/A.TXT")));
  EXPECT_TRUE(fs::exists(bbs.tree.path("files/SUB/.hidden")));
  std::string log = bbs.tree.read("home/zt.log");
  EXPECT_NE(log.find("| DEL: SUB\\\r\n"), std::string::npos);
  EXPECT_EQ(log.find("| DEL: SUB\\*.TXT"), std::string::npos) << "a refused DEL is not logged";
}

TEST(Sysop, DeleteOfDirectoryNameKeepsDirectoryAndReportsFailures) {
  SysopBbs bbs;
  bbs.tree.write("files/SUB/KEEP/X", "x");
  bbs.tree.write("files/SUB/LOCKED.DAT", "keep me");
  fs::permissions(bbs.tree.path("files/SUB/LOCKED.DAT"), fs::perms::owner_read | fs::perms::group_read);
  bbs.tree.write("files/SUB/GONE.DAT", "abc");
  bbs.tree.set_mtime("files/SUB/GONE.DAT", 1999, 12, 31);
  auto answers = bbs.session({"ERASE SUB\r?", "Y", "DEL NOFILE\r?", "y"});
  EXPECT_EQ(answers[1],
            "\r\n\r\nGONE.DAT            3  12-31-99 - *DELETED*\r\nUnable to delete C:\\FILES\\SUB\\LOCKED.DAT\r\n"
            "---\r\n Delete Total       3 bytes and 1 files\r\n");
  EXPECT_EQ(bbs.tree.read("files/SUB/LOCKED.DAT"), "keep me") << "read-only files are not deleted";
  EXPECT_TRUE(fs::exists(bbs.tree.path("files/SUB/KEEP/X")));
  EXPECT_EQ(answers[3], "\r\n---\r\n Delete Total       0 bytes and 0 files\r\n");
}

TEST(Sysop, RemoveDirectoriesMakeDirectory) {
  SysopBbs bbs;
  bbs.tree.make_dir("files/SUB/EMPTY1");
  bbs.tree.make_dir("files/SUB/EMPTY2");
  bbs.tree.write("files/SUB/FULL/F", "f");
  for (const char* d : {"files/SUB/EMPTY1", "files/SUB/EMPTY2", "files/SUB/FULL"}) bbs.tree.set_mtime(d, 2024, 2, 29);
  auto answers = bbs.session({"RD SUB\\EMPTY*\r?", "y", "RMDIR SUB\\FULL\\\r?", "y", "MD NEWDIR\r", "MD NEWDIR\r"});
  EXPECT_EQ(answers[1],
            "\r\n\r\nEMPTY1       <DIR>     02-29-24 - *REMOVED*\r\nEMPTY2       <DIR>     02-29-24 - *REMOVED*\r\n"
            "---\r\n Removed 2 directories\r\n");
  EXPECT_EQ(answers[3], "\r\n\r\nUnable to remove SUB\\FULL\r\n---\r\n Removed 0 directories\r\n");
  EXPECT_EQ(answers[4], "MD NEWDIR\r\n\r\nCreated NEWDIR\r\n");
  EXPECT_EQ(answers[5], "MD NEWDIR\r\n\r\nUnable to create NEWDIR\r\n");
  EXPECT_TRUE(fs::is_directory(bbs.tree.path("files/NEWDIR")));
  EXPECT_FALSE(fs::exists(bbs.tree.path("files/SUB/EMPTY1")));
}

TEST(Sysop, RenameAndCopy) {
  SysopBbs bbs;
  bbs.tree.write("files/A.TXT", std::string(256, 'a'));
  auto answers = bbs.session({"REN A.TXT B.TXT\r", "REN B.TXT C D\r", "CP B.TXT SUB\\C.TXT\r", "CP B.TXT B.TXT\r",
                              "CP NONE.TXT X\r"});
  EXPECT_EQ(answers[0], "REN A.TXT B.TXT\r\n\r\nA.TXT renamed to B.TXT\r\n");
  EXPECT_EQ(answers[1], "REN B.TXT C D\r\n\r\nCan't rename B.TXT to C D\r\n");
  EXPECT_EQ(answers[2],
            "CP B.TXT SUB\\C.TXT\r\n\r\n\rCoping B.TXT -> SUB\\C.TXT - 255\rCoping B.TXT -> SUB\\C.TXT - 256"
            "\rCoping B.TXT -> SUB\\C.TXT - 256\r\n");
  EXPECT_EQ(bbs.tree.read("files/SUB/C.TXT"), std::string(256, 'a'));
  EXPECT_EQ(answers[3], "CP B.TXT B.TXT\r\n\r\nUnable to create B.TXT\r\n");
  EXPECT_EQ(bbs.tree.read("files/B.TXT"), std::string(256, 'a')) << "a copy onto itself leaves the source";
  EXPECT_EQ(answers[4], "CP NONE.TXT X\r\n\r\nUnable to open NONE.TXT\r\n");
  EXPECT_NE(bbs.tree.read("home/zt.log").find("| REN A.TXT B.TXT\r\n"), std::string::npos);
}

TEST(Sysop, CommandRunsInTheCurrentDirectory) {
  SysopBbs bbs;
  auto answers = bbs.session({"COMMAND echo ran > out.txt\r", "CD SUB\r", "COMMAND CD ..\r", "DIR OUT.TXT\r"});
  EXPECT_EQ(bbs.tree.read("files/out.txt"), "ran\n") << "the line runs as typed";
  EXPECT_NE(bbs.tree.read("home/zt.log").find("| COMMAND: ECHO RAN > OUT.TXT\r\n"), std::string::npos);
  EXPECT_NE(answers[3].find("OUT.TXT"), std::string::npos) << "CD .. moved the shell back up";
}

// The event texts of the log, each checked for the stamp and the node's port and speed.
std::vector<std::string> logged_events(const std::string& log) {
  static const std::regex line("\\d\\d-\\d\\d-\\d{2,3} \\d\\d:\\d\\d:\\d\\d \\| COM2 @  2400 \\| ([^\r\n]*)\r\n");
  std::vector<std::string> events;
  auto rest = log.cbegin();
  for (std::smatch m; std::regex_search(rest, log.cend(), m, line, std::regex_constants::match_continuous);
       rest = m.suffix().first)
    events.push_back(m[1]);
  if (rest != log.cend()) events.push_back("malformed: " + std::string(rest, log.cend()));
  return events;
}

// Outside sysop mode these words are no commands: the line goes to the batch menu like any
// other, so nothing is asked and nothing deleted, even when the caller types y afterwards.
TEST(Sysop, DeleteWordsOutsideSysopModeDeleteNothing) {
  SysopBbs bbs;
  bbs.tree.write("files/KEEP.TXT", "keep");
  bbs.tree.write("home/batch.bbs", "DEL Menu entry%echo menu>menu.txt\r\n");
  auto answers = bbs.session({"DEL KEEP.TXT\r", "y\r", "ERASE KEEP.TXT\r", "y\r", "erase *.*\r", "Y\r"}, false);
  EXPECT_EQ(answers[0], "DEL KEEP.TXT\r\n\r\nRunning: Menu entry\r\n\x1b[0m\x1b[2J\x0c");
  EXPECT_EQ(answers[2], "ERASE KEEP.TXT\r\n");
  EXPECT_EQ(answers[4], "erase *.*\r\n");
  EXPECT_EQ(bbs.tree.read("files/KEEP.TXT"), "keep");
  EXPECT_EQ(bbs.tree.read("files/menu.txt"), "menu\n");
  EXPECT_EQ(logged_events(bbs.tree.read("home/zt.log")), std::vector<std::string>{"Running: DEL"});
}

// A wrong password after a right one must put every fence back: the directory, the
// confinement of paths (OUT leads outside the start directory) and the sysop commands.
TEST(Sysop, FailedLoginAfterGrantedOneConfinesAgain) {
  SysopBbs bbs;
  bbs.tree.write("home/autoexec.000", "PROMPT $p$_$g\r\n");  // each answer ends with the path shown
  bbs.tree.write("home/files.bbs", "DORINFO1.DEF  Drop file\r\n");
  bbs.tree.symlink("../home", "files/OUT");
  auto answers = bbs.session({"DIR OUT\r", "CD \\HOME\r", "SYSOP wrong\r", "CD \\..\\HOME\r", "CD C:\\HOME\r",
                              "DIR OUT\r", "DIR C:\\HOME\\*.*\r", "MD NEWDIR\r", "DEL OUT\\DORINFO1.DEF\r", "y\r"});
  ASSERT_EQ(answers.size(), 10u);
  EXPECT_NE(answers[0].find("DORINFO1.DEF"), std::string::npos) << "the sysop sees through OUT: " << answers[0];
  EXPECT_EQ(answers[1], "CD \\HOME\r\n\r\nC:\\HOME");
  EXPECT_EQ(answers[2], "SYSOP wrong\r\n\r\nILLEGAL\a ACCESS\a ATTEMPTED\a\r\n\r\nC:\\");
  EXPECT_EQ(answers[3], "CD \\..\\HOME\r\n\r\nC:\\");
  EXPECT_EQ(answers[4], "CD C:\\HOME\r\n\r\nC:\\");
  for (int listing : {5, 6}) {
    EXPECT_EQ(answers[listing].find("DORINFO1"), std::string::npos) << answers[listing];
    EXPECT_NE(answers[listing].find(" 0 bytes and 0 files"), std::string::npos) << answers[listing];
  }
  EXPECT_EQ(answers[7], "MD NEWDIR\r\n\r\nC:\\");
  EXPECT_EQ(answers[8], "DEL OUT\\DORINFO1.DEF\r\n\r\nC:\\");
  EXPECT_FALSE(fs::exists(bbs.tree.path("files/NEWDIR")));
  EXPECT_FALSE(fs::exists(bbs.tree.path("home/NEWDIR")));
  EXPECT_TRUE(fs::exists(bbs.tree.path("home/dorinfo1.def")));
  // The attempted password is never written down.
  EXPECT_EQ(logged_events(bbs.tree.read("home/zt.log")),
            (std::vector<std::string>{"Sysop status granted", "Illegal attempt at sysop access"}));
}

}  // namespace
