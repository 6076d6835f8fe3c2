// Hostile telnet input through the real binary, at the prompt and while an external program's
// streams are relayed: whatever a peer sends, the call goes on and ends normally.
#include <gtest/gtest.h>

#include <string>

#include "bbs.h"

namespace {

const char IAC = '\xff', SB = '\xfa', SE = '\xf0';

std::string s(std::initializer_list<char> bytes) { return std::string(bytes); }

// 5,000 bytes of "A", deflated.
const std::string deflated_a =
    "\x78\x9c\xed\xc1\x31\x01\x00\x00\x00\xc2\xa0\x6c\xeb\x5f\xca\x14\x7e\x40\x01\x00\x00\x00\x00\x6f\x03\x29"
    "\x29\xf5\xc5";

struct Attack {
  const char* name;
  std::string bytes;
};

void PrintTo(const Attack& a, std::ostream* out) { *out << a.name; }

const Attack attacks[] = {
    {"UnaskedCompression", s({IAC, SB, '\x56', IAC, SE}) + deflated_a},
    {"HugeSubnegotiation", s({IAC, SB, '\x18', 0}) + std::string(100000, 'x') + s({IAC, SE})},
    {"UnterminatedSubnegotiation", s({IAC, SB, '\x18'}) + std::string(100000, 'x')},
    {"EnvironmentFlood", s({IAC, SB, '\x27', 0}) + std::string(30000, '\x01') + s({IAC, SE})},
    {"ZmpFlood", s({IAC, SB, '\x5d'}) + std::string(30000, '\0') + s({IAC, SE})},
};

// A remote call over telnet, with one program that reads 100 bytes.
const BbsOptions telnet_bbs = {.files = {{"home/batch.bbs", "SWALLOW Swallow%head -c 100 >/dev/null; echo swallowed\r\n"}},
                               .env = {{"ZOLT_LINK", "telnet:3"}}};

class HostileTelnet : public ::testing::TestWithParam<Attack> {};

TEST_P(HostileTelnet, AtThePrompt) {
  Bbs bbs(telnet_bbs);
  ZoltProcess zolt(bbs.call());
  zolt.read_until("C:\\> ");
  zolt.send(GetParam().bytes);
  zolt.send("\r\n");
  std::string seen = zolt.read_until("C:\\> ", 10000);
  EXPECT_EQ(seen.find("AAAA"), std::string::npos);
  zolt.send("\x1b" "EXIT\r\n");
  EXPECT_EQ(zolt.wait_exit(10000), 1) << zolt.standard_error();
}

TEST_P(HostileTelnet, WhileAProgramRuns) {
  Bbs bbs(telnet_bbs);
  ZoltProcess zolt(bbs.call());
  zolt.read_until("C:\\> ");
  zolt.send("SWALLOW\r\n");
  zolt.read_until("Running: Swallow");
  zolt.send(GetParam().bytes);
  // The program reads its terminal, which hands a line over only once it has ended.
  zolt.send(std::string(200, 'z') + "\r\n");
  std::string seen = zolt.read_until("C:\\> ", 10000);
  EXPECT_NE(seen.find("swallowed"), std::string::npos) << seen;
  zolt.send("\x1b" "EXIT\r\n");
  EXPECT_EQ(zolt.wait_exit(10000), 1) << zolt.standard_error();
}

INSTANTIATE_TEST_SUITE_P(Attacks, HostileTelnet, ::testing::ValuesIn(attacks),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
