// The telnet layer of a telnet link: what the caller's client sends, decoded, and what goes back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/posix/telnet_codec.h"
#include "platform/posix/telnet_probe.h"

namespace {

const char IAC = '\xff', WILL = '\xfb', WONT = '\xfc', DO = '\xfd', DONT = '\xfe', SB = '\xfa', SE = '\xf0';
const char ECHO_ = '\x01', SGA = '\x03', BINARY = '\x00', TTYPE = '\x18', NAWS = '\x1f', COMPRESS2 = '\x56';

// 5,000 bytes of "A", deflated.
const std::string deflated_a =
    "\x78\x9c\xed\xc1\x31\x01\x00\x00\x00\xc2\xa0\x6c\xeb\x5f\xca\x14\x7e\x40\x01\x00\x00\x00\x00\x6f\x03\x29"
    "\x29\xf5\xc5";

std::string to_peer;

void capture(const uint8_t* bytes, size_t size) { to_peer.append(reinterpret_cast<const char*>(bytes), size); }

std::string s(std::initializer_list<char> bytes) { return std::string(bytes); }

const std::string opening = s({IAC, WILL, ECHO_, IAC, WILL, SGA, IAC, DO, BINARY, IAC, WILL, BINARY});

// The client's agreement to everything the opening asked for.
const std::string agreement = s({IAC, DO, ECHO_, IAC, DO, SGA, IAC, WILL, BINARY, IAC, DO, BINARY});

// The output has exactly the room it is given, on the heap, so that the sanitizer build sees
// any byte written past it.
std::string decode(const std::string& raw, bool raw_when_binary = false, size_t room = SIZE_MAX) {
  if (room == SIZE_MAX) room = raw.size();
  std::vector<uint8_t> out(room);
  size_t n = telnet_decode(reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), out.data(), room, raw_when_binary);
  EXPECT_LE(n, room);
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
        DecodeCase{"CommandInsideText", "", s({'A', IAC, '\xf1', 'B'}), "AB", ""},
        // We never offer compression, so a peer that starts it is not heard: what follows is
        // plain telnet, also when the marker ends in a protocol error instead of SE.
        DecodeCase{"UnaskedCompressionIsPlainData", "", s({'A', IAC, SB, COMPRESS2, IAC, SE, 'B', 'C'}), "ABC", ""},
        DecodeCase{"UnaskedCompressionCutShort", "", s({IAC, SB, COMPRESS2, IAC, 'x', 'D', 'I', 'R'}), "DIR", ""},
        DecodeCase{"CompressionAfterAgreement", agreement, s({IAC, SB, COMPRESS2, IAC, SE, '\r', '\n'}), "\r", ""}),
    [](const auto& row) { return std::string(row.param.name); });

// A deflated stream after the marker reads as the same bytes would without it: never inflated.
TEST(TelnetCodec, DeflatedStreamIsNeverInflated) {
  telnet_start(capture);
  std::string plain = decode(deflated_a);
  telnet_start(capture);
  std::string marked = s({IAC, SB, COMPRESS2, IAC, SE}) + deflated_a;
  for (size_t at = 0; at <= marked.size(); ++at) {
    std::string decoded = decode_split("", marked, at, false);
    EXPECT_EQ(decoded, plain) << "split at " << at;
    EXPECT_EQ(decoded.find("AAAA"), std::string::npos);
  }
}

// Whatever a peer sends inside a subnegotiation, the data handed back never outgrows what came in.
TEST(TelnetCodec, SubnegotiationsStayBounded) {
  const std::string huge(100000, 'x');
  const std::vector<std::string> streams = {
      s({IAC, SB, TTYPE, 0}) + huge + s({IAC, SE}) + "OK",
      s({IAC, SB, TTYPE}) + huge,
      s({IAC, SB, '\x27', 0}) + std::string(50000, '\x01') + s({IAC, SE}),  // NEW-ENVIRON, every byte a field
      s({IAC, SB, '\x5d'}) + std::string(50000, '\0') + s({IAC, SE}),       // ZMP, every byte an argument
  };
  for (const std::string& raw : streams) {
    telnet_start(capture);
    for (size_t at = 0; at < raw.size(); at += 4096) decode(raw.substr(at, 4096));
  }
}

TEST(TelnetCodec, ShortRoomKeepsTheRestForTheNextCall) {
  telnet_start(capture);
  EXPECT_EQ(decode("ABCDEFGH", false, 3), "ABC");
  EXPECT_TRUE(telnet_has_pending());
  EXPECT_EQ(decode("", false, 3), "DEF");
  EXPECT_EQ(decode("IJ", false, 4), "GHIJ");
  EXPECT_FALSE(telnet_has_pending());
}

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

// What the peer must get for data: every IAC doubled and, outside binary mode, a CR not followed
// by LF as CR NUL.
std::string escaped(const std::string& data, bool binary) {
  std::string out;
  for (size_t i = 0; i < data.size(); ++i) {
    out += data[i];
    if (data[i] == IAC) out += IAC;
    if (data[i] == '\r' && !binary && (i + 1 == data.size() || data[i + 1] != '\n')) out += '\0';
  }
  return out;
}

// Large buffers of IACs, in runs and alone, beside long plain runs, cut in pieces of every size
// from a byte to more than the encoder gathers at once, in and out of binary mode.
TEST(TelnetCodec, BulkOutputEscapesEveryIac) {
  std::string mixed;
  for (int i = 0; i < 50000; ++i) mixed += static_cast<char>((i * 7919) % 251 == 0 ? IAC : (i % 97 == 0 ? '\r' : 'a' + i % 26));
  const std::string inputs[] = {std::string(40000, IAC), std::string(30000, 'x') + std::string(20000, IAC) + "tail",
                                mixed, s({IAC}), "plain text\r\n"};
  const size_t piece_sizes[] = {1, 3, 4095, 8192, 20000, 1000000};
  for (bool binary : {true, false})
    for (const std::string& input : inputs)
      for (size_t piece : piece_sizes) {
        telnet_start(capture);
        decode(binary ? agreement : "");
        to_peer.clear();
        for (size_t at = 0; at < input.size(); at += piece) {
          std::string part = input.substr(at, piece);
          telnet_encode(reinterpret_cast<const uint8_t*>(part.data()), part.size());
        }
        telnet_finish_output();
        EXPECT_EQ(to_peer, escaped(input, binary)) << "binary " << binary << ", " << input.size() << " bytes in pieces of " << piece;
      }
}

struct EncodeCase {
  const char* name;
  std::string lead_in;              // the peer's answers first
  std::vector<std::string> pieces;  // encoded one call each, then a wait
  std::string sent;
};

void PrintTo(const EncodeCase& c, std::ostream* out) { *out << c.name; }

class TelnetEncode : public ::testing::TestWithParam<EncodeCase> {};

// A lone CR goes out as CR NUL until the peer takes binary, whichever call the LF comes in.
TEST_P(TelnetEncode, EndsOfLine) {
  const EncodeCase& c = GetParam();
  telnet_start(capture);
  decode(c.lead_in);
  to_peer.clear();
  for (const std::string& piece : c.pieces) telnet_encode(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
  telnet_finish_output();
  EXPECT_EQ(to_peer, c.sent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TelnetEncode,
    ::testing::Values(EncodeCase{"LoneCrGetsNul", "", {"A\rB"}, s({'A', '\r', '\0', 'B'})},
                      EncodeCase{"CrLfStays", "", {"A\r\nB"}, "A\r\nB"},
                      EncodeCase{"CrLfAcrossCalls", "", {"A", "\r", "\n", "B"}, "A\r\nB"},
                      EncodeCase{"CrThenOtherAcrossCalls", "", {"\r", "\r", "X"}, s({'\r', '\0', '\r', '\0', 'X'})},
                      EncodeCase{"CrBeforeTheWait", "", {"A\r"}, s({'A', '\r', '\0'})},
                      EncodeCase{"CrInBinaryStaysAlone", agreement, {"A\rB", "\r"}, "A\rB\r"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
