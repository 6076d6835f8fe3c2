// A full disk, made by a small tmpfs, through the real binary: the start-up script and CP's target
// keep what they had when the new file does not fit, and a log line is added whole or not at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "bbs.h"
#include "small_disk.h"

namespace {

// The names in a host directory but the disk's filler and the log, in order.
std::string names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    // The running nodes' wake-up place stays for the next.
    if (name != ".filler" && name != "zt.log" && name.rfind(".zolt-wake.", 0) != 0) names.insert(name);
  }
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : " ") + name;
  return out;
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Each line typed once the prompt (which ends in '>') is back; what the last one answered.
std::string type_lines(ZoltProcess& zolt, const std::vector<std::string>& lines) {
  std::string answer;
  for (const std::string& line : lines) {
    zolt.send(line + "\r");
    answer = zolt.take_until(">");
  }
  return answer;
}

TEST(FullDisk, PromptLeavesTheStoredScriptAsItWas) {
  if (!SmallDisk::available()) GTEST_SKIP() << "a small disk is mounted only as root";
  const std::string script = "BATCH C:\\MENU.BBS\r\nPROMPT [$p]$g\r\n";
  const struct {
    const char* typed;
    bool stored;  // a script is there before
  } cases[] = {{"PROMPT $n>", true}, {"PROMPT", true}, {"PROMPT $n>", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.stored ? " over a script" : " without one"));
    Bbs bbs;
    SmallDisk disk(bbs.tree.path("home"));
    bbs.add_node(1);
    if (c.stored) bbs.tree.write("home/autoexec.000", script);
    disk.fill();
    ZoltProcess zolt(bbs.call());
    zolt.take_until(">");
    type_lines(zolt, {c.typed});
    zolt.send("EXIT\r");
    EXPECT_EQ(zolt.wait_exit(), 1);
    EXPECT_EQ(names_in(bbs.tree.path("home")), c.stored ? "autoexec.000 dorinfo1.def" : "dorinfo1.def")
        << "nothing half-written is left behind";
    if (c.stored) {
      EXPECT_EQ(bbs.tree.read("home/autoexec.000"), script);
    }
  }
}

TEST(FullDisk, CopyThatDoesNotFitLeavesTheOldTarget) {
  if (!SmallDisk::available()) GTEST_SKIP() << "a small disk is mounted only as root";
  Bbs bbs({.files = {{"home/autoexec.000", "PROMPT $g\r\n"}, {"home/big.dat", std::string(20000, 'b')}}});
  SmallDisk disk(bbs.tree.path("files"));
  bbs.tree.write("files/OLD.TXT", "the old content");
  disk.fill();
  ZoltProcess zolt(bbs.call());
  zolt.take_until(">");
  type_lines(zolt, {"SYSOP secret"});
  zolt.send("CP C:\\HOME\\BIG.DAT OLD.TXT\r");
  std::string answer = zolt.take_until("\r\n>");
  EXPECT_NE(answer.find("\r\nUnable to write OLD.TXT\r\n"), std::string::npos) << answer;
  zolt.send("EXIT\r");
  EXPECT_EQ(zolt.wait_exit(), 1);
  EXPECT_EQ(bbs.tree.read("files/OLD.TXT"), "the old content");
  EXPECT_EQ(names_in(bbs.tree.path("files")), "OLD.TXT");
}

// The log's last page has room for the start of a line only: that start must not stay for the
// next line to be glued onto. The sysop hears of it once, and the call goes on.
TEST(FullDisk, LogLineIsAddedWholeOrNotAtAll) {
  if (!SmallDisk::available()) GTEST_SKIP() << "a small disk is mounted only as root";
  Bbs bbs;
  SmallDisk disk(bbs.tree.path("home"));
  bbs.add_node(1);
  bbs.tree.write("home/autoexec.000", "PROMPT $g\r\n");
  const std::string line = "01-01-94 00:00:00 | COM2 @  2400 | Paged\r\n";
  std::string earlier;
  while (4096 - earlier.size() >= line.size()) earlier += line;
  bbs.tree.write("home/zt.log", earlier);
  disk.fill();
  ZoltProcess zolt(bbs.call());
  zolt.take_until(">");
  type_lines(zolt, {"BEEP", "BEEP"});
  disk.release();
  type_lines(zolt, {"BEEP"});
  zolt.send("EXIT\r");
  EXPECT_EQ(zolt.wait_exit(), 1);
  std::string log = bbs.tree.read("home/zt.log");
  ASSERT_EQ(log.substr(0, earlier.size()), earlier);
  EXPECT_TRUE(std::regex_match(log.substr(earlier.size()),
                               std::regex(R"(\d\d-\d\d-\d{2,3} \d\d:\d\d:\d\d \| COM2 @  2400 \| Paged\r\n)")))
      << log.substr(earlier.size());
  EXPECT_EQ(count_of(zolt.standard_error(), "can't write the activity log"), 1u) << zolt.standard_error();
}

}  // namespace
