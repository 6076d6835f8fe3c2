#pragma once
// Test support for the local screen: a fresh model in colour mode, a local call, and helpers to
// feed bytes through the interpreter and read cells back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "call/call_state.h"
#include "link/text_output.h"
#include "platform/settings.h"
#include "platform/video.h"
#include "screen/ansi.h"
#include "screen/ansi_probe.h"
#include "screen/ansi_state.h"
#include "screen/screen_state.h"

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.video_mode = 3;
    call.baud = 0;
    std::memset(video_memory(mono_segment), 0, screen_columns * screen_rows * 2);
    std::memset(video_memory(colour_segment), 0, screen_columns * screen_rows * 2);
    std::memset(call.status_text, 0, sizeof call.status_text);
    screen = ScreenState{};
    ansi_reset();
    bios_set_cursor(0, 0);
    init_screen_state(show_more_prompt);
  }

  static void feed(const std::string& bytes) {
    for (unsigned char b : bytes) ansi_put(b);
  }
  static void at(int row, int col) {
    screen.cursor_row = static_cast<int8_t>(row);
    screen.cursor_col = static_cast<int8_t>(col);
  }
  static uint16_t cell(int row, int col) { return video_memory(colour_segment)[row * 80 + col]; }
  static uint8_t ch(int row, int col) { return static_cast<uint8_t>(cell(row, col)); }
  static uint8_t attr(int row, int col) { return static_cast<uint8_t>(cell(row, col) >> 8); }
  // The characters of a row from col on, with character 0 shown as a blank.
  static std::string text(int row, int col = 0, int count = 80) {
    std::string s;
    for (int c = col; c < col + count; ++c) s += ch(row, c) == 0 ? ' ' : static_cast<char>(ch(row, c));
    return s;
  }
  static std::pair<int, int> cursor() { return {screen.cursor_row, screen.cursor_col}; }
  static std::pair<int, int> hardware_cursor() {
    uint8_t row, col;
    bios_get_cursor(&row, &col);
    return {row, col};
  }
};
