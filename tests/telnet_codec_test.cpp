// The telnet layer of a telnet link: what the caller's client sends, decoded, and what goes back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fossil_telnet.h"

namespace {

const char IAC = '\xff', WILL = '\xfb', WONT = '\xfc', DO = '\xfd', DONT = '\xfe', SB = '\xfa', SE = '\xf0';
const char ECHO_ = '\x01', SGA = '\x03', BINARY = '\x00', TTYPE = '\x18', NAWS = '\x1f';

std::string to_peer;

void capture(const uint8_t* bytes, size_t size) { to_peer.append(reinterpret_cast<const char*>(bytes), size); }

std::string s(std::initializer_list<char> bytes) { return std::string(bytes); }

const std::string opening = s({IAC, WILL, ECHO_, IAC, WILL, SGA, IAC, DO, BINARY, IAC, WILL, BINARY});

// The client's agreement to everything the opening asked for.
const std::string agreement = s({IAC, DO, ECHO_, IAC, DO, SGA, IAC, WILL, BINARY, IAC, DO, BINARY});

std::string decode(const std::string& raw, bool raw_when_binary = false) {
  std::vector<uint8_t> out(raw.size() + 1);
  size_t n = telnet_decode(reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), out.data(), raw_when_binary);
  return std::string(reinterpret_cast<const char*>(out.data()), n);
}

// Decodes raw in two pieces split at `at`, after a fresh start and the given lead-in.
std::string decode_split(const std::string& lead_in, const std::string& raw, size_t at, bool raw_when_binary) {
  telnet_start(capture);
  decode(lead_in);
  to_peer.clear();
  std::string first = decode(raw.substr(0, at), raw_when_binary);
  return first + decode(raw.substr(at), raw_when_binary);
}

TEST(TelnetCodec, OpensWithItsNegotiation) {
  to_peer.clear();
  telnet_start(capture);
  EXPECT_EQ(to_peer, opening);
}

struct DecodeCase {
  const char* name;
  std::string lead_in;  // negotiation before the bytes under test
  std::string raw;
  std::string data;          // what the program reads
  std::string reply;         // what goes back to the client
  bool raw_when_binary = false;
};

void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class TelnetDecode : public ::testing::TestWithParam<DecodeCase> {};

// Every case is also fed in two pieces split at every byte boundary: a read may end anywhere.
TEST_P(TelnetDecode, AtEverySplit) {
  const DecodeCase& c = GetParam();
  for (size_t at = 0; at <= c.raw.size(); ++at) {
    EXPECT_EQ(decode_split(c.lead_in, c.raw, at, c.raw_when_binary), c.data) << "split at " << at;
    EXPECT_EQ(to_peer, c.reply) << "split at " << at;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TelnetDecode,
    ::testing::Values(
        DecodeCase{"PlainText", "", "DIR", "DIR", ""},
        DecodeCase{"DoubledIacIsOneByte", "", s({'A', IAC, IAC, 'B'}), s({'A', IAC, 'B'}), ""},
        DecodeCase{"CrLfIsOneCr", "", "AB\r\nC", "AB\rC", ""},
        DecodeCase{"CrNulIsOneCr", "", s({'A', '\r', '\0', 'B'}), "A\rB", ""},
        DecodeCase{"CrLfInBinaryModeForTheEditor", agreement, "A\r\nB", "A\rB", ""},
        DecodeCase{"LoneLfStays", "", "A\nB", "A\nB", ""},
        DecodeCase{"CrCrLf", "", "\r\r\n", "\r\r", ""},
        DecodeCase{"BinaryRelayKeepsBytes", agreement, s({'\r', '\n', '\r', '\0'}), s({'\r', '\n', '\r', '\0'}), "",
                   true},
        DecodeCase{"RelayWithoutBinaryStillNvt", "", "\r\n", "\r", "", true},
        DecodeCase{"AgreementNeedsNoReply", "", agreement + "X", "X", ""},
        DecodeCase{"UnknownOptionsRefused", "", s({IAC, DO, TTYPE, 'X', IAC, WILL, NAWS}), "X",
                   s({IAC, WONT, TTYPE, IAC, DONT, NAWS})},
        // A refusal of what we asked for closes the question: no answer to it.
        DecodeCase{"RefusalsOfOursNeedNoAnswer", "", s({IAC, DONT, ECHO_, IAC, WONT, BINARY}), "", ""},
        DecodeCase{"SubnegotiationSkipped", "", s({'A', IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE, 'B'}), "AB", ""},
        DecodeCase{"CommandInsideText", "", s({'A', IAC, '\xf1', 'B'}), "AB", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TelnetCodec, PeerBinaryFollowsItsAnswer) {
  telnet_start(capture);
  EXPECT_FALSE(telnet_peer_binary());
  decode(s({IAC, WILL, BINARY}));
  EXPECT_TRUE(telnet_peer_binary());
  decode(s({IAC, WONT, BINARY}));
  EXPECT_FALSE(telnet_peer_binary());
}

TEST(TelnetCodec, OutputDoublesIac) {
  telnet_start(capture);
  to_peer.clear();
  const std::string data = s({'A', IAC, IAC, 'B', '\r', '\n', '\0'});
  telnet_encode(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  EXPECT_EQ(to_peer, s({'A', IAC, IAC, IAC, IAC, 'B', '\r', '\n', '\0'}));
}

}  // namespace
