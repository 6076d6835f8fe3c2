// The sysop's console as a terminal sees it: the renderer writes to a real pseudo-terminal and
// an independent emulator (libvterm) reads the other end; what it shows must be the PC screen.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/posix/terminal.h"
#include "screen/status_line.h"
#include "screen_fixture.h"

namespace {

// Compares the PC screen held in memory with what an emulator makes of the bytes the console
// writes. A reader thread collects those bytes from the pseudo-terminal's master side into a
// buffer shared under a mutex. Tests feed text to the screen, start or refresh the console, then
// call settle, which waits for silence and passes the new bytes to the emulator. Only after that
// do the cell and cursor comparisons mean anything.
class Console : public ScreenTest {
 protected:
  int master = -1;
  std::thread reader;
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::string received;
  // How much of received the emulator has already had; feeding a byte twice would repeat its
  // scrolling and cursor moves.
  size_t fed = 0;
  VTerm* vt = nullptr;
  int term_rows = 25, term_cols = 80;

  void SetUp() override {
    ScreenTest::SetUp();
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // The emulator does not exist yet, so this sets only the kernel's window size, ready for the
    // console to find when it starts.
    resize(25, 80);
    reader = std::thread([this] {
      char buffer[4096];
      while (!stop) {
        pollfd p{master, POLLIN, 0};
        // The short timeout lets the thread notice stop even when the console writes nothing.
        if (poll(&p, 1, 20) <= 0) continue;
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        std::lock_guard<std::mutex> hold(lock);
        received.append(buffer, static_cast<size_t>(n));
      }
    });
    settings.console = ConsoleKind::Tty;
    settings.console_path = ptsname(master);
    // Exactly the 23 visible characters, without the terminating zero.
    std::memcpy(call.status_text, " ZOLT v0.0 - SYSOP VIEW", 23);
  }

  void TearDown() override {
    stop = true;
    // The thread uses master, so it must have ended before the descriptor is closed.
    reader.join();
    if (vt) vterm_free(vt);
    close(master);
  }

  void resize(int rows, int cols) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    ioctl(master, TIOCSWINSZ, &size);
    term_rows = rows;
    term_cols = cols;
    if (vt) vterm_set_size(vt, rows, cols);
  }

  // Everything the console wrote until it has been quiet for a moment, fed to the emulator.
  void settle() {
    if (!vt) {
      vt = vterm_new(term_rows, term_cols);
      vterm_set_utf8(vt, 1);
      vterm_screen_reset(vterm_obtain_screen(vt), 1);
    }
    // No real size equals this value, so the loop takes at least two samples and ends only when 60
    // ms have added nothing. The lock is taken after the sleep and released before the next one,
    // so the reader can append meanwhile.
    size_t seen = static_cast<size_t>(-1);
    for (;;) {
      usleep(60 * 1000);
      std::lock_guard<std::mutex> hold(lock);
      if (received.size() == seen) break;
      seen = received.size();
    }
    std::lock_guard<std::mutex> hold(lock);
    vterm_input_write(vt, received.data() + fed, received.size() - fed);
    fed = received.size();
  }

  size_t bytes_so_far() {
    std::lock_guard<std::mutex> hold(lock);
    return received.size();
  }

  // Turns a terminal palette index into a PC colour by swapping the red and blue bits: index 12 is
  // bright, its low bits 4 become 1, PC blue. An RGB colour, or a bright one where none is
  // allowed, gives -1, which matches no PC colour.
  static int pc_colour(const VTermColor& c, bool bright_allowed, bool* bright) {
    if (!VTERM_COLOR_IS_INDEXED(&c)) return -1;
    int index = c.indexed.idx;
    if (bright) *bright = index >= 8;
    if (!bright_allowed && index >= 8) return -1;
    int ansi = index & 7;
    return (ansi & 2) | (ansi & 1) << 2 | (ansi & 4) >> 2;
  }

  // The terminal's cell at (term_row, term_col) against the PC cell at (row, col).
  std::string compare_cell(int term_row, int term_col, int row, int col) {
    VTermScreenCell theirs;
    vterm_screen_get_cell(vterm_obtain_screen(vt), VTermPos{term_row, term_col}, &theirs);
    uint16_t ours = cell(row, col);
    // The low byte is the character and the high byte its attribute: bits 0-2 foreground, 3
    // bright, 4-6 background, 7 blink. Attribute 0x1E is thus bright 6 on background 1.
    uint8_t c = ours & 0xFF, a = ours >> 8;
    uint32_t expected = c == 0 ? ' ' : cp437_codepoints[c];
    bool bright = false;
    int fg = pc_colour(theirs.fg, true, &bright);
    int bg = pc_colour(theirs.bg, false, nullptr);
    uint32_t got = theirs.chars[0] == 0 ? ' ' : theirs.chars[0];
    // A blank shows only its background.
    if (got == ' ' && expected == ' ' && bg == ((a >> 4) & 7)) return "";
    if (got == expected && fg == (a & 7) && bright == bool(a & 8) && bg == ((a >> 4) & 7) &&
        bool(theirs.attrs.blink) == bool(a & 0x80))
      return "";
    return "terminal " + std::to_string(term_row) + "," + std::to_string(term_col) + " shows U+" +
           std::to_string(got) + " fg " + std::to_string(fg) + (bright ? "+" : "") + " bg " + std::to_string(bg) +
           " for PC cell " + std::to_string(row) + "," + std::to_string(col) + " char " + std::to_string(c) +
           " attr " + std::to_string(a);
  }

  // Row 0 on top, then window rows from first_row, as many as fit.
  std::string compare_view(int first_row, int first_col = 0) {
    int rows = term_rows < 25 ? term_rows : 25, cols = term_cols < 80 ? term_cols : 80;
    for (int term_row = 0; term_row < rows; ++term_row)
      for (int term_col = 0; term_col < cols; ++term_col) {
        // Row 0 stays on top however the window is shifted. With first_row 14, terminal row 11
        // stands for PC row 14 + 11 - 1 = 24.
        int row = term_row == 0 ? 0 : first_row + term_row - 1;
        std::string difference = compare_cell(term_row, term_col, row, first_col + term_col);
        if (!difference.empty()) return difference;
      }
    return "";
  }

  VTermPos terminal_cursor() {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
    return pos;
  }
};

TEST_F(Console, ShowsTheScreenInGlyphsAndColours) {
  feed("\x1b[0;37;40m\x1b[2J\x0c");
  draw_status_line();
  at(3, 0);
  feed("\x1b[1;33;44mBright yellow on blue\x1b[0m plain \x1b[5;31mblink\x1b[0;7m reverse\r\n");
  std::string glyphs;
  // Leaves out the bytes that the screen takes as controls, since they would move the cursor or
  // start a sequence instead of showing a glyph.
  for (int b = 1; b < 256; ++b)
    if (b != 0x07 && b != 0x08 && b != 0x09 && b != 0x0A && b != 0x0C && b != 0x0D && b != 0x16 && b != 0x19 &&
        b != 0x1B)
      glyphs += static_cast<char>(b);
  feed(glyphs);
  // Attribute 0x9F adds blinking bright white on blue, a mix the escape sequences above do not
  // produce.
  feed(std::string("\x16\x01\x9F\x19\xDB\x05", 6));
  console_start(true);
  settle();
  EXPECT_EQ(compare_view(1), "");
  EXPECT_EQ(terminal_cursor().row, screen.cursor_row);
  EXPECT_EQ(terminal_cursor().col, screen.cursor_col);
  size_t quiet = bytes_so_far();
  console_refresh(true);
  console_refresh(true);
  settle();
  EXPECT_EQ(bytes_so_far(), quiet) << "a refresh with nothing changed writes nothing";
}

TEST_F(Console, MonochromeModeShowsTheAdaptersAttributes) {
  settings.video_mode = 7;
  at(2, 0);
  // Puts one letter per attribute side by side on row 2, so a letter's column is its place in this
  // list.
  for (auto [a, c] : {std::pair<char, char>{0x07, 'N'}, {0x0F, 'B'}, {0x01, 'U'}, {0x70, 'R'}, {0x00, 'H'}, {0x1E, 'G'}})
    feed(std::string("\x16\x01") + a + c);
  console_start(true);
  settle();
  // These are the terminal's own palette numbers, not passed through pc_colour. Attribute 0x01
  // becomes an underline instead of blue, and 0x1E loses its blue background but stays bright.
  struct Expect {
    int col;
    uint32_t ch;
    int fg, bg;
    bool underline;
  } expected[] = {{0, 'N', 7, 0, false}, {1, 'B', 15, 0, false}, {2, 'U', 7, 0, true},
                  {3, 'R', 0, 7, false}, {4, 'H', 0, 0, false},  {5, 'G', 15, 0, false}};
  for (const Expect& e : expected) {
    VTermScreenCell c;
    vterm_screen_get_cell(vterm_obtain_screen(vt), VTermPos{2, e.col}, &c);
    EXPECT_EQ(c.chars[0], e.ch);
    ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&c.fg) && VTERM_COLOR_IS_INDEXED(&c.bg)) << e.col;
    EXPECT_EQ(c.fg.indexed.idx, e.fg) << char(e.ch);
    EXPECT_EQ(c.bg.indexed.idx, e.bg) << char(e.ch);
    EXPECT_EQ(c.attrs.underline != 0, e.underline) << char(e.ch);
  }
  settings.video_mode = 3;
}

TEST_F(Console, FollowsChangesAndScrollingCheaply) {
  screen.status_live = 1;
  console_start(true);
  settle();
  size_t before = bytes_so_far();
  at(24, 0);
  for (int line = 0; line < 200; ++line) {
    feed("\x1b[3" + std::to_string(line % 8) + "mline " + std::to_string(line) + " of the listing\x1b[0m\r\n");
    // Up to seven lines scroll by between refreshes, so the console has to cope with jumps of
    // several rows.
    if (line % 7 == 0) console_refresh(true);
  }
  console_refresh(true);
  settle();
  EXPECT_EQ(compare_view(1), "");
  // 200 lines of about 26 characters with a colour each: less than a full row per line, where
  // repainting the window at each of the 30 refreshes would send some 60000 bytes.
  EXPECT_LT(bytes_so_far() - before, 200u * 80u);
  EXPECT_EQ(terminal_cursor().row, 24);
}

TEST_F(Console, SmallerTerminalShowsStatusAndTheCursorsRows) {
  console_start(true);
  settle();
  resize(12, 40);
  // The new size must be set before the signal, which is raised by hand so that the test does not
  // depend on the kernel sending it.
  raise(SIGWINCH);
  draw_status_line();
  at(1, 0);
  // The last line has no line break, which would scroll the window and spoil the row numbers.
  for (int line = 1; line <= 24; ++line) feed("row " + std::to_string(line) + (line < 24 ? "\r\n" : ""));
  console_refresh(true);
  settle();
  // The cursor is on row 24, so the last eleven window rows show under the status line.
  EXPECT_EQ(compare_view(14, 0), "");
  EXPECT_EQ(terminal_cursor().row, 11);
  // Nine characters from column 70 leave the cursor at column 79, so a terminal 40 wide has to
  // show columns 40 to 79.
  at(2, 70);
  feed("far right");
  console_refresh(true);
  settle();
  EXPECT_EQ(compare_view(1, 40), "") << "the view follows the cursor to the right";
}

TEST_F(Console, ShutdownHandsTheTerminalBack) {
  console_start(true);
  settle();
  termios raw;
  ASSERT_EQ(tcgetattr(terminal_fd(), &raw), 0);
  EXPECT_FALSE(raw.c_lflag & ECHO);
  at(5, 0);
  feed("\x1b[1;31mred");
  // No refresh comes between the red text and this call, so shutdown itself has to paint it.
  console_shutdown();
  terminal_restore();
  settle();
  // Leaving puts the shell on a fresh line below the picture, which moves it up by one.
  EXPECT_EQ(compare_cell(4, 0, 5, 0), "") << "the last picture is painted before leaving";
  EXPECT_EQ(terminal_cursor().row, 24);
  EXPECT_EQ(terminal_cursor().col, 0);
  std::string tail;
  {
    // The inner block releases the mutex before settle and bytes_so_far take it again; std::mutex
    // is not recursive, so holding it longer would hang the test.
    std::lock_guard<std::mutex> hold(lock);
    tail = received.substr(received.size() - 20);
  }
  // Colours are reset and the cursor is made visible again, or the shell would inherit both.
  EXPECT_NE(tail.find("\x1b[0m\x1b[?25h"), std::string::npos) << ::testing::PrintToString(tail);
  termios after;
  ASSERT_EQ(tcgetattr(terminal_fd(), &after), 0);
  EXPECT_TRUE(after.c_lflag & ECHO);
  size_t quiet = bytes_so_far();
  feed("more");
  console_refresh(true);
  console_bell();
  settle();
  EXPECT_EQ(bytes_so_far(), quiet) << "nothing is drawn after shutdown";
}

TEST_F(Console, BellRingsOncePerTone) {
  console_start(true);
  settle();
  size_t before = bytes_so_far();
  feed("\a\a\a");
  settle();
  std::lock_guard<std::mutex> hold(lock);
  // Equality also shows that the tones ring without a refresh and bring no repainting with them.
  EXPECT_EQ(received.substr(before), "\a\a\a");
}

}  // namespace
