// The interpreter on the in-memory screen: its tables row by row, and the malformed input that
// it has to absorb.
#include <string>
#include <vector>

#include "screen_fixture.h"

namespace {

// Feeds byte strings to the screen interpreter and checks the cells, the current attribute and the
// cursor they leave behind. Tests usually set a start position or attribute through the ScreenTest
// fixture, call feed(), and read the result back with cell(), text(), cursor() or
// hardware_cursor(). Outcomes that fit one line are table rows run by a parameterised suite; those
// needing several steps are tests of their own. Rows and columns count from zero, row 0 being the
// status row, and state carries over from one feed() to the next within a test.
struct AttrCase {
  const char* name;
  uint8_t before;
  std::string input;
  uint8_t after;
};

class AttributeSequences : public ScreenTest, public ::testing::WithParamInterface<AttrCase> {};

TEST_P(AttributeSequences, SetTheCurrentAttribute) {
  const AttrCase& c = GetParam();
  screen.cell_attr = c.before;
  feed(c.input);
  EXPECT_EQ(screen.cell_attr, c.after) << std::hex << int(screen.cell_attr);
  EXPECT_EQ(ansi.state, Ground);
  // text() shows an untouched cell as a space although ch() reads 0 there, so four spaces mean
  // that nothing was drawn.
  EXPECT_EQ(text(0, 0, 4), "    ") << "a sequence must draw nothing";
}

// Blink is bit 7, background bits 4 to 6, bright bit 3 and foreground bits 0 to 2. ANSI has red as
// 1 and blue as 4, the PC the other way round, so 31;44 gives 0x14. Reverse sets black on grey
// whatever the colours were but keeps both flag bits: 0x81 becomes 0xF0. Conceal copies the
// background into the foreground, so 0x1E becomes 0x19. Three digits read as 0, which is why 100
// and even 031 reset.
INSTANTIATE_TEST_SUITE_P(
    Sgr, AttributeSequences,
    ::testing::Values(AttrCase{"EmptyLeavesIt", 0x1E, "\x1b[m", 0x1E}, AttrCase{"ZeroResets", 0x1E, "\x1b[0m", 0x07},
                      AttrCase{"EmptyLastDropped", 0x07, "\x1b[1;m", 0x0F},
                      AttrCase{"EmptyFirstIsZero", 0x1E, "\x1b[;1m", 0x0F},
                      AttrCase{"Greeting", 0x9C, "\x1b[0;37;40m", 0x07},
                      AttrCase{"BrightYellowOnBlue", 0x07, "\x1b[1;33;44m", 0x1E},
                      AttrCase{"ReverseKeepsBright", 0x1E, "\x1b[7m", 0x78},
                      AttrCase{"ReverseKeepsBlink", 0x81, "\x1b[7m", 0xF0},
                      AttrCase{"ConcealKeepsBright", 0x1E, "\x1b[8m", 0x19},
                      AttrCase{"Blink", 0x07, "\x1b[5m", 0x87},
                      AttrCase{"ColoursSwapRedAndBlue", 0x00, "\x1b[31;44m", 0x14},
                      AttrCase{"CyanOnMagenta", 0x00, "\x1b[36;45m", 0x53},
                      AttrCase{"OnlyZeroTurnsBrightOff", 0x8F, "\x1b[22;25;39;49m", 0x8F},
                      AttrCase{"ThreeDigitsReset", 0x1E, "\x1b[100m", 0x07},
                      AttrCase{"LeadingZero", 0x07, "\x1b[031m", 0x07},
                      AttrCase{"TwoDigitLeadingZero", 0x07, "\x1b[01m", 0x0F},
                      AttrCase{"InOrder", 0x07, "\x1b[1;0;32m", 0x02}),
    [](const auto& row) { return std::string(row.param.name); });

// Start and target count from zero while the numbers inside the sequences count from one: 5;10H
// ends at row 4, column 9.
struct MoveCase {
  const char* name;
  int row, col;
  std::string input;
  int to_row, to_col;
};

class CursorSequences : public ScreenTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(CursorSequences, MoveAndShowTheCursor) {
  const MoveCase& c = GetParam();
  at(c.row, c.col);
  feed(c.input);
  EXPECT_EQ(cursor(), std::make_pair(c.to_row, c.to_col));
  EXPECT_EQ(hardware_cursor(), std::make_pair(c.to_row, c.to_col));
  EXPECT_EQ(ansi.state, Ground);
}

// With exactly one value closed by a semicolon, H takes row and column; otherwise the last value
// is the row and the column is the first, so 3;4;5H lands on row 4, column 0. The relative moves
// use only the last value, and 0 counts as 1. Tab stops are eight apart, but from column 72 on a
// tab does nothing. A line feed keeps its column except on the bottom row, where it returns to
// column 0.
INSTANTIATE_TEST_SUITE_P(
    Csi, CursorSequences,
    ::testing::Values(MoveCase{"RowOnly", 10, 10, "\x1b[5H", 4, 0}, MoveCase{"RowAndColumn", 10, 10, "\x1b[5;10H", 4, 9},
                      MoveCase{"HomeIsStatusRow", 10, 10, "\x1b[H", 0, 0},
                      MoveCase{"ClampedPosition", 0, 0, "\x1b[30;60H", 24, 59},
                      MoveCase{"FVariant", 0, 0, "\x1b[3;4f", 2, 3},
                      MoveCase{"TwoCompletedMeansRowOnly", 0, 0, "\x1b[3;4;5H", 4, 0},
                      MoveCase{"ZeroColumnIsFirst", 5, 5, "\x1b[3;0H", 2, 0},
                      MoveCase{"UpCountsOnlyLast", 10, 10, "\x1b[5;2A", 8, 10},
                      MoveCase{"UpZeroIsOne", 10, 10, "\x1b[0A", 9, 10},
                      MoveCase{"UpStopsAtTop", 3, 10, "\x1b[99A", 0, 10},
                      MoveCase{"DownStopsAtBottom", 20, 10, "\x1b[9B", 24, 10},
                      MoveCase{"ThreeDigitsMoveOne", 10, 10, "\x1b[100C", 10, 11},
                      MoveCase{"LeadingZeroCounts", 10, 10, "\x1b[05C", 10, 15},
                      MoveCase{"RightStopsAtEdge", 10, 50, "\x1b[99C", 10, 79},
                      MoveCase{"LeftStopsAtEdge", 10, 5, "\x1b[99D", 10, 0},
                      MoveCase{"SaveThenRestore", 7, 33, "\x1b[s\x1b[20;1H\x1b[u", 6 + 1, 33},
                      MoveCase{"TabToNextStop", 5, 0, "\t", 5, 8}, MoveCase{"TabFrom71", 5, 71, "\t", 5, 72},
                      MoveCase{"TabAt75Stays", 5, 75, "\t", 5, 75}, MoveCase{"TabAt72Stays", 5, 72, "\t", 5, 72},
                      MoveCase{"BackspaceAtZero", 5, 0, "\b", 5, 0}, MoveCase{"Backspace", 5, 9, "\b", 5, 8},
                      MoveCase{"LineFeedKeepsColumn", 10, 30, "\n", 11, 30},
                      MoveCase{"LineFeedAtBottomReturns", 24, 30, "\n", 24, 0},
                      MoveCase{"CarriageReturn", 10, 30, "\r", 10, 0},
                      MoveCase{"EscEscBracketStartsCsi", 10, 10, "\x1b\x1b[3;3H", 2, 2}),
    [](const auto& row) { return std::string(row.param.name); });

using Interpreter = ScreenTest;

TEST_F(Interpreter, SaveCursorLeavesHardwareCursor) {
  at(4, 4);
  // place_cursor() takes the column first, whereas hardware_cursor() gives the row first, hence
  // 1,2 here and 2,1 below. The two cursors are set apart on purpose: a save must record the
  // model's 4,4 and not pull the hardware cursor to it.
  place_cursor(1, 2);
  feed("\x1b[s");
  EXPECT_EQ(hardware_cursor(), std::make_pair(2, 1));
  EXPECT_EQ(screen.saved_row, 4);
  EXPECT_EQ(screen.saved_col, 4);
}

TEST_F(Interpreter, BackspaceDoesNotErase) {
  at(3, 0);
  feed("ab\b");
  EXPECT_EQ(text(3, 0, 2), "ab");
  EXPECT_EQ(cursor(), std::make_pair(3, 1));
}

TEST_F(Interpreter, ClearsBlankWindowAndHomeToStatusRow) {
  // Whatever its parameters, J clears the same window as a form feed, so all four inputs must
  // leave the same screen.
  for (const char* clear : {"\x1b[2J", "\x1b[J", "\x1b[5;7J", "\x0c"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(clear)));
    at(0, 0);
    feed(std::string(80, 'S'));
    at(12, 40);
    feed("text\x1b[1;44m");
    feed(clear);
    EXPECT_EQ(cursor(), std::make_pair(0, 0));
    EXPECT_EQ(text(0), std::string(80, 'S')) << "the status row is not part of the window";
    // 1;44 on top of 0x07 gives 0x1F, and a clear writes spaces in that attribute: 0x1F20 in each
    // window cell.
    for (int row = 1; row < 25; ++row)
      for (int col = 0; col < 80; ++col) ASSERT_EQ(cell(row, col), 0x1F20) << row << "," << col;
    // Back to 0x07, so that the next round has to set 0x1F again rather than inherit it.
    feed("\x1b[0m");
  }
}

TEST_F(Interpreter, EraseToEndOfRowIgnoresParameters) {
  at(6, 0);
  feed(std::string(80, 'x'));
  at(6, 20);
  // 1;41 turns 0x07 into 0x4F. The 1 before K would mean the start of the row on a VT100, but here
  // the erase still runs from the cursor to the edge. Erased cells hold character 0, not the space
  // that a window clear writes.
  feed("\x1b[1;41m\x1b[1K");
  EXPECT_EQ(text(6, 0, 20), std::string(20, 'x'));
  for (int col = 20; col < 80; ++col) ASSERT_EQ(cell(6, col), 0x4F00) << col;
  EXPECT_EQ(cursor(), std::make_pair(6, 20));
}

// Bytes that are drawn rather than obeyed, as the cells they leave from column 0 of row 5.
struct DrawCase {
  const char* name;
  std::string input;
  std::vector<uint8_t> cells;
  int to_col;
};

class DrawnBytes : public ScreenTest, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(DrawnBytes, LeaveCells) {
  const DrawCase& c = GetParam();
  at(5, 0);
  feed(c.input);
  for (size_t i = 0; i < c.cells.size(); ++i) EXPECT_EQ(ch(5, static_cast<int>(i)), c.cells[i]) << "cell " << i;
  // The cell after the last expected one must still hold its initial 0, which catches a byte drawn
  // in excess.
  EXPECT_EQ(ch(5, static_cast<int>(c.cells.size())), 0);
  EXPECT_EQ(cursor(), std::make_pair(5, c.to_col));
}

// An ESC not followed by a bracket is drawn together with the next byte, even if that byte is a
// control. Inside a sequence, a byte that is neither digit nor semicolon ends it and is swallowed,
// so ?7h leaves 7h on the screen. An ESC there ends it too but stays pending. The explicit length
// of 3 keeps the embedded NUL, which would otherwise end the literal.
INSTANTIATE_TEST_SUITE_P(
    Glyphs, DrawnBytes,
    ::testing::Values(DrawCase{"EscThenLetter", "\x1bx", {0x1B, 'x'}, 2},
                      DrawCase{"EscThenCrIsAGlyph", "\x1b\r", {0x1B, 0x0D}, 2},
                      DrawCase{"EscThenBellIsAGlyph", "\x1b\a", {0x1B, 0x07}, 2},
                      DrawCase{"QuestionEndsCsi", "\x1b[?7h", {'7', 'h'}, 2},
                      DrawCase{"SpaceEndsCsi", "\x1b[1 q", {'q'}, 1},
                      DrawCase{"EscInsideCsiIsPending", "\x1b[3\x1bx", {0x1B, 'x'}, 2},
                      DrawCase{"UnknownFinalDropped", "\x1b[2Xy", {'y'}, 1},
                      DrawCase{"ControlGlyphs", std::string("\x01\x06\x0b\x0e\x15\x17\x18\x1a\x1c\x1f\x7f\x80\xff", 13),
                               {0x01, 0x06, 0x0B, 0x0E, 0x15, 0x17, 0x18, 0x1A, 0x1C, 0x1F, 0x7F, 0x80, 0xFF}, 13},
                      DrawCase{"NulIsACharacter", std::string("a\0b", 3), {'a', 0, 'b'}, 3}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Interpreter, CellsTakeTheCurrentAttribute) {
  at(2, 0);
  // 1;31 makes 0x0C, bright red; 0;44 first drops to 0x07 and then makes 0x17. A cell holds the
  // attribute in its high byte and the character in its low byte.
  feed("\x1b[1;31mR\x1b[0;44mB");
  EXPECT_EQ(cell(2, 0), 0x0C00 | 'R');
  EXPECT_EQ(cell(2, 1), 0x1700 | 'B');
}

TEST_F(Interpreter, ManyDigitsStillReadAsThreeOrMore) {
  at(10, 10);
  // 259 digits read as 0 like any run of three or more, and a move of 0 becomes one column: 10 to
  // 11, not to 15 as a lone 5 would give.
  feed("\x1b[" + std::string(258, '0') + "5C");
  EXPECT_EQ(cursor(), std::make_pair(10, 11));
}

TEST_F(Interpreter, ParametersBeyondTheKeptOnesAreDropped) {
  std::string many = "\x1b[";
  // Zeros use up all the room there is, so the 1 and the 34 after them must have no effect and the
  // attribute stays at 0x07.
  for (int i = 0; i < ansi_max_params; ++i) many += "0;";
  feed(many + "1;34m");
  EXPECT_EQ(screen.cell_attr, 0x07);
  // Had the fourth value been lost, the 0 before it would leave 0x07 instead of 0x87.
  feed("\x1b[1;34;0;5m");
  EXPECT_EQ(screen.cell_attr, 0x87) << "four parameters are all kept";
}

TEST_F(Interpreter, RepeatDrawsARow) {
  at(3, 0);
  // 0x19 is followed by the character and then the count, here 0x50, or 80. The last of them fills
  // column 79 and wraps to row 4.
  feed("\x19-\x50");
  EXPECT_EQ(text(3), std::string(80, '-'));
  EXPECT_EQ(cursor(), std::make_pair(4, 0));
  // A count of zero draws nothing and does not move the cursor. The length is given because the
  // count is itself a NUL.
  feed(std::string("\x19Q\x00", 3));
  EXPECT_EQ(ch(4, 0), 0);
  EXPECT_EQ(cursor(), std::make_pair(4, 0));
}

TEST_F(Interpreter, RepeatArgumentsAreNeverObeyed) {
  at(3, 0);
  // The character to repeat is drawn as it is: ESC starts no sequence and a bell stays a glyph.
  // The x that follows shows that the interpreter is back to normal after the count.
  feed("\x19\x1b\x03");
  EXPECT_EQ(text(3, 0, 3), "\x1b\x1b\x1b");
  feed("\x19\a\x02x");
  EXPECT_EQ(text(3, 3, 3), "\a\ax");
}

struct CodeCase {
  const char* name;
  int row, col;
  uint8_t attr;
  std::string input;
  int to_row, to_col;
  uint8_t to_attr;
};

class CodeSequences : public ScreenTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(CodeSequences, MoveOnlyTheModelCursor) {
  const CodeCase& c = GetParam();
  at(c.row, c.col);
  // Column 77 of row 3 is no case's start or target, so a hardware cursor that followed the model
  // would show at once.
  place_cursor(77, 3);
  screen.cell_attr = c.attr;
  feed(c.input);
  EXPECT_EQ(cursor(), std::make_pair(c.to_row, c.to_col));
  EXPECT_EQ(screen.cell_attr, c.to_attr);
  EXPECT_EQ(hardware_cursor(), std::make_pair(3, 77)) << "code sequences leave the hardware cursor";
  EXPECT_EQ(ansi.state, Ground);
  EXPECT_EQ(text(c.to_row), std::string(80, ' '));
}

// 0x16 is followed by a command byte and that command's arguments. Locate counts from one: 5 and
// 10 give row 4, column 9, while row 30 is cut to 24 and column 0 counts as the first. Command 25
// consumes three bytes without acting on them, so the ESC among them must not stay pending.
// Unknown commands take no arguments.
INSTANTIATE_TEST_SUITE_P(
    CtrlV, CodeSequences,
    ::testing::Values(CodeCase{"Attribute", 5, 5, 0x07, "\x16\x01\xCE", 5, 5, 0xCE},
                      CodeCase{"Blink", 5, 5, 0x1E, "\x16\x02", 5, 5, 0x9E},
                      CodeCase{"Up", 5, 5, 0x07, "\x16\x03", 4, 5, 0x07},
                      CodeCase{"UpAtTop", 0, 5, 0x07, "\x16\x03", 0, 5, 0x07},
                      CodeCase{"Down", 5, 5, 0x07, "\x16\x04", 6, 5, 0x07},
                      CodeCase{"DownAtBottom", 24, 5, 0x07, "\x16\x04", 24, 5, 0x07},
                      CodeCase{"Left", 5, 5, 0x07, "\x16\x05", 5, 4, 0x07},
                      CodeCase{"LeftAtEdge", 5, 0, 0x07, "\x16\x05", 5, 0, 0x07},
                      CodeCase{"Right", 5, 5, 0x07, "\x16\x06", 5, 6, 0x07},
                      CodeCase{"RightAtEdge", 5, 79, 0x07, "\x16\x06", 5, 79, 0x07},
                      CodeCase{"LocateFromOne", 0, 0, 0x07, "\x16\x08\x05\x0A", 4, 9, 0x07},
                      CodeCase{"LocateClamped", 0, 0, 0x07, std::string("\x16\x08\x1e\x00", 4), 24, 0, 0x07},
                      CodeCase{"NineDoesNothing", 5, 5, 0x07, "\x16\x09", 5, 5, 0x07},
                      CodeCase{"TwentyFiveSkipsThree", 5, 5, 0x07, "\x16\x19\x01\x08\x1b", 5, 5, 0x07},
                      CodeCase{"UnknownDropped", 5, 5, 0x07, "\x16\xC8", 5, 5, 0x07},
                      CodeCase{"ZeroDropped", 5, 5, 0x07, std::string("\x16\x00", 2), 5, 5, 0x07}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Interpreter, BlinkThenLetterDrawsBlinking) {
  at(1, 0);
  // The literal is split because A is a hex digit and would otherwise be read as part of the
  // escape.
  feed("\x16\x02" "A");
  EXPECT_EQ(cell(1, 0), 0x8700 | 'A');
}

TEST_F(Interpreter, UnknownCommandThenNextByteIsDrawn) {
  at(1, 0);
  feed("\x16\xC8Z");
  EXPECT_EQ(text(1, 0, 2), "Z ");
}

TEST_F(Interpreter, CodeMoveShowsAtNextCursorMovingByte) {
  at(5, 5);
  // Down and right take the model to 6,6 while the hardware cursor stays at 0,0. Only the drawn x
  // brings it along, to the cell after itself.
  feed("\x16\x04\x16\x06");
  EXPECT_EQ(hardware_cursor(), std::make_pair(0, 0));
  feed("x");
  EXPECT_EQ(ch(6, 6), 'x');
  EXPECT_EQ(hardware_cursor(), std::make_pair(6, 7));
}

TEST_F(Interpreter, ClearToEndOfRowCode) {
  at(8, 0);
  // One short of the full 80, so the cursor stays on this row and does not wrap.
  feed(std::string(79, 'x'));
  at(8, 70);
  feed("\x16\x01\x2F\x16\x07");
  EXPECT_EQ(text(8, 60, 10), std::string(10, 'x'));
  for (int col = 70; col < 80; ++col) EXPECT_EQ(cell(8, col), 0x2F00);
  EXPECT_EQ(cursor(), std::make_pair(8, 70));
}

TEST_F(Interpreter, DeleteClosesUpTheRow) {
  at(8, 0);
  feed("abcdefghij");
  at(8, 3);
  // The d under the cursor goes, the rest of the row moves left by one, and column 79 opens with
  // character 0 in the new attribute 0x1F. The neighbouring rows are checked because nothing may
  // be pulled in from the next row.
  feed("\x16\x01\x1F\x16\x0D");
  EXPECT_EQ(text(8, 0, 10), "abcefghij ");
  EXPECT_EQ(cell(8, 79), 0x1F00);
  EXPECT_EQ(cursor(), std::make_pair(8, 3));
  EXPECT_EQ(text(7), std::string(80, ' '));
  EXPECT_EQ(text(9), std::string(80, ' '));
}

// Rows 2 to 6 hold the letters A to E in columns 0 to 9, to see what a rectangle scroll moves.
class RectangleScroll : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    for (int row = 2; row <= 6; ++row) {
      at(row, 0);
      feed(std::string(10, static_cast<char>('A' + row - 2)));
    }
    at(20, 20);
    screen.cell_attr = 0x30;
  }
  // Reads one column from row 1 to row 7, one row beyond the letters at each end, so untouched it
  // is a space, ABCDE and a space.
  static std::string column(int col) {
    std::string s;
    for (int row = 1; row <= 7; ++row) s += text(row, col, 1);
    return s;
  }
};

TEST_F(RectangleScroll, TenScrollsDownCountingFromZero) {
  // The arguments are count, top, left, bottom and right, with both ends included. Rows 2 to 6
  // move down by one in columns 2 to 5 only, so E is lost there while columns 1 and 6 keep all
  // five letters.
  feed("\x16\x0A\x01\x02\x02\x06\x05");
  EXPECT_EQ(column(1), " ABCDE ");
  EXPECT_EQ(column(2), "  ABCD ");
  EXPECT_EQ(column(5), "  ABCD ");
  EXPECT_EQ(column(6), " ABCDE ");
  EXPECT_EQ(cell(2, 3), 0x3020) << "opened lines are spaces in the current attribute";
  EXPECT_EQ(cursor(), std::make_pair(20, 20));
}

TEST_F(RectangleScroll, ElevenScrollsUp) {
  feed(std::string("\x16\x0B\x02\x02\x00\x06\x09", 7));
  EXPECT_EQ(column(0), " CDE   ");
  EXPECT_EQ(cell(6, 9), 0x3020);
  EXPECT_EQ(cell(5, 9), 0x3020);
}

TEST_F(RectangleScroll, ZeroOrTallCountBlanks) {
  // A count of 0 blanks the whole rectangle, here rows 3 and 4, rather than leaving it alone. The
  // 9 further down exceeds the two rows of its rectangle and does the same.
  feed(std::string("\x16\x0B\x00\x03\x00\x04\x09", 7));
  EXPECT_EQ(column(0), " A  DE ");
  feed(std::string("\x16\x0A\x09\x05\x00\x06\x09", 7));
  EXPECT_EQ(column(0), " A     ");
}

TEST_F(RectangleScroll, CutToTheScreenAndCrossedIgnored) {
  // Bottom and right are 200 and are cut to 24 and 79. Row 5 then takes the E of row 6, and the
  // line opened at the bottom is row 24.
  feed(std::string("\x16\x0B\x01\x05\x00\xC8\xC8", 7));
  EXPECT_EQ(column(0), " ABCE  ");
  EXPECT_EQ(cell(24, 79), 0x3020);
  // Top 6 lies below bottom 2 here, and left 9 beyond right 0 in the next one; neither may move
  // anything.
  feed(std::string("\x16\x0B\x01\x06\x00\x02\x09", 7));
  feed(std::string("\x16\x0A\x01\x02\x09\x06\x00", 7));
  EXPECT_EQ(column(0), " ABCE  ");
}

TEST_F(Interpreter, BlockFillStartsEachRowAtItsColumn) {
  at(10, 20);
  // The arguments are attribute, character, rows and columns. The cursor ends after the last cell
  // of the last row, 12,24, and the attribute stays in force afterwards.
  feed("\x16\x0C\x1F#\x03\x04");
  EXPECT_EQ(screen.cell_attr, 0x1F);
  for (int row = 10; row <= 12; ++row) {
    EXPECT_EQ(text(row, 18, 8), "  ####  ") << row;
    EXPECT_EQ(attr(row, 20), 0x1F);
  }
  EXPECT_EQ(text(13), std::string(80, ' '));
  EXPECT_EQ(cursor(), std::make_pair(12, 24));
}

TEST_F(Interpreter, BlockFillIsCutAtTheRightEdge) {
  at(3, 76);
  // Only four of the ten columns fit from column 76, and the other six are dropped, not wrapped.
  // Filling column 79 still moves the cursor on, so it ends at 5,0.
  feed("\x16\x0C\x07*\x02\x0A");
  EXPECT_EQ(text(3, 74, 6), "  ****");
  EXPECT_EQ(text(4, 74, 6), "  ****");
  EXPECT_EQ(text(4, 0, 4), "    ");
  EXPECT_EQ(text(5, 0, 4), "    ");
  EXPECT_EQ(cursor(), std::make_pair(5, 0));
}

TEST_F(Interpreter, BlockFillBelowTheBottomScrolls) {
  at(23, 0);
  feed("top");
  at(23, 5);
  // Three rows from row 23 need one more than there is. The screen scrolls once, which carries the
  // word and the first filled row up to row 22.
  feed("\x16\x0C\x07+\x03\x02");
  EXPECT_EQ(text(22, 0, 8), "top  ++ ");
  EXPECT_EQ(text(23, 0, 8), "     ++ ");
  EXPECT_EQ(text(24, 0, 8), "     ++ ");
  EXPECT_EQ(cursor(), std::make_pair(24, 7));
}

TEST_F(Interpreter, EmptyBlockFillsNothingButSetsTheCell) {
  at(3, 3);
  feed(std::string("\x16\x0C\x4E@\x00\x05", 6));
  EXPECT_EQ(screen.cell_attr, 0x4E);
  EXPECT_EQ(screen.cell_char, '@');
  feed(std::string("\x16\x0C\x1F#\x05\x00", 6));
  EXPECT_EQ(screen.cell_attr, 0x1F);
  EXPECT_EQ(screen.cell_char, '#');
  EXPECT_EQ(text(3), std::string(80, ' '));
  EXPECT_EQ(cursor(), std::make_pair(3, 3));
}

TEST_F(Interpreter, CtrlVAbandonsCsi) {
  at(4, 0);
  // Ctrl-V drops the unfinished sequence and command 9 does nothing, so the m is plain text and 31
  // never reaches the attribute. 0x19 cuts a sequence off in the same way below.
  feed("\x1b[31\x16\x09m");
  EXPECT_EQ(text(4, 0, 2), "m ");
  EXPECT_EQ(screen.cell_attr, 0x07);
  feed("\x1b[1;2\x19z\x02H");
  EXPECT_EQ(text(4, 1, 3), "zzH");
}

TEST_F(Interpreter, PendingEscSurvivesCodeSequences) {
  at(4, 0);
  // Unlike an open sequence, a lone ESC is kept while the code runs: the cursor goes up, and then
  // the bracket still completes the ESC.
  feed("\x1b\x16\x03[1m");
  EXPECT_EQ(screen.cell_attr, 0x0F);
  EXPECT_EQ(text(3, 0, 4), "    ");
  // Three dashes bring the cursor to column 3 and the resumed 2C takes it to 5.
  feed("\x1b\x19-\x03[2C");
  EXPECT_EQ(text(3, 0, 4), "--- ");
  EXPECT_EQ(cursor(), std::make_pair(3, 5));
}

TEST_F(Interpreter, WholeGreetingDrawsOnTheWindow) {
  at(9, 9);
  // Both clears home to the status row, so the line feed is what brings the text down to row 1.
  feed("\x1b[0;37;40m\x1b[2J\x0c\n\r ZOLT Version 0.0\r\n");
  EXPECT_EQ(text(1, 0, 17), " ZOLT Version 0.0");
  EXPECT_EQ(cursor(), std::make_pair(2, 0));
}

}  // namespace
