// ZOLT_CALLER_CHARSET through the real binary: the PC's characters sent to a UTF-8 caller as their
// glyphs, checked against tables not written for ZOLT, and the caller's UTF-8 keys taken as the
// PC's codes.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bbs.h"

namespace {

const std::string prompt = "\r\nC:\\> ";

// The glyphs of the control range and of 7Fh, which the C library's IBM437 (like most CP437
// codecs) maps to the controls themselves: the graphic table of Wikipedia's "Code page 437"
// article (the glyphs of IBM's PC character set, as the console shows them). NUL is shown blank
// there and sent as a space, so that the caller's cursor moves on as the sysop's does.
const std::pair<int, const char*> control_glyphs[] = {
    {0x00, " "},  {0x01, "☺"}, {0x02, "☻"}, {0x03, "♥"}, {0x04, "♦"}, {0x05, "♣"}, {0x06, "♠"},
    {0x0B, "♂"}, {0x0E, "♫"}, {0x0F, "☼"}, {0x10, "►"}, {0x11, "◄"}, {0x12, "↕"}, {0x13, "‼"},
    {0x14, "¶"}, {0x15, "§"}, {0x17, "↨"}, {0x18, "↑"}, {0x1A, "→"}, {0x1C, "∟"}, {0x1D, "↔"},
    {0x1E, "▲"}, {0x1F, "▼"}, {0x7F, "⌂"},
};

// The codes that the screen acts on, which the caller gets as they are.
const std::string kept_controls = "\x07\x08\x09\x0a\x0c\x0d\x16\x19\x1b";

// The glibc codec's UTF-8 for one byte of IBM437.
std::string glibc_cp437(unsigned char b) {
  iconv_t codec = iconv_open("UTF-8", "IBM437");
  if (codec == reinterpret_cast<iconv_t>(-1)) return "?";
  char in = static_cast<char>(b);
  char out[8];
  char* in_at = &in;
  char* out_at = out;
  size_t in_left = 1, out_left = sizeof out;
  size_t done = iconv(codec, &in_at, &in_left, &out_at, &out_left);
  iconv_close(codec);
  return done == static_cast<size_t>(-1) ? "?" : std::string(out, out_at);
}

// What a UTF-8 vt caller must be sent for the byte b.
std::string expected_for(unsigned char b) {
  if (kept_controls.find(static_cast<char>(b)) != std::string::npos) return b == 0x0c ? "\x0c\x1b[H" : std::string(1, static_cast<char>(b));
  for (auto [code, glyph] : control_glyphs)
    if (code == b) return glyph;
  return glibc_cp437(b);
}

ZoltOptions call_with(const Bbs& bbs, const std::string& terminal, const std::string& charset) {
  ZoltOptions o = bbs.call();
  o.env.push_back({"ZOLT_CALLER_TERMINAL", terminal});
  if (!charset.empty()) o.env.push_back({"ZOLT_CALLER_CHARSET", charset});
  return o;
}

// What TYPE sends of a file: between its header line and the colour reset before the prompt.
std::string typed(ZoltProcess& zolt, const std::string& name) {
  zolt.send("TYPE " + name + "\r");
  std::string got = zolt.read_until("\x1b[0;37;40m" + prompt);
  std::string header = "Displaying " + name + "\r\n";
  size_t start = got.find(header);
  size_t end = got.rfind("\x1b[0;37;40m" + prompt);
  if (start == std::string::npos || end == std::string::npos) return "(not shown) " + got;
  start += header.size();
  return got.substr(start, end - start);
}

// Every code of the PC's set. A text file can't hold two of them as themselves (CR is dropped,
// Ctrl-Z ends it), so those two come from the caller's own keys, echoed on the same road.
TEST(CallerCharset, EveryCodeToAUtf8Vt) {
  std::string file, expected;
  for (int b = 0; b < 256; ++b) {
    if (b == 0x0a || b == 0x0d || b == 0x1a) continue;
    file += static_cast<char>(b);
    expected += expected_for(static_cast<unsigned char>(b));
  }
  Bbs bbs({.files = {{"files/files.bbs", "ALL.BIN Every code\r\n"}, {"files/ALL.BIN", file}}});
  ZoltProcess zolt(call_with(bbs, "vt", ""));
  zolt.read_until(prompt);
  EXPECT_EQ(typed(zolt, "ALL.BIN"), expected);
  zolt.send("PROMPT [\x1a]$g \r");
  std::string shown = "[" + expected_for(0x1a) + "]> ";
  EXPECT_EQ(zolt.read_until(shown), "PROMPT [" + expected_for(0x1a) + "]$g \r\n\r\n" + shown);
  zolt.send("EXIT\r");
  EXPECT_EQ(zolt.wait_exit(), 1);
}

// A long text of every kind of byte, runs of changed ones and of plain ones of every length, and
// screen clears among them, comes out as each byte would alone.
TEST(CallerCharset, LongMixedTextToAUtf8Vt) {
  std::string file, expected;
  uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  while (file.size() < 200000) {
    uint32_t kind = next() % 8;
    size_t length = next() % 40;
    if (kind == 0) {
      file += "\x1b[2J";
      expected += "\x1b[2J\x1b[H";
      continue;
    }
    for (size_t i = 0; i < length; ++i) {
      // Mostly ASCII text or mostly the upper half, as text and box drawing are.
      auto b = static_cast<unsigned char>(kind < 4 ? 0x20 + next() % 0x5F : next() % 256);
      if (b == 0x0a || b == 0x0d || b == 0x1a || b == 0x1b) continue;
      file += static_cast<char>(b);
      expected += expected_for(b);
    }
  }
  Bbs bbs({.files = {{"files/files.bbs", "MIXED.BIN Mixed\r\n"}, {"files/MIXED.BIN", file}}});
  ZoltProcess zolt(call_with(bbs, "vt", ""));
  zolt.read_until(prompt);
  std::string got = typed(zolt, "MIXED.BIN");
  EXPECT_TRUE(got == expected) << "first difference at " << std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first - got.begin();
  zolt.send("EXIT\r");
  EXPECT_EQ(zolt.wait_exit(), 1);
}

// The setting and its default: UTF-8 for vt, the PC's bytes for ansi-bbs, either on request.
TEST(CallerCharset, FollowsTheTerminalUnlessSet) {
  struct Case {
    const char* terminal;
    const char* charset;
    bool utf8;
  };
  for (const Case& c : {Case{"vt", "", true}, Case{"vt", "cp437", false}, Case{"ansi-bbs", "", false},
                        Case{"ansi-bbs", "utf-8", true}}) {
    SCOPED_TRACE(std::string(c.terminal) + " " + c.charset);
    Bbs bbs({.files = {{"files/files.bbs", "BOX.TXT Box\r\n"}, {"files/BOX.TXT", "\xc9\xcd\xcd\xbb"}}});
    ZoltProcess zolt(call_with(bbs, c.terminal, c.charset));
    zolt.read_until(prompt);
    EXPECT_EQ(typed(zolt, "BOX.TXT"), c.utf8 ? "╔══╗" : "\xc9\xcd\xcd\xbb");
    zolt.send("EXIT\r");
    EXPECT_EQ(zolt.wait_exit(), 1);
  }
}

// A caller's UTF-8 keys reach the shell as their PC codes, which the prompt shows back in UTF-8;
// a character the PC lacks, and a sequence that is broken or invalid, is dropped whole and the
// key after it kept.
TEST(CallerCharset, Utf8KeysIn) {
  struct Key {
    const char* name;
    std::string typed, shown;
  };
  const Key keys[] = {
      {"e acute is 82h", "\xc3\xa9", "é"},
      {"light shade is B0h", "\xe2\x96\x91", "░"},
      {"no-break space is FFh", "\xc2\xa0", "\xc2\xa0"},
      {"four-byte emoji dropped", "\xf0\x9f\x98\x80", ""},
      {"character the PC lacks dropped", "\xe4\xb8\xad", ""},
      {"glyph of a control code dropped", "\xe2\x98\xba", ""},
      {"cut-off sequence, then a letter", "\xc3" "A", "A"},
      {"cut-off sequence, then another", "\xe2\x96" "\xc3\xa9", "é"},
      {"stray continuation byte", "\x80" "B", "B"},
      {"overlong form", "\xe0\x83\xa9" "C", "C"},
      {"surrogate", "\xed\xa0\x80" "D", "D"},
      {"invalid lead byte", "\xff" "E", "E"},
  };
  Bbs bbs;
  ZoltProcess zolt(call_with(bbs, "vt", ""));
  zolt.read_until(prompt);
  for (const Key& key : keys) {
    SCOPED_TRACE(key.name);
    zolt.send("PROMPT [" + key.typed + "]$g \r");
    std::string shown = "\r\n[" + key.shown + "]> ";
    EXPECT_EQ(zolt.read_until(shown), "PROMPT [" + key.shown + "]$g \r\n" + shown);
  }
  zolt.send("EXIT\r");
  EXPECT_EQ(zolt.wait_exit(), 1);
}

}  // namespace
