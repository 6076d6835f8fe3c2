// ZOLT_CALLER_TERMINAL through the real binary: the caller's keys and the screen clears sent to
// the caller, as an ANSI BBS terminal (ansi-bbs) and an ordinary terminal program (vt) want them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "bbs.h"

namespace {

const std::string prompt = "\r\nC:\\> ";

std::string erase(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "\b \b";
  return text;
}

// A page break and a clear inside a file, for TYPE.
struct TerminalBbs : Bbs {
  TerminalBbs()
      : Bbs({.files = {{"files/files.bbs", "PAGES.TXT Two pages\r\n"}, {"files/PAGES.TXT", "one\x0ctwo\x1b[2Jthree"}}}) {}
  // A call with the setting as given; empty leaves it out.
  ZoltOptions call_as(const std::string& terminal) const {
    ZoltOptions o = call();
    if (!terminal.empty()) o.env.push_back({"ZOLT_CALLER_TERMINAL", terminal});
    return o;
  }
};

// Keys sent in one write, and everything the caller gets for them, in order.
using Step = std::pair<std::string, std::string>;

struct TerminalCase {
  const char* name;
  const char* terminal;  // empty: the setting left out
  std::vector<Step> steps;
  // The first answer comes no sooner and no later than this (0, 0: whenever it comes): a lone
  // ESC on a vt waits a moment for the rest of a sequence, and only a moment.
  int min_ms = 0, max_ms = 0;
};

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

class CallerTerminal : public ::testing::TestWithParam<TerminalCase> {};

// PROMPT shows what the line editor made of the keys: the next prompt is the line as it held it.
TEST_P(CallerTerminal, KeysAndClears) {
  TerminalBbs bbs;
  ZoltProcess zolt(bbs.call_as(GetParam().terminal));
  zolt.read_until(prompt);
  const TerminalCase& c = GetParam();
  for (const auto& [keys, answer] : c.steps) {
    auto sent = std::chrono::steady_clock::now();
    zolt.send(keys);
    EXPECT_EQ(zolt.read_until(answer), answer) << ::testing::PrintToString(keys);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count();
    if (c.max_ms > 0 && &keys == &c.steps.front().first) {
      EXPECT_GE(ms, c.min_ms) << ::testing::PrintToString(keys);
      EXPECT_LT(ms, c.max_ms) << ::testing::PrintToString(keys);
    }
  }
  zolt.send("EXIT\r");
  EXPECT_EQ(zolt.wait_exit(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CallerTerminal,
    ::testing::Values(
        // ansi-bbs, with the setting given and left out: every byte as the line editor has always
        // taken it.
        TerminalCase{"AnsiBbsDelIsTyped", "ansi-bbs", {{"PROMPT [A\x7f]$g \r", "PROMPT [A\x7f]$g \r\n\r\n[A\x7f]> "}}},
        TerminalCase{"AnsiBbsCursorKeyClearsAndTypes",
                     "",
                     {{"PROMPT [A\x1b[DB]$g \r", "PROMPT [A" + erase(9) + "[DB]$g \r\n" + prompt}}},
        TerminalCase{"AnsiBbsFunctionKeyClearsAndTypes",
                     "ansi-bbs",
                     {{"PROMPT [\x1bOPA]$g \r", "PROMPT [" + erase(8) + "OPA]$g \r\n" + prompt}}},
        TerminalCase{"AnsiBbsClearAsSent", "ansi-bbs", {{"CLS\r", "CLS\r\n\x1b[2J\x0c" + prompt}}},
        TerminalCase{"VtDelErases", "vt", {{"PROMPT [AB\x7f]$g \r", "PROMPT [AB\b \b]$g \r\n\r\n[A]> "}}},
        TerminalCase{"VtCursorKeyDropped", "vt", {{"PROMPT [A\x1b[DB]$g \r", "PROMPT [AB]$g \r\n\r\n[AB]> "}}},
        // SS3 keys, the Linux console's F1, and parameters with an intermediate-free final "~".
        TerminalCase{"VtFunctionKeysDropped",
                     "vt",
                     {{"PROMPT [\x1bOPA\x1b[[AB\x1b[15;5~C\x1b[1;2D]$g \r", "PROMPT [ABC]$g \r\n\r\n[ABC]> "}}},
        // A byte that can't go on a sequence ends it and counts as typed.
        TerminalCase{"VtCutSequenceKeepsTheByte", "vt", {{"PROMPT [A\x1b[1\x7f]$g \r", "PROMPT [A\b \b]$g \r\n\r\n[]> "}}},
        // An ESC with a plain byte behind it, and an ESC with nothing behind it, clear the line in
        // both modes.
        TerminalCase{"VtEscapeBeforeALetter",
                     "vt",
                     {{"PROMPT [X\x1bY]$g \r", "PROMPT [X" + erase(9) + "Y]$g \r\n" + prompt}}},
        TerminalCase{"VtEscapeAlone", "vt", {{"AB\x1b", "AB" + erase(2)}, {"C\r", "C\r\n" + prompt}}, 150, 2000},
        TerminalCase{"AnsiBbsEscapeAlone", "ansi-bbs", {{"AB\x1b", "AB" + erase(2)}, {"C\r", "C\r\n" + prompt}}},
        TerminalCase{"VtClearGoesHome", "vt", {{"CLS\r", "CLS\r\n\x1b[2J\x1b[H\x0c\x1b[H" + prompt}}},
        // The prompt goes a byte at a time: a clear in it is matched across the sends.
        TerminalCase{"VtClearInPromptGoesHome", "vt", {{"PROMPT $e[2J$g \r", "PROMPT $e[2J$g \r\n\r\n\x1b[2J\x1b[H> "}}}),
    [](const auto& row) { return std::string(row.param.name); });

// A vt terminal is sent home after each clear.
std::string greeting(bool vt) { return greeting_text(1, 2, 2400, vt ? "\x1b[H" : "") + prompt; }

// The greeting and a file's own clears (TYPE sends its bytes as stored) start at the top row too.
TEST(CallerTerminal, GreetingAndTypedFileClears) {
  for (bool vt : {false, true}) {
    SCOPED_TRACE(vt ? "vt" : "ansi-bbs");
    TerminalBbs bbs;
    ZoltProcess zolt(bbs.call_as(vt ? "vt" : "ansi-bbs"));
    EXPECT_EQ(zolt.read_until(prompt), greeting(vt));
    zolt.send("TYPE PAGES.TXT\r");
    std::string got = zolt.read_until(prompt);
    std::string home = vt ? "\x1b[H" : "";
    std::string display = "\x1b[2J" + home + "\x0c" + home + "Displaying PAGES.TXT\r\none\x0c" + home + "two\x1b[2J" +
                          home + "three\x1b[0;37;40m" + prompt;
    size_t start = got.find("\x1b[2J");
    EXPECT_EQ(start == std::string::npos ? got : got.substr(start), display);
  }
}

}  // namespace
