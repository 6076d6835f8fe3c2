// Plain text drawn a run at a time. Cells go in as row pieces, and when no More pause can fall
// between the scrolls they are gathered into one: only the rows that stay on the screen are
// drawn, after a single scroll by the whole count, which leaves every cell, the cursor and the
// cell value as the scrolls one at a time would have.
#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/console.h"
#include "platform/control_codes.h"
#include "platform/video.h"
#include "screen/screen_state.h"
#include "screen/status_line.h"

namespace {

// The cursor's way through the text, rows counted on past the bottom as if the screen had no end.
struct Travel {
  long row;
  int col;
};

// How many bytes from the start are not C0 controls (all at or above 20h), eight at a time: text
// has few controls, and a run stops only at one.
size_t count_above_controls(const uint8_t* bytes, size_t size) {
  constexpr uint64_t ones = 0x0101010101010101ull;
  size_t n = 0;
  for (; n + 8 <= size; n += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + n, 8);
    // Nonzero exactly when some byte of the word is below 20h.
    if ((word - 0x20 * ones) & ~word & 0x80 * ones) break;
  }
  while (n < size && bytes[n] >= 0x20) ++n;
  return n;
}

// The controls that the interpreter acts on in Ground other than CR and LF: a run ends before
// them. Every other control shows as a glyph.
bool ends_text(uint8_t b) {
  switch (b) {
    case bell:
    case backspace:
    case tab:
    case form_feed:
    case ctrl_v:
    case ctrl_y:
    case esc:
      return true;
    default:
      return false;
  }
}

size_t glyph_count(const uint8_t* bytes, size_t limit) {
  size_t n = 0;
  for (;;) {
    n += count_above_controls(bytes + n, limit - n);
    if (n == limit || bytes[n] == '\r' || bytes[n] == '\n' || ends_text(bytes[n])) return n;
    ++n;
  }
}

// Four glyphs of a 32-bit word spread into four cells (character low) of one 64-bit store.
uint64_t four_cells(uint64_t four, uint64_t attrs) {
  four = (four | four << 16) & 0x0000FFFF0000FFFFull;
  four = (four | four << 8) & 0x00FF00FF00FF00FFull;
  return four | attrs;
}

// Eight glyphs at a time are read in one load and stored as cells in two, where cells are
// little-endian words (character low), since a row of text is most of what the screen does.
void store_cells(long row, int col, const uint8_t* glyphs, size_t count) {
  uint16_t* cells = video_active_cells() + row * screen_columns + col;
  uint16_t attr = static_cast<uint16_t>(screen.cell_attr << 8);
  uint64_t attrs = attr * 0x0001000100010001ull;
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little)
    for (; i + 8 <= count; i += 8) {
      uint64_t eight;
      std::memcpy(&eight, glyphs + i, sizeof eight);
      uint64_t low = four_cells(eight & 0xFFFFFFFFull, attrs), high = four_cells(eight >> 32, attrs);
      std::memcpy(cells + i, &low, sizeof low);
      std::memcpy(cells + i + 4, &high, sizeof high);
    }
  for (; i < count; ++i) cells[i] = static_cast<uint16_t>(attr | glyphs[i]);
}

// The run's last glyph, or nullptr when it has only CRs and LFs.
const uint8_t* last_glyph_of(const uint8_t* bytes, size_t size) {
  for (size_t i = size; i > 0; --i)
    if (bytes[i - 1] != '\r' && bytes[i - 1] != '\n') return bytes + i - 1;
  return nullptr;
}

// Moves `place` over the plain text at the start of the bytes, handing each piece of glyphs on
// one row to visit, and gives the length of that text.
template <typename Visit>
size_t travel(const uint8_t* bytes, size_t size, Travel& place, Visit visit) {
  size_t i = 0;
  while (i < size) {
    uint8_t b = bytes[i];
    if (ends_text(b)) return i;
    if (b == '\r' || b == '\n') {
      // A feed on the bottom row scrolls, and a scroll returns the carriage as well.
      if (b == '\r' || place.row >= screen_last_row) place.col = 0;
      if (b == '\n') ++place.row;
      ++i;
      continue;
    }
    size_t n = glyph_count(bytes + i, std::min(size - i, static_cast<size_t>(screen_columns - place.col)));
    visit(place, bytes + i, n);
    i += n;
    place.col += static_cast<int>(n);
    if (place.col == screen_columns) {
      place.col = 0;
      ++place.row;
    }
  }
  return size;
}

// Each scroll in its turn: the More pause may stop the output at any of them, and a cursor on
// the status row writes cells that no scroll moves.
size_t put_scrolling_singly(const uint8_t* bytes, size_t size) {
  size_t i = 0;
  while (i < size) {
    uint8_t b = bytes[i];
    if (ends_text(b)) return i;
    if (b == '\r') {
      screen.cursor_col = 0;
      ++i;
      continue;
    }
    if (b == '\n') {
      if (++screen.cursor_row > screen_last_row) scroll_screen(1);
      ++i;
      continue;
    }
    size_t n = glyph_count(bytes + i, std::min(size - i, static_cast<size_t>(screen_columns - screen.cursor_col)));
    store_cells(screen.cursor_row, screen.cursor_col, bytes + i, n);
    screen.cell_char = bytes[i + n - 1];
    i += n;
    screen.cursor_col = static_cast<int8_t>(screen.cursor_col + static_cast<int>(n));
    if (screen.cursor_col == screen_columns) {
      screen.cursor_col = 0;
      if (++screen.cursor_row > screen_last_row) scroll_screen(1);
    }
  }
  return size;
}

// A piece of glyphs on one row, as the way to the end found it.
struct Piece {
  long row;
  int col;
  size_t offset, length;
};

size_t put_scrolling_at_once(const uint8_t* bytes, size_t size) {
  // The latest pieces are kept on the way to the end, and the rows that stay on the screen are
  // drawn from them; only when they were too many to keep (a row written over and over) does a
  // second pass go through the text again.
  constexpr size_t kept = 64;
  Piece pieces[kept];
  size_t count = 0;
  Travel end{screen.cursor_row, screen.cursor_col};
  size = travel(bytes, size, end, [&](const Travel& place, const uint8_t* glyphs, size_t n) {
    pieces[count++ % kept] = {place.row, place.col, static_cast<size_t>(glyphs - bytes), n};
  });
  long scrolls = end.row > screen_last_row ? end.row - screen_last_row : 0;
  if (scrolls > 0) {
    // Each scroll blanks in the same attribute, since plain text never changes it.
    bios_scroll_up(static_cast<uint8_t>(std::min<long>(scrolls, screen_last_row)), screen.cell_attr, 1, 0, screen_last_row, screen_last_col);
    // The text never reaches the status row, so one repaint stands for all of them.
    if (screen.status_live == 1) draw_status_line();
  }
  // Rows that scrolled off the window's top are never seen.
  auto draw_if_kept = [&](long row, int col, const uint8_t* glyphs, size_t n) {
    if (row - scrolls >= 1) store_cells(row - scrolls, col, glyphs, n);
  };
  size_t oldest = count > kept ? count - kept : 0;
  if (count <= kept || pieces[oldest % kept].row - scrolls < 1) {
    for (size_t i = oldest; i < count; ++i) {
      const Piece& piece = pieces[i % kept];
      draw_if_kept(piece.row, piece.col, bytes + piece.offset, piece.length);
    }
  } else {
    Travel at{screen.cursor_row, screen.cursor_col};
    travel(bytes, size, at, [&](const Travel& place, const uint8_t* glyphs, size_t n) {
      draw_if_kept(place.row, place.col, glyphs, n);
    });
  }
  // The last glyph drawn is the cell value, on a row that stays or not.
  if (const uint8_t* last_glyph = last_glyph_of(bytes, size)) screen.cell_char = *last_glyph;
  screen.cursor_row = static_cast<int8_t>(end.row - scrolls);
  screen.cursor_col = static_cast<int8_t>(end.col);
  return size;
}

}  // namespace

size_t put_text_run(const uint8_t* bytes, size_t size) {
  size_t taken = screen.paging == 1 || screen.cursor_row < 1 ? put_scrolling_singly(bytes, size)
                                                             : put_scrolling_at_once(bytes, size);
  if (taken == 0) return 0;
  place_cursor(static_cast<uint8_t>(screen.cursor_col), static_cast<uint8_t>(screen.cursor_row));
  console_refresh(false);
  return taken;
}
