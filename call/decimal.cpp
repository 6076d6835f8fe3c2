#include "call/decimal.h"

namespace {

// Returns the first digit's place and whether a minus came before it.
const char* number_digits(const char* text, bool& negative) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\v' || *text == '\f' || *text == '\r') ++text;
  negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  return text;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

uint16_t parse_number(const char* text) {
  bool negative;
  text = number_digits(text, negative);
  uint16_t value = 0;
  for (; is_digit(*text); ++text) value = static_cast<uint16_t>(value * 10 + (*text - '0'));
  return negative ? static_cast<uint16_t>(-value) : value;
}

uint32_t parse_speed(const char* text) {
  bool negative;
  text = number_digits(text, negative);
  uint32_t value = 0;
  for (; is_digit(*text); ++text) {
    uint32_t digit = static_cast<uint32_t>(*text - '0');
    value = value > (UINT32_MAX - digit) / 10 ? UINT32_MAX : value * 10 + digit;
  }
  return negative ? static_cast<uint32_t>(-value) : value;
}

bool is_decimal(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  if (*text == '-') ++text;
  if (!is_digit(*text)) return false;
  while (is_digit(*text)) ++text;
  while (*text == ' ' || *text == '\t') ++text;
  return *text == '\0';
}
