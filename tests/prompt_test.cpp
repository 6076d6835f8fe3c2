// The prompt as the caller receives it, from templates in the start-up script.
#include <gtest/gtest.h>

#include <string>

#include "bbs.h"

namespace {

const std::string greeting_end = "for accepted commands\r\n";

struct PromptBbs : Bbs {
  PromptBbs() : Bbs({.dirs = {"files/SUB"}}) {}
  // What follows the greeting when the prompt is shown once and EXIT is typed at it, on a
  // clock stopped at `when`.
  std::string prompt_of(const std::string& script_line, const std::string& commands = "",
                        const std::string& when = "1994-04-12 19:20:51") const {
    tree.write("home/autoexec.000", script_line);
    ZoltOptions o = call();
    for (const auto& entry : faketime_env(when)) o.env.push_back(entry);
    std::string got = run_transcript(o, commands + "EXIT\r");
    size_t start = got.find(greeting_end);
    if (start == std::string::npos) return "no greeting: " + got;
    return got.substr(start + greeting_end.size());
  }
};

struct PromptCase {
  const char* name;
  const char* line;      // the start-up script's PROMPT line
  std::string expected;  // the prompt, between the leading line end and the echo of EXIT
  std::string when = "1994-04-12 19:20:51";
};

void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

class PromptTest : public ::testing::TestWithParam<PromptCase> {};

TEST_P(PromptTest, Expands) {
  PromptBbs bbs;
  EXPECT_EQ(bbs.prompt_of(GetParam().line, "", GetParam().when), "\r\n" + GetParam().expected + "EXIT\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Codes, PromptTest,
    ::testing::Values(
        PromptCase{"Default", "REM no prompt line\r\n", "C:\\> "},
        PromptCase{"PathAndGreater", "PROMPT $p$g\r\n", "C:\\>"},
        PromptCase{"EitherCase", "PROMPT $G$g$P\r\n", ">>C:\\"},
        PromptCase{"Dollar", "PROMPT $$G\r\n", "$G"},
        PromptCase{"UnknownCodeKeptAsWritten", "PROMPT $x$Y\r\n", "$x$Y"},
        PromptCase{"TrailingDollarSendsNothing", "PROMPT abc$\r\n", "abc"},
        PromptCase{"EmptyTemplate", "PROMPT \r\n", ""},
        PromptCase{"Escape", "PROMPT $e[1;33m$p$g\r\n", "\x1b[1;33mC:\\>"},
        PromptCase{"TimeLineEnd", "PROMPT $t$_$p$g\r\n", "19:20:51\r\nC:\\>"},
        PromptCase{"Date", "PROMPT $d\r\n", "Tue 04-12-94"},
        PromptCase{"DateAfter1999HasThreeDigitYear", "PROMPT $d\r\n", "Sat 01-01-100", "2000-01-01 10:00:00"},
        PromptCase{"NamesAndLevel", "PROMPT $a/$u/$s\r\n", "Sam Sysop/Carl Caller/50"},
        PromptCase{"Symbols", "PROMPT $b$l$q$n$v$h\r\n", "|<=C0.0\b \b"},
        PromptCase{"BlanksKept", "PROMPT   x  $g  \r\n", "x  >  "}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Prompt, PathBelowStartInAndOutOfSysopMode) {
  PromptBbs bbs;
  std::string got = bbs.prompt_of("PROMPT [$p]\r\n", "CD SUB\rSYSOP secret\r");
  EXPECT_NE(got.find("\r\n[C:\\SUB]"), std::string::npos) << got;
  EXPECT_NE(got.find("\r\n[C:\\FILES\\SUB]EXIT"), std::string::npos) << got;
}

}  // namespace
