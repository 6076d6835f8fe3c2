// The sysop password given as "-": from the descriptor that ZOLT_PASSWORD_FD names or from
// ZOLT_PASSWORD, and never left where a program that the call starts could read it.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "bbs.h"

namespace {

const std::string hidden = "Hidden-Pw7";

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A program of the batch menu that writes down its environment and zolt's, as the process
// list shows it to a program of zolt's own user.
const std::string leak_menu = "LEAK Leak%{ env; tr '\\0' '\\n' </proc/$PPID/environ; } >../leak.txt\r\n";

struct HandOverCase {
  const char* name;
  std::string argument;  // the password argument
  std::vector<std::pair<std::string, std::string>> env;
  std::string redirect;  // given: zolt is started by the shell with this redirection, as a door script does
  std::string typed;     // what SYSOP is given
};

void PrintTo(const HandOverCase& c, std::ostream* os) { *os << c.name; }

class PasswordHandedOver : public ::testing::TestWithParam<HandOverCase> {};

TEST_P(PasswordHandedOver, GrantsSysopAndNoProgramSeesIt) {
  const HandOverCase& c = GetParam();
  Bbs bbs({.files = {{"home/batch.bbs", leak_menu}, {"pw.txt", hidden + "\r\nnot this line\n"}}});
  ZoltOptions o = bbs.call();
  o.args[1] = c.argument;
  o.env.insert(o.env.end(), c.env.begin(), c.env.end());
  // Confined, the program could not read zolt's environment at all; the blanking is what is
  // looked at here.
  o.env.push_back({"ZOLT_SANDBOX", "off"});
  if (!c.redirect.empty()) {
    o.binary = "/bin/sh";
    o.args = {"-c", "exec \"$0\" 1 " + c.argument + " 'C:\\FILES' " + c.redirect, ZOLT_BINARY};
  }
  ZoltProcess zolt(o);
  zolt.take_until("C:\\> ");
  zolt.send("SYSOP " + c.typed + "\r");
  EXPECT_NE(zolt.take_until("granted").find("SysOp status granted"), std::string::npos);
  zolt.take_until(">");
  zolt.send("LEAK\r");
  zolt.take_until(">");
  zolt.send("EXIT\r");
  EXPECT_EQ(zolt.wait_exit(), 1) << zolt.standard_error();
  std::string seen = upper(bbs.tree.read("leak.txt"));
  EXPECT_NE(seen.find("PATH="), std::string::npos) << "the program ran";
  EXPECT_NE(seen.find("ZOLT_DRIVE_C="), seen.rfind("ZOLT_DRIVE_C=")) << "zolt's environment was read";
  EXPECT_EQ(seen.find(upper(hidden)), std::string::npos) << seen;
  EXPECT_EQ(seen.find("ZOLT_PASSWORD=HIDDEN"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, PasswordHandedOver,
    ::testing::Values(
        HandOverCase{"Environment", "-", {{"ZOLT_PASSWORD", hidden}}, "", hidden},
        // The first line only, its CR LF taken off.
        HandOverCase{"Descriptor", "-", {{"ZOLT_PASSWORD_FD", "5"}}, "5<../pw.txt", hidden},
        HandOverCase{"DescriptorBeforeEnvironment", "-", {{"ZOLT_PASSWORD_FD", "5"}, {"ZOLT_PASSWORD", "other"}},
                     "5<../pw.txt", hidden},
        // A variable left in the environment by the host is not passed on all the same.
        HandOverCase{"ArgumentWithTheVariableSet", "secret", {{"ZOLT_PASSWORD", hidden}}, "", "secret"}),
    [](const auto& row) { return std::string(row.param.name); });

struct RefusedCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> env;
  std::string error;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class PasswordNotHandedOver : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(PasswordNotHandedOver, EndsStartUpSayingWhy) {
  const RefusedCase& c = GetParam();
  Bbs bbs;
  ZoltOptions o = bbs.call();
  o.args[1] = "-";
  o.env.insert(o.env.end(), c.env.begin(), c.env.end());
  ZoltProcess zolt(o);
  EXPECT_EQ(zolt.wait_exit(), 1);
  EXPECT_EQ(zolt.standard_error(), "zolt: " + c.error + "\n");
  EXPECT_EQ(zolt.read_for(200), "");
}

const std::string not_a_descriptor = "ZOLT_PASSWORD_FD: must name an inherited descriptor above 2 that is not the link's";

INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordNotHandedOver,
    ::testing::Values(
        RefusedCase{"NeitherSet", {}, "the sysop password argument is - but neither ZOLT_PASSWORD_FD nor ZOLT_PASSWORD is set"},
        // Reading the caller's line for a password would eat what the caller types.
        RefusedCase{"StandardInput", {{"ZOLT_PASSWORD_FD", "0"}}, not_a_descriptor},
        RefusedCase{"TheLinksDescriptor", {{"ZOLT_PASSWORD_FD", "3"}}, not_a_descriptor},
        RefusedCase{"NoNumber", {{"ZOLT_PASSWORD_FD", "5x"}}, not_a_descriptor},
        RefusedCase{"NotOpen", {{"ZOLT_PASSWORD_FD", "9"}}, "ZOLT_PASSWORD_FD: can't read descriptor 9: Bad file descriptor"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
