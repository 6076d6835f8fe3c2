// PROMPT through the real binary: the template in use and the start-up script left behind.
#include <gtest/gtest.h>

#include <string>

#include "bbs.h"

namespace {

// Each line typed a moment after the last; all that follows the greeting.
std::string session(const Bbs& bbs, const std::vector<std::string>& lines) {
  // The greeting is cut off after its closing "commands" and line end, 10 characters, so a search
  // in the result can only match prompts and replies.
  ZoltProcess zolt(bbs.call());
  std::string got = zolt.read_until("commands\r\n");
  got = got.substr(got.find("commands\r\n") + 10);
  for (const std::string& line : lines) {
    // Reading before each send keeps the prompt that the line is typed at. The read after the loop
    // picks up the last command's reply and the prompt it leaves.
    got += zolt.read_for(150);
    zolt.send(line + "\r");
  }
  got += zolt.read_for(150);
  zolt.send("EXIT\r");
  zolt.wait_exit();
  return got;
}

TEST(PromptCommand, ReplacesStoredPromptAndKeepsOtherLines) {
  Bbs bbs;
  bbs.tree.write("home/autoexec.000", "  BATCH   C:\\MENU.BBS  \r\nPROMPT $n$g\r\nREM a note\r\n");
  std::string got = session(bbs, {"prompt [$P]$G"});
  EXPECT_NE(got.find("\r\n[C:\\]>"), std::string::npos) << got;
  // The old PROMPT line goes and the new one is added at the end. On the BATCH line the leading
  // blanks go and the run between word and argument shrinks to one, but the two trailing blanks
  // stay.
  EXPECT_EQ(bbs.tree.read("home/autoexec.000"), "BATCH C:\\MENU.BBS  \r\nREM a note\r\nPROMPT [$P]$G\r\n");
  EXPECT_NE(bbs.tree.read("home/zt.log").find("| Changed Prompt: [$P]$G\r\n"), std::string::npos);
}

TEST(PromptCommand, NewScriptWhenThereIsNone) {
  Bbs bbs;
  // PROMPTX is obeyed as PROMPT, and the script gets the plain word without the X.
  session(bbs, {"PROMPTX $n>"});
  EXPECT_EQ(bbs.tree.read("home/autoexec.000"), "PROMPT $n>\r\n");
  EXPECT_NE(session(bbs, {}).find("\r\nC>"), std::string::npos) << "the stored prompt is read at the next start";
}

TEST(PromptCommand, BareCommandRestoresDefaultAndEmptiesPromptOnlyScript) {
  Bbs bbs;
  bbs.tree.write("home/autoexec.000", "PROMPT $n$g\r\n");
  std::string got = session(bbs, {"PROMPT"});
  EXPECT_NE(got.find("\r\nC:\\> "), std::string::npos) << got;
  EXPECT_EQ(bbs.tree.read("home/autoexec.000"), "");
  EXPECT_EQ(bbs.tree.read("home/zt.log").find("Changed Prompt"), std::string::npos);
}

TEST(PromptCommand, CallersFileNamedLikeTheCopySurvives) {
  Bbs bbs;
  // This name must stay free of the script's rewriting, which happens while the caller's file
  // exists.
  bbs.tree.write("files/A.B", "the caller's own file");
  bbs.tree.write("home/autoexec.000", "PROMPT $n$g\r\n");
  session(bbs, {"PROMPT $t"});
  EXPECT_EQ(bbs.tree.read("files/A.B"), "the caller's own file");
  EXPECT_EQ(bbs.tree.read("home/autoexec.000"), "PROMPT $t\r\n");
}

TEST(PromptCommand, WordWithoutBlankJoinsNextLineAndSurvives) {
  Bbs bbs;
  bbs.tree.write("home/autoexec.000", "LONELY\r\nBATCH X\r\n");
  session(bbs, {"PROMPT $g"});
  EXPECT_EQ(bbs.tree.read("home/autoexec.000"), "LONELY\r\nBATCH X\r\nPROMPT $g\r\n");
}

}  // namespace
