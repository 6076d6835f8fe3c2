#include "dorinfo.h"

#include <array>

namespace {

constexpr char graphics_ansi[] = "1";

std::array<const std::string*, 10> fields(const DorinfoLines& l) {
  return {&l.board, &l.sysop_first, &l.sysop_last, &l.com, &l.speed, &l.script, &l.caller_first, &l.caller_last,
          &l.location, &l.level};
}

}  // namespace

std::string dorinfo_text(const DorinfoLines& lines) {
  std::string text;
  for (const std::string* line : fields(lines)) {
    if (line == &lines.level) text += std::string(graphics_ansi) + "\r\n";
    text += *line + "\r\n";
  }
  return text;
}

bool dorinfo_readable(const DorinfoLines& lines, std::string& bad_line) {
  for (const std::string* line : fields(lines)) {
    if (line->size() > dorinfo_longest_line || line->find_first_of("\r\n\x1a") != std::string::npos) {
      bad_line = *line;
      return false;
    }
  }
  return true;
}
