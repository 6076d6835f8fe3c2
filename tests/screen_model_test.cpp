// The screen model under the interpreter: wrapping and scrolling, the two segments, the status
// line, the More pause with a real pseudo-terminal as the sysop's keyboard, and the alarm tone.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <vector>

#include "link/text_output.h"
#include "harness.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/posix/screen_dump.h"
#include "platform/posix/speaker_probe.h"
#include "platform/speaker.h"
#include "platform/posix/terminal.h"
#include "screen/alarm.h"
#include "screen/status_line.h"
#include "screen_fixture.h"

namespace {

using Model = ScreenTest;

TEST_F(Model, EightyCharactersThenNewlineLeaveAnEmptyRow) {
  at(3, 0);
  feed(std::string(80, 'a') + "\r\nb");
  EXPECT_EQ(text(4), std::string(80, ' '));
  EXPECT_EQ(ch(5, 0), 'b');
}

TEST_F(Model, LastCellScrollsTheWindowAtOnce) {
  at(1, 0);
  feed("first");
  at(24, 79);
  feed("z");
  EXPECT_EQ(cursor(), std::make_pair(24, 0));
  EXPECT_EQ(hardware_cursor(), std::make_pair(24, 0));
  EXPECT_EQ(ch(23, 79), 'z');
  EXPECT_EQ(text(1, 0, 5), "     ") << "the window's top row is lost";
  EXPECT_EQ(text(24), std::string(80, ' '));
}

TEST_F(Model, ScrollBlanksInTheCurrentAttributeAndSparesRowZero) {
  at(0, 0);
  feed("status");
  at(24, 0);
  feed("\x1b[44m\n");
  EXPECT_EQ(text(0, 0, 6), "status");
  for (int col = 0; col < 80; ++col) ASSERT_EQ(cell(24, col), 0x1720);
}

TEST_F(Model, AfterAClearOutputOverwritesTheStatusRowUntilRepainted) {
  std::memcpy(call.status_text, " ZOLT v0.0 - A", 14);
  screen.status_live = 1;
  at(10, 10);
  feed("\x0c");
  EXPECT_EQ(text(0, 0, 14), " ZOLT v0.0 - A") << "the clear itself repaints";
  EXPECT_EQ(cursor(), std::make_pair(0, 0));
  feed("over");
  EXPECT_EQ(text(0, 0, 4), "over");
  at(24, 0);
  feed("\n");
  EXPECT_EQ(text(0, 0, 14), " ZOLT v0.0 - A");
}

TEST_F(Model, WithoutStatusLiveScrollsLeaveRowZeroAlone) {
  std::memcpy(call.status_text, "STATUS", 6);
  at(0, 0);
  feed("banner");
  at(24, 0);
  feed("\n\x0c");
  EXPECT_EQ(text(0, 0, 6), "banner");
}

TEST_F(Model, StatusLineRestoresCursorAndCellValue) {
  std::memset(call.status_text, 0, sizeof call.status_text);
  std::memcpy(call.status_text, std::string(40, 'S').data(), 40);
  at(12, 34);
  place_cursor(5, 6);
  screen.cell_char = 'q';
  screen.cell_attr = 0x1E;
  draw_status_line();
  EXPECT_EQ(cursor(), std::make_pair(12, 34));
  EXPECT_EQ(hardware_cursor(), std::make_pair(6, 5));
  EXPECT_EQ(screen.cell_char, 'q');
  EXPECT_EQ(screen.cell_attr, 0x1E);
  for (int col = 0; col < 40; ++col) ASSERT_EQ(cell(0, col), 0x7000 | 'S');
  for (int col = 40; col < 80; ++col) ASSERT_EQ(cell(0, col), 0x7000);
}

TEST_F(Model, ModeSevenWritesTheMonochromeSegment) {
  settings.video_mode = 7;
  std::memcpy(call.status_text, "MONO", 4);
  at(2, 0);
  feed("m\x1b[K");
  draw_status_line();
  uint16_t* mono = video_memory(mono_segment);
  EXPECT_EQ(mono[2 * 80], 0x0700 | 'm');
  EXPECT_EQ(mono[2 * 80 + 1], 0x0700);
  EXPECT_EQ(mono[0], 0x7000 | 'M');
  EXPECT_EQ(cell(2, 0), 0) << "nothing reaches the colour segment";
  EXPECT_EQ(cell(0, 0), 0);
  settings.video_mode = 3;
  feed("c");
  EXPECT_EQ(cell(2, 1), 0x0700 | 'c');
}

TEST_F(Model, ClampCursor) {
  at(-1, -1);
  clamp_cursor();
  EXPECT_EQ(cursor(), std::make_pair(0, 0));
  at(25, 80);
  clamp_cursor();
  EXPECT_EQ(cursor(), std::make_pair(24, 79));
  at(-128, 127);
  clamp_cursor();
  EXPECT_EQ(cursor(), std::make_pair(0, 79));
}

TEST_F(Model, StartsFromTheBiosCursor) {
  bios_set_cursor(7, 12);
  screen.cell_attr = 0x4F;
  init_screen_state(show_more_prompt);
  EXPECT_EQ(cursor(), std::make_pair(7, 12));
  EXPECT_EQ(screen.cell_attr, 0x07);
}

TEST_F(Model, CounterMovesOnlyWhilePaging) {
  at(24, 0);
  screen.lines_since_pause = 5;
  feed("\n\n\x0c");
  EXPECT_EQ(screen.lines_since_pause, 5);
}

// The sysop's keyboard is a real pseudo-terminal whose other end the test types on.
class MorePause : public ScreenTest {
 protected:
  static int master;

  static void SetUpTestSuite() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    ASSERT_TRUE(terminal_open(ptsname(master)));
  }

  void SetUp() override {
    ScreenTest::SetUp();
    while (bios_key_waiting()) bios_read_key();
    screen.paging = 1;
  }

  // Types one key and waits until the keyboard side can see it.
  static void type_key(char key) {
    ASSERT_EQ(write(master, &key, 1), 1);
    pollfd p{terminal_fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
  }
  static bool key_still_waiting() { return bios_key_waiting(); }

  static void scroll_lines(int count) {
    for (int i = 0; i < count; ++i) feed("\n");
  }
};

int MorePause::master = -1;

TEST_F(MorePause, TwentyThirdScrollPausesAndTakesTheKey) {
  at(24, 0);
  type_key('q');
  scroll_lines(22);
  EXPECT_TRUE(key_still_waiting()) << "scrolls 1 to 22 pass";
  EXPECT_EQ(screen.lines_since_pause, 22);
  scroll_lines(1);
  EXPECT_FALSE(key_still_waiting()) << "the 23rd waits for the key and consumes it";
  EXPECT_EQ(screen.lines_since_pause, 0);
  EXPECT_EQ(cursor(), std::make_pair(24, 0));
  EXPECT_EQ(text(24), std::string(80, ' ')) << "the prompt is erased";
}

TEST_F(MorePause, AnyKeyEndsItAndReachesNothingElse) {
  for (char key : {'\x1b', '\x03', '\r'}) {
    at(24, 0);
    screen.lines_since_pause = 22;
    type_key(key);
    scroll_lines(1);
    EXPECT_FALSE(key_still_waiting()) << int(key);
    EXPECT_EQ(ansi.state, Ground);
    EXPECT_EQ(ansi.last_byte, '\n') << "the pause's own output leaves the interpreter as it was";
  }
}

TEST_F(MorePause, ArmedFromARowPausesWhenItsFirstLineReachesTheTop) {
  at(10, 0);
  screen.lines_since_pause = 24 - 10;
  type_key('k');
  feed("first line\r\n");
  for (int line = 0; line < 13 + 8; ++line) feed("more\r\n");
  EXPECT_TRUE(key_still_waiting()) << "eight scrolls pass";
  EXPECT_EQ(text(2, 0, 10), "first line");
  feed("more\r\n");
  EXPECT_FALSE(key_still_waiting()) << "the pause comes with scroll r - 1";
  EXPECT_EQ(text(1, 0, 10), "first line");
}

TEST_F(MorePause, AClearCountsButNeverPauses) {
  type_key('x');
  at(24, 0);
  screen.lines_since_pause = 30;
  feed("\x0c\x1b[2J");
  EXPECT_TRUE(key_still_waiting());
  EXPECT_EQ(screen.lines_since_pause, 32);
  at(24, 0);
  scroll_lines(1);
  EXPECT_FALSE(key_still_waiting()) << "the next one-line scroll pauses";
}

TEST_F(MorePause, OnlyOneTurnsItOn) {
  type_key('x');
  screen.paging = 2;
  screen.lines_since_pause = 40;
  at(24, 0);
  scroll_lines(3);
  EXPECT_TRUE(key_still_waiting());
  EXPECT_EQ(screen.lines_since_pause, 40);
}

TEST_F(MorePause, CounterWrapsAtEightBits) {
  type_key('x');
  screen.lines_since_pause = 255;
  feed("\x0c");
  EXPECT_EQ(screen.lines_since_pause, 0);
  at(24, 0);
  scroll_lines(1);
  EXPECT_TRUE(key_still_waiting()) << "kept value 0 passes";
}

// A pending ESC before the repeat must be pending again after it, and the rest of the repeat
// must come out in its own character after the pause's prompt and erasure.
TEST_F(MorePause, RepeatResumesExactlyAfterThePause) {
  at(24, 0);
  screen.lines_since_pause = 22;
  type_key(' ');
  feed("\x1b\x19x\x64");
  EXPECT_FALSE(key_still_waiting());
  EXPECT_EQ(text(23), std::string(80, 'x'));
  EXPECT_EQ(text(24, 0, 21), std::string(20, 'x') + " ");
  EXPECT_EQ(cursor(), std::make_pair(24, 20));
  feed("[1mB");
  EXPECT_EQ(cell(24, 20), 0x0F00 | 'B') << "the ESC was still pending";
}

TEST_F(MorePause, BlockFillResumesExactlyAfterThePause) {
  at(23, 10);
  screen.lines_since_pause = 22;
  type_key(' ');
  feed("\x16\x0C\x1F#\x03\x05");
  EXPECT_FALSE(key_still_waiting());
  for (int row = 22; row <= 24; ++row) {
    EXPECT_EQ(text(row, 0, 16), "          #####" " ") << row;
    EXPECT_EQ(attr(row, 10), 0x1F);
  }
  EXPECT_EQ(cursor(), std::make_pair(24, 15));
  EXPECT_EQ(ansi.state, Ground);
}

// While the pause waits, a second process asks for a screen dump, reads the prompt in it, and
// only then types the key.
TEST_F(MorePause, PromptShowsWhileItWaits) {
  TempTree tree;
  settings.screen_dump = tree.path("screen.txt");
  screen_dump_start();
  at(24, 0);
  screen.lines_since_pause = 22;
  screen.cell_attr = 0x1E;
  pid_t typist = fork();
  ASSERT_GE(typist, 0);
  if (typist == 0) {
    usleep(200 * 1000);  // the parent has reached the pause by now; it can't say so while it waits
    kill(getppid(), SIGUSR1);
    wait_for([&] { return access(tree.path("screen.txt").c_str(), F_OK) == 0; });
    std::ifstream dump(tree.path("screen.txt"));
    std::string line, row24, attrs24;
    for (int n = 0; std::getline(dump, line); ++n) {
      if (n == 24) row24 = line;
      if (n == 50) attrs24 = line;
    }
    char key = 'y';
    bool shown = row24.rfind("-- More -- ", 0) == 0 && attrs24.rfind("1E1E1E1E1E1E1E1E1E1E", 0) == 0;
    _exit(write(master, &key, 1) == 1 && shown ? 0 : 1);
  }
  scroll_lines(1);
  int status = -1;
  ASSERT_EQ(waitpid(typist, &status, 0), typist);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the dump taken during the pause shows the prompt";
  EXPECT_FALSE(key_still_waiting());
  EXPECT_EQ(text(24, 0, 10), std::string(10, ' '));
  EXPECT_EQ(cell(24, 0), 0x1E20) << "the erasure writes spaces in the current attribute";
  settings.screen_dump.clear();
}

TEST_F(Model, DumpShowsGlyphsAttributesAndTheHardwareCursor) {
  TempTree tree;
  settings.screen_dump = tree.path("dump.txt");
  at(3, 0);
  feed(std::string("\x01\xdb\x00\x7f", 4));
  feed("\x1b[1;33;44mY");
  feed("\x16\x04");
  screen_dump_write();
  settings.screen_dump.clear();
  std::ifstream in(tree.path("dump.txt"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(lines[3].substr(0, 12), "\u263A\u2588 \u2302Y ");
  EXPECT_EQ(lines[0], std::string(80, ' ')) << "cells of character 0 show as blanks";
  EXPECT_EQ(lines[25], "--");
  EXPECT_EQ(lines[26 + 3].substr(0, 14), "070707071E0000");
  EXPECT_EQ(lines[26 + 3].size(), 160u);
  EXPECT_EQ(lines[51], "cursor 3 5") << "the hardware cursor, which the down move leaves behind";
}

struct ToneCheck {
  unsigned writes_42, writes_43, writes_61, tones;
  ToneCheck()
      : writes_42(speaker_port_writes(0x42)), writes_43(speaker_port_writes(0x43)),
        writes_61(speaker_port_writes(0x61)), tones(speaker_tones()) {}
};

using Alarm = ScreenTest;

TEST_F(Alarm, NineFallingStepsAndTheSpeakerOffAfter) {
  port_out(0x61, 0xA7);
  ToneCheck before;
  sound_alarm();
  EXPECT_EQ(port_in(0x61), 0xA4) << "bits 0 and 1 clear, bits 2 to 7 as they were";
  EXPECT_EQ(speaker_port_writes(0x43) - before.writes_43, 9u);
  EXPECT_EQ(speaker_port_writes(0x42) - before.writes_42, 18u);
  EXPECT_EQ(speaker_port_writes(0x61) - before.writes_61, 2u);
  uint16_t divisors[16];
  ASSERT_EQ(speaker_tone_divisors(divisors, 16), 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(divisors[i], 402 + 2 * i);
}

TEST_F(Alarm, SpeakerAlreadyOnStillGivesOneToneAndEndsOff) {
  port_out(0x61, 0x33);
  ToneCheck before;
  sound_alarm();
  EXPECT_EQ(port_in(0x61), 0x30);
  EXPECT_EQ(speaker_tones() - before.tones, 1u);
  uint16_t divisors[16];
  EXPECT_EQ(speaker_tone_divisors(divisors, 16), 9);
}

TEST_F(Alarm, EachBellInGroundSoundsOnce) {
  port_out(0x61, 0x30);
  ToneCheck before;
  at(5, 0);
  feed("\a\a\a\a\a\a");
  EXPECT_EQ(speaker_tones() - before.tones, 6u);
  EXPECT_EQ(speaker_port_writes(0x43) - before.writes_43, 54u);
  EXPECT_EQ(cursor(), std::make_pair(5, 0)) << "a bell draws nothing";
  feed("\x1b\a\x19\a\x02\x16\x01\a");
  EXPECT_EQ(speaker_tones() - before.tones, 6u) << "after a lone ESC or as an argument it is no bell";
  EXPECT_EQ(text(5, 0, 4), "\x1b\a\a\a");
  EXPECT_EQ(screen.cell_attr, 0x07);
}

}  // namespace
