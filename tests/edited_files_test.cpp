// Files that the sysop edits while the program has them open are read as they are now, through
// the real binary: files.bbs during a listing's More pause, protocol.bbs while the protocol key
// is awaited. Each is edited in place and saved the way editors do, as a new file renamed over it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "bbs.h"
#include "files/description_index.h"

namespace {

const std::string prompt = "\r\nC:\\> ";

struct Edit {
  const char* how;
  bool by_rename;
};
const Edit edits[] = {{"in place", false}, {"by rename", true}};

void save(const TempTree& tree, const std::string& relative, const std::string& content, bool by_rename) {
  if (!by_rename) {
    tree.write(relative, content);
    return;
  }
  tree.write(relative + ".new", content);
  ASSERT_EQ(std::rename(tree.path(relative + ".new").c_str(), tree.path(relative).c_str()), 0);
}

// F01.TXT to F30.TXT: a listing of them pauses once, about two thirds through.
std::string entry_name(int n) { return "F" + std::to_string(100 + n).substr(1) + ".TXT"; }

std::string descriptions(const std::string& word) {
  std::string text;
  for (int n = 1; n <= 30; ++n) text += entry_name(n) + " " + word + "\r\n";
  return text;
}

// Also where the entries' lines lie past what a listing indexes of the file, behind as many
// lines that name nothing, and are scanned.
TEST(EditedFiles, DescriptionsEditedDuringAPauseShowInTheRestOfTheListing) {
  for (size_t filler_lines : {size_t{0}, description_index_lines}) {
    for (const Edit& edit : edits) {
      SCOPED_TRACE(std::string(edit.how) + ", " + std::to_string(filler_lines) + " lines before");
      std::string filler;
      for (size_t i = 0; i < filler_lines; ++i) filler += "- \r\n";
      Bbs bbs;
      for (int n = 1; n <= 30; ++n) bbs.tree.write("files/" + entry_name(n), "x");
      bbs.tree.write("files/files.bbs", filler + descriptions("old"));
      ZoltProcess zolt(bbs.call());
      zolt.read_until(prompt);
      zolt.send("DIR /P\r");
      std::string before = zolt.read_until("-- More --");
      ASSERT_NE(before.find("-- More --"), std::string::npos) << before;
      EXPECT_NE(before.find("F01.TXT             1  "), std::string::npos);
      EXPECT_EQ(before.find(" new"), std::string::npos);
      save(bbs.tree, "files/files.bbs", filler + descriptions("new"), edit.by_rename);
      zolt.send(" ");
      std::string after = zolt.read_until(prompt);
      // The line that the pause stopped is already described; every entry after it is read afresh.
      size_t first_line = after.find("\r\nF");
      ASSERT_NE(first_line, std::string::npos) << after;
      std::string rest = after.substr(after.find("\r\nF", first_line + 2));
      EXPECT_EQ(rest.find(" old"), std::string::npos) << rest;
      EXPECT_NE(rest.find("F30.TXT             1  "), std::string::npos) << rest;
      EXPECT_NE(rest.find(" new\r\n---\r\n Found Totals      30 bytes and 30 files\r\n"), std::string::npos) << rest;
      zolt.send("EXIT\r");
      EXPECT_EQ(zolt.wait_exit(), 1);
    }
  }
}

TEST(EditedFiles, ProtocolEditedWhileTheKeyIsAwaitedRunsTheNewCommand) {
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.how);
    Bbs bbs;
    bbs.tree.write("files/files.bbs", "README.TXT  Read me first\r\n");
    bbs.tree.write("files/README.TXT", "text");
    bbs.tree.write("home/protocol.bbs", "Z Zmodem%echo old > ../ran.txt\r\n");
    ZoltProcess zolt(bbs.call());
    zolt.read_until(prompt);
    zolt.send("COPY README.TXT\r");
    std::string menu = zolt.read_until("What Protocol? ");
    EXPECT_NE(menu.find("\r\nZ ZmodemWhat Protocol? "), std::string::npos) << menu;
    save(bbs.tree, "home/protocol.bbs", "Z Zmodem%echo new > ../ran.txt\r\n", edit.by_rename);
    zolt.send("z");
    zolt.read_until(prompt);
    EXPECT_EQ(bbs.tree.read("ran.txt").substr(0, 4), "new ");
    zolt.send("EXIT\r");
    EXPECT_EQ(zolt.wait_exit(), 1);
  }
}

}  // namespace
