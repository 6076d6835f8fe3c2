// Everyday commands through the real binary: the bytes each one sends back.
#include <gtest/gtest.h>

#include <string>

#include "bbs.h"

namespace {

const std::string prompt = "\r\nC:\\> ";

// A help file, on a clock stopped at 1994-04-12 19:20:51.
struct CommandBbs : Bbs {
  CommandBbs()
      : Bbs({.files = {{"home/ztuser.hlp", "Help line one\r\nline two\r\n"}},
             .env = faketime_env("1994-04-12 19:20:51")}) {}
  // Everything after the greeting and the first prompt.
  std::string session(const std::string& input, int* code = nullptr) const {
    std::string got = run_transcript(call(), input, code);
    size_t start = got.find("for accepted commands\r\n" + prompt);
    if (start == std::string::npos) return "no greeting: " + got;
    return got.substr(start + 23 + prompt.size());
  }
};

struct CommandCase {
  const char* name;
  std::string typed;   // one line, without its CR
  std::string answer;  // what follows the echo and the "\r\n" of the dispatcher
  std::string next_prompt = prompt;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class CommandTest : public ::testing::TestWithParam<CommandCase> {};

// Each line is typed only once the prompt is there: listings and displays drop keys typed ahead.
TEST_P(CommandTest, Answers) {
  CommandBbs bbs;
  const CommandCase& c = GetParam();
  ZoltProcess zolt(bbs.call());
  zolt.read_until(prompt);
  zolt.send(c.typed + "\r");
  EXPECT_EQ(zolt.read_until(c.next_prompt), c.typed + "\r\n" + c.answer + c.next_prompt);
  zolt.send("EXIT\r");
  EXPECT_EQ(zolt.wait_exit(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandTest,
    ::testing::Values(
        CommandCase{"Beep", "BEEP", "\r\n\aBEEP!\a  \aBEEP!\a  \aBEEP!\a\r\n"},
        CommandCase{"PageLowerCase", "page", "\r\n\aBEEP!\a  \aBEEP!\a  \aBEEP!\a\r\n"},
        CommandCase{"Cls", "CLS", "\x1b[2J\x0c"},
        CommandCase{"Date", "DATE", "\r\nTue Apr 12 19:20:51 1994\n"},
        CommandCase{"Time", "TIME", "\r\nTue Apr 12 19:20:51 1994\n"},
        CommandCase{"Ver", "VER", "\n\r ZOLT Version 0.0\n\r Compiled: Apr 12 1994 at 19:20:51\r\n"},
        CommandCase{"CopyWithoutFile", "COPY", "\r\nPlease specify file\r\n"},
        CommandCase{"TypeWithoutFile", "TYPE", "\r\nPlease specify file\r\n"},
        CommandCase{"CatWithoutFile", "CAT", "\r\nPlease specify file\r\n"},
        CommandCase{"Help", "HELP", "Help line one\r\nline two\r\n"},
        CommandCase{"QuestionMarkHelps", "?X", "Help line one\r\nline two\r\n"},
        CommandCase{"HelIsNothing", "HEL", ""},
        CommandCase{"UnknownShortLine", "XY", ""},
        CommandCase{"UnknownLongLine", "XYZZY", ""},
        CommandCase{"ExIsNothing", "EX", ""},
        CommandCase{"EmptyLine", "", ""},
        CommandCase{"SysopOnlyWordsOutsideSysopMode", "MD X", ""},
        CommandCase{"WrongPassword", "SYSOP guess", "\r\nILLEGAL\a ACCESS\a ATTEMPTED\a\r\n"},
        CommandCase{"RightPasswordAnyCase", "sysop SECRET", "\r\nSysOp status granted\r\n", "\r\nC:\\FILES> "}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Commands, ExitAndQuitEndWithCodeOne) {
  CommandBbs bbs;
  for (const char* line : {"EXIT\r", "quit\r", "exitnow\r"}) {
    int code = 0;
    bbs.session(line, &code);
    EXPECT_EQ(code, 1) << line;
  }
}

TEST(Commands, ChatDropsEarlierKeysAndEndsOnEscape) {
  CommandBbs bbs;
  ZoltProcess zolt(bbs.call());
  zolt.read_until(prompt);
  zolt.send("CHAT\r");
  EXPECT_EQ(zolt.read_until("mode\r\n\r\n"), "CHAT\r\n\r\nHit ESC to exit chat mode\r\n\r\n");
  zolt.send("hi\rab\b");
  EXPECT_EQ(zolt.read_until("\b \b"), "hi\r\n\r\nab\b \b");
  zolt.send("\x1b");
  EXPECT_EQ(zolt.read_until(prompt), prompt);
  zolt.send("EXIT\r");
  EXPECT_EQ(zolt.wait_exit(), 1);
}

}  // namespace
