// Output in runs against output a byte at a time: the same cells in both segments, the same
// cursor, screen and interpreter state, and the same bytes on the caller's line, for text mixed
// with every kind of sequence and control, cut into runs at many places.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "call/time_slice.h"
#include "link/caller_link.h"
#include "platform/fossil.h"
#include "screen_fixture.h"

namespace {

struct Snapshot {
  std::vector<uint16_t> mono, colour;
  ScreenState screen;
  AnsiState ansi;
  std::pair<int, int> hardware_cursor;
};

struct Start {
  int row, col;
  bool status_live;
};

class OutputRuns : public ScreenTest {
 protected:
  void begin_at(const Start& start) {
    // A fresh screen, on the same line.
    uint16_t baud = call.baud;
    ScreenTest::SetUp();
    call.baud = baud;
    std::memcpy(call.status_text, " ZOLT status line: caller, sysop, node 1, 2400 baud", 51);
    // Rows with something on them, so that a scroll that moves them wrongly shows.
    for (int row = 0; row < 25; ++row) {
      at(row, 0);
      feed("row " + std::to_string(row) + " \x1b[1;3" + std::to_string(row % 8) + "mcoloured\x1b[0m");
    }
    at(start.row, start.col);
    bios_set_cursor(static_cast<uint8_t>(start.row), static_cast<uint8_t>(start.col));
    screen.status_live = start.status_live ? 1 : 0;
  }

  static Snapshot snapshot() {
    Snapshot s;
    s.mono.assign(video_memory(mono_segment), video_memory(mono_segment) + screen_columns * screen_rows);
    s.colour.assign(video_memory(colour_segment), video_memory(colour_segment) + screen_columns * screen_rows);
    s.screen = screen;
    s.ansi = ansi;
    s.hardware_cursor = hardware_cursor();
    return s;
  }

  Snapshot byte_by_byte(const Start& start, const std::string& input) {
    begin_at(start);
    feed(input);
    return snapshot();
  }

  // The input cut into runs of `run` bytes (0: one run for all of it).
  Snapshot in_runs(const Start& start, const std::string& input, size_t run) {
    begin_at(start);
    const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
    for (size_t i = 0; i < input.size(); i += run == 0 ? input.size() : run)
      ansi_put_run(bytes + i, std::min(input.size() - i, run == 0 ? input.size() : run));
    return snapshot();
  }

  void expect_same(const Snapshot& want, const Snapshot& got, const std::string& what) {
    EXPECT_EQ(want.colour, got.colour) << what;
    EXPECT_EQ(want.mono, got.mono) << what;
    EXPECT_EQ(0, std::memcmp(&want.screen, &got.screen, sizeof want.screen)) << what;
    EXPECT_EQ(0, std::memcmp(&want.ansi, &got.ansi, sizeof want.ansi)) << what;
    EXPECT_EQ(want.hardware_cursor, got.hardware_cursor) << what;
  }

  void compare(const std::string& input, const std::string& name) {
    static const Start starts[] = {{0, 0, true}, {0, 75, true}, {1, 0, false}, {12, 40, true},
                                   {23, 79, true}, {24, 0, true}, {24, 79, false}};
    static const size_t runs[] = {0, 1, 2, 7, 80, 333};
    for (const Start& start : starts) {
      Snapshot want = byte_by_byte(start, input);
      for (size_t run : runs)
        expect_same(want, in_runs(start, input, run),
                    name + " from row " + std::to_string(start.row) + " column " + std::to_string(start.col) +
                        " in runs of " + std::to_string(run));
    }
  }
};

std::string lines(int count, int width) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::string(static_cast<size_t>(width), static_cast<char>('a' + i % 26)) + "\r\n";
  return text;
}

TEST_F(OutputRuns, ScreenMatchesByteByByteOnATableOfInputs) {
  const std::pair<const char*, std::string> cases[] = {
      {"short text", "hello, world"},
      {"CR LF lines", lines(3, 20)},
      {"more lines than the screen holds", lines(60, 65)},
      {"many short lines", lines(200, 10)},
      {"a row written over and over", lines(30, 10) + [] {
         std::string over;
         for (int i = 0; i < 100; ++i) over += "pass " + std::to_string(i) + "\r";
         return over;
       }() + "\n" + lines(3, 10)},
      {"lines of exactly 80", lines(30, 80)},
      {"lines that wrap", lines(40, 130)},
      {"one line of several screens", std::string(5000, 'w')},
      {"LF alone keeps the column until the bottom row", "abc\ndef\n\n\nghi\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\nj"},
      {"CR alone overprints", "first line\rFIRST\r\r\nnext"},
      {"colours between text", "plain \x1b[1;31mred\x1b[0m \x1b[44mon blue\x1b[0m\r\n" + lines(30, 50) + "\x1b[7minverse"},
      {"cursor moves and saves", "ab\x1b[5;10Hat 5,10\x1b[s\x1b[20;1H" + lines(10, 70) + "\x1b[u here\x1b[3A\x1b[2Cup"},
      {"clears", "text\x1b[2Jafter clear\x1b[K\x0c" "after FF\r\n" + lines(26, 10)},
      {"tabs and backspaces", "a\tb\tc\x08\x08\x08xyz\t\t\t\t\t\t\t\t\t\tend\r\n"},
      {"a sequence cut by text", "\x1b[1;3" "4mhalf\x1b[" + std::string(100, 'x') + "\x1b\x1bz\x1bX"},
      {"unknown finals and stray bytes", "\x1b[?25hvisible\x1b[ q\x1b[99;99;99;99Zend\x9b" "1m"},
      {"AVATAR repeat, attribute and moves", "\x19*\x50\x16\x01\x1e" "attr\x16\x03\x16\x04\x16\x05\x16\x06" + lines(3, 10)},
      {"AVATAR locate, clear row, fill, delete, scrolls",
       "\x16\x08\x05\x05" "loc\x16\x07\x16\x0c\x1f#\x03\x05\x16\x0d\x16\x0a\x02\x01\x01\x10\x30\x16\x0b\x01\x00\x00\x18\x4f" + lines(25, 79)},
      {"AVATAR skip and unknown command", "\x16\x19" "abc" "text\x16\x63more"},
      {"glyphs from the control range", std::string("\x01\x02\x03\x04\x05\x06\x0e\x0f\x10\x1a\x1c\x1d\x1e\x1f\x7f\xff\x00", 17) + lines(30, 40)},
  };
  for (const auto& [name, input] : cases) compare(input, name);
}

TEST_F(OutputRuns, ScreenMatchesByteByByteOnMixedInputs) {
  // Text with the odd control and sequence among it, as art and listings have.
  const std::string pieces[] = {"\r\n", "\n", "\r", "\t", "\b", "\x1b[", "\x1b[0m", "\x1b[1;33;44m", "\x1b[12;34H", "\x1b[3B",
                                "\x1b[K", "\x1b[2J", "\x1b[s", "\x1b[u", "\x1b", "\x19-\x0a", "\x16\x01\x4e", "\x16\x08\x19\x50",
                                "\x0c", "\xff\xfe", "0123456789", ";", std::string(1, '\0')};
  std::mt19937 random(20261224);
  for (int round = 0; round < 60; ++round) {
    std::string input;
    while (input.size() < 1500) {
      if (random() % 3 == 0) input += pieces[random() % std::size(pieces)];
      else input += std::string(random() % 120, static_cast<char>('A' + random() % 26));
    }
    compare(input, "mixed input " + std::to_string(round));
  }
}

// The caller's line as a telnet link on a socket pair, in this process; the peer never agrees to
// binary mode, so a lone CR goes out as CR NUL and one at a run's end waits for what follows.
class LinkRuns : public OutputRuns {
 protected:
  void SetUp() override {
    OutputRuns::SetUp();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair_), 0);
    settings.link = LinkKind::Telnet;
    settings.link_fd = pair_[0];
    call.baud = 2400;
    detect_multitasker();
    send_char('.');
    wire();  // the opening negotiation
  }

  // What the line carried since the last look, once everything held back has gone out.
  std::string wire() {
    fossil_flush(false);
    std::string got;
    char buffer[65536];
    pollfd p{pair_[1], POLLIN, 0};
    while (poll(&p, 1, 100) > 0) {
      ssize_t n = read(pair_[1], buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

  int pair_[2] = {-1, -1};
};

TEST_F(LinkRuns, BytesSentAndScreenMatchByteByByte) {
  std::string big;
  for (int i = 0; big.size() < 40000; ++i) big += "line " + std::to_string(i) + (i % 7 == 0 ? " \xff\xff " : " ") + "\r\n";
  // More than the driver's buffer holds in one piece (no CR to cut it), less than it and the
  // socket together.
  const std::string beyond_buffer(100 * 1000, 'w');
  const std::string cases[] = {"A\xff" "B", "\xff", "\xff\xff\xff\r\n", "lone\rCR", "ends in CR\r", "\r\r\n\r\x00\r",
                               "\x1b[1;31m\xff\x1b[0m\r\n" + lines(30, 70), big, beyond_buffer};
  const Start start{24, 0, true};
  for (const std::string& input : cases) {
    begin_at(start);
    for (unsigned char b : input) send_char(b);
    std::string want_bytes = wire();
    Snapshot want = snapshot();
    begin_at(start);
    send_run(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    std::string got_bytes = wire();
    EXPECT_EQ(want_bytes, got_bytes) << input.substr(0, 40);
    expect_same(want, snapshot(), input.substr(0, 40));
  }
  // The escaping itself, as the telnet rules have it.
  begin_at(start);
  const std::string input = "A\xff" "B\rC\r\n";
  send_run(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  EXPECT_EQ(wire(), std::string("A\xff\xff" "B\r\0C\r\n", 9));
}

}  // namespace
