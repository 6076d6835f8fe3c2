// The interpreter against an independent terminal emulator (libvterm). Both are fed the same
// byte stream; a small translator re-expresses, for the emulator, the places where this screen
// is deliberately not a VT100: the wrap right after column 80, the window of rows 1-24 under a
// status row that never scrolls, clears that blank only that window and home the cursor, the
// parameter rules (three digits read as 0, "7" as black on grey), the code sequences, and
// control bytes drawn as PC glyphs. Then every cell's character and colours are compared.
#include <vterm.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "screen_fixture.h"

namespace {

class Reference {
 public:
  Reference() : vt_(vterm_new(25, 80)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    state_ = vterm_obtain_state(vt_);
  }
  ~Reference() { vterm_free(vt_); }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;

  void write(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  VTermPos cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(state_, &pos);
    return pos;
  }
  VTermScreenCell cell(int row, int col) const {
    VTermScreenCell c;
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    return c;
  }
  int pen_background() const {
    VTermValue value;
    vterm_state_get_penattr(state_, VTERM_ATTR_BACKGROUND, &value);
    return colour_index(value.color, false);
  }
  // As a PC colour number (0-7); the emulator's defaults stand for light grey on black.
  static int colour_index(const VTermColor& c, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return foreground ? 7 : 0;
    int ansi = VTERM_COLOR_IS_INDEXED(&c) ? c.indexed.idx & 7 : -1;
    return ansi < 0 ? -1 : ((ansi & 2) | (ansi & 1) << 2 | (ansi & 4) >> 2);
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  VTermState* state_;
};

std::string utf8(uint32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | c >> 6);
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | c >> 12);
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

int ansi_colour(int pc) { return (pc & 2) | (pc & 1) << 2 | (pc & 4) >> 2; }

// Follows the byte stream as this screen's interpreter reads it and writes the equivalent
// VT100 text to the reference. It decides by the reference's own cursor, never by ours.
class Translator {
 public:
  explicit Translator(Reference& ref) : ref_(ref) {}

  void put(uint8_t b) {
    if (collecting_ > 0) {
      args_.push_back(b);
      if (--collecting_ == 0) code_done();
      return;
    }
    if (b == 0x19) return start_code(Code::Repeat, 2);
    if (b == 0x16) return start_code(Code::Command, 1);
    if (esc_pending_) {
      if (b == '[') {
        in_csi_ = true;
        params_.clear();
        digits_.clear();
      } else {
        glyph(0x1B);
        glyph(b);
      }
    } else if (in_csi_) {
      csi(b);
    } else {
      ground(b);
    }
    esc_pending_ = b == 0x1B;
  }

 private:
  enum class Code { Repeat, Command, Attr, Locate, Skip };

  void start_code(Code code, int count) {
    code_ = code;
    collecting_ = count;
    args_.clear();
    in_csi_ = false;
  }

  void code_done() {
    switch (code_) {
      case Code::Repeat:
        for (int i = 0; i < args_[1]; ++i) glyph(args_[0]);
        break;
      case Code::Attr:
        attribute(args_[0]);
        break;
      case Code::Locate:
        ref_.write("\x1b[" + std::to_string(args_[0] == 0 ? 1 : args_[0]) + ";" +
                   std::to_string(args_[1] == 0 ? 1 : args_[1]) + "H");
        break;
      case Code::Skip:
        break;
      case Code::Command:
        command(args_[0]);
        break;
    }
  }

  void command(uint8_t c) {
    switch (c) {
      case 1: return start_code(Code::Attr, 1);
      case 2: return ref_.write("\x1b[5m");
      case 3: return ref_.write("\x1b[A");
      case 4: return ref_.write("\x1b[B");
      case 5: return ref_.write("\x1b[D");
      case 6: return ref_.write("\x1b[C");
      case 7: return ref_.write("\x1b[K");
      case 8: return start_code(Code::Locate, 2);
      case 13: return ref_.write("\x1b[P");
      case 25: return start_code(Code::Skip, 3);
    }
  }

  void attribute(uint8_t a) {
    std::string sgr = "\x1b[0;3" + std::to_string(ansi_colour(a & 7)) + ";4" + std::to_string(ansi_colour((a >> 4) & 7));
    if (a & 0x08) sgr += ";1";
    if (a & 0x80) sgr += ";5";
    ref_.write(sgr + "m");
  }

  int value() const { return digits_.size() == 1 ? digits_[0] - '0' : digits_.size() == 2 ? std::stoi(digits_) : 0; }

  void csi(uint8_t b) {
    in_csi_ = false;
    if (b >= '0' && b <= '9') {
      digits_ += static_cast<char>(b);
      if (digits_.size() > 3) digits_.resize(3);
      in_csi_ = true;
    } else if (b == ';') {
      params_.push_back(value());
      digits_.clear();
      in_csi_ = true;
    } else if (b == 'm') {
      if (!digits_.empty()) params_.push_back(value());
      for (int p : params_) sgr(p);
    } else if (b == 'H' || b == 'f') {
      int row = params_.size() == 1 ? params_[0] : value();
      int col = params_.size() == 1 ? value() : 1;
      ref_.write("\x1b[" + std::to_string(row == 0 ? 1 : row) + ";" + std::to_string(col == 0 ? 1 : col) + "H");
    } else if (b >= 'A' && b <= 'D') {
      ref_.write("\x1b[" + std::to_string(value() == 0 ? 1 : value()) + static_cast<char>(b));
    } else if (b == 's') {
      saved_ = ref_.cursor();
    } else if (b == 'u') {
      ref_.write("\x1b[" + std::to_string(saved_.row + 1) + ";" + std::to_string(saved_.col + 1) + "H");
    } else if (b == 'J') {
      clear_window();
    } else if (b == 'K') {
      ref_.write("\x1b[K");
    }
  }

  void sgr(int p) {
    if (p == 0 || p == 1 || p == 5 || (p >= 30 && p <= 37) || (p >= 40 && p <= 47))
      ref_.write("\x1b[" + std::to_string(p) + "m");
    else if (p == 7)
      ref_.write("\x1b[30;47m");
    else if (p == 8)
      ref_.write("\x1b[3" + std::to_string(ansi_colour(ref_.pen_background())) + "m");
  }

  void ground(uint8_t b) {
    switch (b) {
      case 0x07:
        return;
      case 0x08:
        return ref_.write("\b");
      case 0x09:
        if (ref_.cursor().col < 72) ref_.write("\t");
        return;
      case 0x0A:
        return line_feed();
      case 0x0C:
        return clear_window();
      case 0x0D:
        return ref_.write("\r");
      case 0x1B:
        return;
    }
    glyph(b);
  }

  void glyph(uint8_t b) {
    bool last_column = ref_.cursor().col == 79;
    ref_.write(b == 0 ? std::string(" ") : utf8(cp437_codepoints[b]));
    if (last_column) {
      ref_.write("\r");
      line_feed();
    }
  }

  // Only the window scrolls, and a scroll returns to column 0.
  void line_feed() {
    if (ref_.cursor().row < 24) return ref_.write("\n");
    ref_.write("\x1b" "7\x1b[2;25r\x1b" "8\n\x1b" "7\x1b[r\x1b" "8\r");
  }

  void clear_window() { ref_.write("\x1b[2;1H\x1b[J\x1b[H"); }

  Reference& ref_;
  bool esc_pending_ = false;
  bool in_csi_ = false;
  std::vector<int> params_;
  std::string digits_;
  Code code_ = Code::Skip;
  int collecting_ = 0;
  std::vector<uint8_t> args_;
  VTermPos saved_{0, 0};
};

class Differential : public ScreenTest {
 protected:
  std::unique_ptr<Reference> ref;
  std::unique_ptr<Translator> translator;

  void SetUp() override { start_both(); }

  // Both screens from the program's own opening: the default colours and a clear.
  void start_both() {
    ScreenTest::SetUp();
    translator.reset();
    ref = std::make_unique<Reference>();
    translator = std::make_unique<Translator>(*ref);
    send("\x1b[0;37;40m\x1b[2J");
  }

  void send(const std::string& bytes) {
    for (unsigned char b : bytes) {
      ansi_put(b);
      translator->put(b);
    }
  }

  // The first cell where the two screens differ, or an empty text.
  std::string first_difference() const {
    for (int row = 0; row < 25; ++row) {
      for (int col = 0; col < 80; ++col) {
        VTermScreenCell theirs = ref->cell(row, col);
        uint8_t c = ch(row, col), a = attr(row, col);
        bool our_blank = c == 0 || c == ' ';
        bool their_blank = theirs.chars[0] == 0 || theirs.chars[0] == ' ';
        int their_bg = Reference::colour_index(theirs.bg, false);
        int their_fg = Reference::colour_index(theirs.fg, true);
        bool same = our_blank == their_blank && ((a >> 4) & 7) == their_bg;
        if (same && !our_blank)
          same = cp437_codepoints[c] == theirs.chars[0] && (a & 7) == their_fg &&
                 bool(a & 0x08) == bool(theirs.attrs.bold) && bool(a & 0x80) == bool(theirs.attrs.blink);
        if (same) continue;
        std::ostringstream where;
        where << "row " << row << " col " << col << ": ours char " << int(c) << " attr " << std::hex << int(a)
              << ", theirs U+" << theirs.chars[0] << std::dec << " fg " << their_fg << " bg " << their_bg
              << " bold " << theirs.attrs.bold << " blink " << theirs.attrs.blink;
        return where.str();
      }
    }
    VTermPos pos = ref->cursor();
    if (pos.row != screen.cursor_row || pos.col != screen.cursor_col)
      return "cursor: ours " + std::to_string(screen.cursor_row) + "," + std::to_string(screen.cursor_col) +
             " theirs " + std::to_string(pos.row) + "," + std::to_string(pos.col);
    return "";
  }
};

// One piece of the subset that both emulators implement, picked at random.
std::string random_token(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  static const int sgr_params[] = {0, 1, 5, 7, 8, 30, 31, 32, 33, 34, 35, 36, 37, 40, 41, 42, 43, 44, 45, 46, 47, 100};
  switch (pick(16)) {
    case 0:
    case 1:
    case 2: {
      std::string run;
      for (int n = 1 + pick(90); n > 0; --n) run += static_cast<char>(0x20 + pick(95));
      return run;
    }
    case 3:
      return pick(2) ? "\r\n" : "\n";
    case 4: {
      static const char controls[] = {'\r', '\b', '\t', '\a'};
      return std::string(1, controls[pick(4)]);
    }
    case 5:
    case 6: {
      std::string s = "\x1b[";
      for (int n = pick(4); n > 0; --n) s += std::to_string(sgr_params[pick(22)]) + ";";
      if (pick(5)) s += std::to_string(sgr_params[pick(22)]);
      return s + "m";
    }
    case 7: {
      std::string s = "\x1b[";
      int shape = pick(4);
      if (shape >= 1) s += std::to_string(pick(30));
      if (shape >= 2) s += ";" + std::to_string(pick(90));
      return s + (pick(2) ? "H" : "f");
    }
    case 8: {
      int count = pick(10) == 0 ? 100 + pick(900) : pick(40);
      return "\x1b[" + (pick(6) ? std::to_string(count) : std::string()) + "ABCD"[pick(4)];
    }
    case 9:
      return pick(2) ? "\x1b[s" : "\x1b[u";
    case 10:
      return pick(3) ? "\x1b[K" : pick(2) ? "\x1b[2J" : "\x0c";
    case 11:
      return std::string("\x19") + static_cast<char>(0x21 + pick(200)) + static_cast<char>(pick(120));
    case 12: {
      static const char moves[] = {2, 3, 4, 5, 6, 7, 9};
      if (pick(3) == 0) return std::string("\x16\x01") + static_cast<char>(pick(256));
      if (pick(3) == 0)
        return std::string("\x16\x08") + static_cast<char>(pick(30)) + static_cast<char>(pick(90));
      return std::string("\x16") + moves[pick(7)];
    }
    case 13:
      return std::string("\x1b") + static_cast<char>('a' + pick(26));
    case 14: {
      static const uint8_t glyphs[] = {0x01, 0x02, 0x03, 0x0E, 0x0F, 0x10, 0x1C, 0x1F, 0x7F};
      return std::string(1, static_cast<char>(pick(2) ? 0x80 + pick(128) : glyphs[pick(9)]));
    }
    default:
      return "\x1b[?" + std::to_string(pick(30)) + "h";
  }
}

TEST_F(Differential, GeneratedStreamsMatchCellByCell) {
  for (unsigned seed = 1; seed <= 200; ++seed) {
    start_both();
    std::mt19937 rng(seed);
    for (int token = 1; token <= 150; ++token) {
      std::string piece = random_token(rng);
      send(piece);
      std::string difference = first_difference();
      if (!difference.empty())
        FAIL() << "seed " << seed << " token " << token << " " << ::testing::PrintToString(piece) << ": " << difference;
    }
  }
}

std::string art_file(const std::string& name) {
  std::ifstream in("/usr/share/doc/ansilove/examples/" + name, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Shown as text, a file ends at its Ctrl-Z; what follows is the file's own record.
  return bytes.substr(0, bytes.find('\x1a'));
}

class ArtFiles : public Differential, public ::testing::WithParamInterface<const char*> {};

TEST_P(ArtFiles, MatchCellByCell) {
  std::string art = art_file(GetParam());
  ASSERT_FALSE(art.empty()) << "ansilove's examples are not installed";
  size_t line_start = 0;
  // Compared line by line, so a difference is found before it scrolls away.
  for (size_t i = 0; i < art.size(); ++i) {
    send(art.substr(i, 1));
    if (art[i] != '\n') continue;
    std::string difference = first_difference();
    ASSERT_EQ(difference, "") << "after the line at byte " << line_start;
    line_start = i + 1;
  }
  EXPECT_EQ(first_difference(), "");
}

INSTANTIATE_TEST_SUITE_P(Ansilove, ArtFiles,
                         ::testing::Values("burps/bs-alove.ans", "burps/bs-ansilove.ans", "cleaner/cl!-al02.ans",
                                           "cleaner/cl!-al05.ans", "nail/n-silove.ans"),
                         [](const auto& row) {
                           std::string name = row.param;
                           std::string id;
                           for (char c : name)
                             if (std::isalnum(static_cast<unsigned char>(c))) id += c;
                           return id;
                         });

}  // namespace
