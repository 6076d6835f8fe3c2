#include "dorinfo.h"

#include <array>

namespace {

constexpr char graphics_ansi[] = "1";

std::array<const std::string*, 10> fields(const DorinfoLines& l) {
  return {&l.board, &l.sysop_first, &l.sysop_last, &l.com, &l.speed, &l.script, &l.caller_first, &l.caller_last,
          &l.location, &l.level};
}

std::string joined(std::initializer_list<const std::string*> lines) {
  std::string text;
  for (const std::string* line : lines) text += *line + "\r\n";
  return text;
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

bool drop_lines_readable(std::initializer_list<const std::string*> lines, std::string& bad_line) {
  for (const std::string* line : lines) {
    if (line->size() > dorinfo_longest_line || line->find_first_of("\r\n\x1a") != std::string::npos) {
      bad_line = *line;
      return false;
    }
  }
  return true;
}

bool dorinfo_readable(const DorinfoLines& lines, std::string& bad_line) {
  const auto all = fields(lines);
  for (const std::string* line : all)
    if (!drop_lines_readable({line}, bad_line)) return false;
  return true;
}

std::string door32_text(const Door32Lines& l) {
  return joined({&l.comm_type, &l.handle, &l.speed, &l.bbs, &l.record, &l.real_name, &l.alias, &l.level, &l.minutes,
                 &l.emulation, &l.node});
}

std::string door_sys_text(const DoorSysLines& l) {
  // What a host writes in the lines that a door of this kind has no use for.
  const std::string data_bits = "8", yes = "Y", no = "N", phone = "000 000-0000", times_on = "1", date = "01/01/94",
                    graphics = "GR", page_length = "24", conferences = "1", conference = "1", expires = "12/31/99",
                    record = "1", protocol = "Z", zero = "0", limit = "9999", main_dir = "C:\\BBS\\MAIN",
                    gen_dir = "C:\\BBS\\GEN", event = "00:00", colour = "7", time = "12:00", max_files = "999",
                    comment = "";
  return joined({&l.com,      &l.speed,      &data_bits, &l.node,     &l.speed,    &yes,        &no,
                 &yes,        &yes,          &l.caller,  &l.location, &phone,      &phone,      &l.password,
                 &l.level,    &times_on,     &date,      &l.seconds,  &l.minutes,  &graphics,   &page_length,
                 &no,         &conferences,  &conference, &expires,   &record,     &protocol,   &zero,
                 &zero,       &zero,         &limit,     &date,       &main_dir,   &gen_dir,    &l.sysop,
                 &l.alias,    &event,        &yes,       &no,         &yes,        &colour,     &zero,
                 &date,       &time,         &time,      &max_files,  &zero,       &zero,       &zero,
                 &comment,    &zero,         &zero});
}
