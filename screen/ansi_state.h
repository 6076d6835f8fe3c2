#pragma once
// The interpreter's progress between bytes; only ansi.cpp changes it (tests read it).
#include <cstdint>

enum AnsiStateValue : uint8_t {
  RepeatArgs = 2,
  SkipArgs = 3,
  CommandByte = 4,
  AttrArg = 5,
  LocateArgs = 7,
  ScrollDownArgs = 8,
  ScrollUpArgs = 9,
  FillArgs = 10,
  Ground = 100,
  CsiParams = 101,
};

// Sequences from the system itself use at most three parameters; art files a few more.
constexpr int ansi_max_params = 16;

struct AnsiState {
  uint8_t state;
  uint8_t last_byte;
  uint8_t params[ansi_max_params];
  uint8_t param_count;
  char digits[2];
  uint8_t digit_count;
  uint8_t arg_count;
  uint8_t args[5];
};

extern AnsiState ansi;

// The parameter being gathered: 0 with no digit or with three or more.
uint8_t param_value();
