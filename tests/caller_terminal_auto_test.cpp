// ZOLT_CALLER_TERMINAL=auto through the real binary: a telnet client asked for its terminal's
// name and window before the greeting, the terminal chosen by the name, and the window size that
// an external program's terminal gets.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>

#include "bbs.h"
#include "telnet_client.h"

namespace {

const std::string prompt = "\r\nC:\\> ";

// A vt terminal is sent home after each clear.
std::string greeting(bool vt) { return greeting_text(1, 2, 2400, vt ? "\x1b[H" : "") + prompt; }

ZoltOptions auto_call(const Bbs& bbs, const std::string& link) {
  ZoltOptions o = bbs.call();
  o.env.push_back({"ZOLT_LINK", link});
  o.env.push_back({"ZOLT_CALLER_TERMINAL", "auto"});
  return o;
}

long long ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

struct NameCase {
  const char* name;
  bool vt;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class TerminalName : public ::testing::TestWithParam<NameCase> {};

// The greeting is the whole answer: a vt gets a cursor home after each clear, ansi-bbs the bytes
// ZOLT has always sent. A client that answers is not kept waiting for the bound.
TEST_P(TerminalName, ChoosesTheTerminal) {
  Bbs bbs;
  auto start = std::chrono::steady_clock::now();
  ZoltProcess zolt(auto_call(bbs, "telnet:3"));
  TelnetClient client(zolt.peer(), {.name = GetParam().name});
  EXPECT_EQ(client.see_until(prompt), greeting(GetParam().vt));
  EXPECT_LT(ms_since(start), 900);
  client.type("EXIT\r\n");
  EXPECT_EQ(zolt.wait_exit(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Names, TerminalName,
    ::testing::Values(NameCase{"ansi-bbs", false}, NameCase{"ANSI", false}, NameCase{"ansi.sys", false},
                      NameCase{"pcansi", false}, NameCase{"PC-ANSI", false}, NameCase{"avatar", false},
                      NameCase{"syncterm", false}, NameCase{"cterm", false}, NameCase{"NetRunner", false},
                      NameCase{"mTelnet", false}, NameCase{"qodem", false}, NameCase{"xterm", true},
                      NameCase{"XTERM-256COLOR", true}, NameCase{"vt100", true}, NameCase{"VT220", true},
                      NameCase{"linux", true}, NameCase{"screen", true}, NameCase{"tmux-256color", true},
                      NameCase{"putty", true}, NameCase{"rxvt-unicode", true}, NameCase{"konsole", true},
                      NameCase{"dumb", true},
                      // Not a terminal's name (RFC 1091 allows 40 characters, no blanks or
                      // controls): taken as none, and none is ansi-bbs.
                      NameCase{"xterm-with-a-name-longer-than-forty-letters", false},
                      NameCase{"x term", false}, NameCase{"xterm\x1b[2J", false}),
    [](const auto& row) {
      std::string name;
      for (char c : std::string(row.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name + "_" + std::to_string(row.index);
    });

// A client that refuses both options (WONT) is not waited for; one that never answers them
// holds the greeting back for the bound and no longer. Both get ansi-bbs.
TEST(AutoTerminal, RefusedOrUnansweredIsAnsiBbs) {
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silent" : "refuses");
    Bbs bbs;
    auto start = std::chrono::steady_clock::now();
    ZoltProcess zolt(auto_call(bbs, "telnet:3"));
    TelnetClient client(zolt.peer(), {.silent = silent});
    EXPECT_EQ(client.see_until(prompt), greeting(false));
    long long ms = ms_since(start);
    if (silent) {
      EXPECT_GE(ms, 950);
      EXPECT_LT(ms, 2500);
    } else {
      EXPECT_LT(ms, 900);
    }
    client.type("EXIT\r\n");
    EXPECT_EQ(zolt.wait_exit(), 1);
  }
}

// A raw link can't be asked: auto is ansi-bbs there, with nothing sent before the greeting and
// nothing waited for. Without the setting, telnet asks nothing either.
TEST(AutoTerminal, NothingAskedWhereNothingCanBe) {
  {
    Bbs bbs;
    auto start = std::chrono::steady_clock::now();
    ZoltProcess zolt(auto_call(bbs, "fd:3"));
    EXPECT_EQ(zolt.read_until(prompt), greeting(false));
    EXPECT_LT(ms_since(start), 900);
    zolt.send("EXIT\r");
    EXPECT_EQ(zolt.wait_exit(), 1);
  }
  Bbs bbs({.env = {{"ZOLT_LINK", "telnet:3"}}});
  ZoltProcess zolt(bbs.call());
  std::string raw = zolt.read_until("accepted commands");
  EXPECT_EQ(raw.find("\xff\xfd\x18"), std::string::npos);  // DO TERMINAL-TYPE
  EXPECT_EQ(raw.find("\xff\xfd\x1f"), std::string::npos);  // DO NAWS
  zolt.send("EXIT\r\n");
  EXPECT_EQ(zolt.wait_exit(), 1);
}

// Answers that are no answer, as a hostile or broken client sends them raw: the call starts as
// ansi-bbs (or with the part of a name that libtelnet hands over, up to a NUL), without waiting
// the bound where the answer did end, and goes on normally.
TEST(AutoTerminal, MalformedAnswers) {
  const std::string will_ttype = "\xff\xfb\x18", sb_ttype = "\xff\xfa\x18", se = "\xff\xf0";
  struct Malformed {
    const char* name;
    std::string bytes;
    bool vt, waits;
  };
  const Malformed cases[] = {
      {"empty answer", will_ttype + sb_ttype + se, false, false},
      {"SEND instead of IS", will_ttype + sb_ttype + "\x01" + se, false, false},
      {"name with a 255 in it", will_ttype + sb_ttype + "\x00xt\xff\xffrm" + se, false, false},
      {"name cut at a NUL", will_ttype + sb_ttype + std::string("\x00xterm\x00" "evil", 11) + se, true, false},
      // Past libtelnet's 16 KiB the answer is given up and its rest read as typed data.
      {"answer beyond libtelnet's buffer", will_ttype + sb_ttype + std::string(1, '\0') + std::string(20000, 'x') + se,
       false, true},
      {"NAWS of three bytes", std::string("\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00", 9) + se + "\xff\xfc\x18", false,
       false},
  };
  for (const Malformed& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    ZoltProcess zolt(auto_call(bbs, "telnet:3"));
    zolt.read_until("\xff\xfd\x1f");  // DO NAWS, after DO TERMINAL-TYPE
    auto start = std::chrono::steady_clock::now();
    zolt.send(c.bytes);
    std::string seen = zolt.read_until("C:\\> ", 5000);
    long long ms = ms_since(start);
    EXPECT_NE(seen.find("for accepted commands"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("\x1b[2J\x1b[H") != std::string::npos, c.vt);
    if (c.waits)
      EXPECT_GE(ms, 900);
    else
      EXPECT_LT(ms, 900);
    zolt.send("\x1b" "EXIT\r\n");
    EXPECT_EQ(zolt.wait_exit(), 1);
  }
}

// The window that the client tells is the program's terminal size, and a resize while the
// program runs reaches it too.
TEST(AutoTerminal, WindowSizeReachesPrograms) {
  Bbs bbs({.files = {{"home/batch.bbs", "SIZE Size%stty size; read -r x; stty size\r\n"}}});
  ZoltProcess zolt(auto_call(bbs, "telnet:3"));
  TelnetClient client(zolt.peer(), {.name = "xterm", .columns = 132, .rows = 40});
  EXPECT_EQ(client.see_until(prompt), greeting(true));
  client.type("SIZE\r\n");
  std::string seen = client.see_until("40 132\r\n");
  EXPECT_NE(seen.find("40 132\r\n"), std::string::npos) << seen;
  client.resize(100, 30);
  client.type("\r\n");
  seen = client.see_until("30 100\r\n");
  EXPECT_NE(seen.find("30 100\r\n"), std::string::npos) << seen;
  client.see_until(prompt);
  client.type("EXIT\r\n");
  EXPECT_EQ(zolt.wait_exit(), 1);
}

}  // namespace
