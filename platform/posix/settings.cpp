#include "platform/settings.h"

#include <cstdlib>
#include <string>

#include "platform/posix/home_remote.h"
#include "platform/posix/node_record.h"
#include "platform/posix/screen_dump.h"

Settings settings;

namespace {

// The first bad value is the one told; the rest are read all the same, so that the link is known
// when the failure is told and the caller's own line is not the place it is told on.
std::string first_problem;

void bad_setting(const char* variable, const std::string& reason) {
  if (first_problem.empty()) first_problem = std::string(variable) + ": " + reason;
}

bool parse_descriptor(const std::string& text, int& fd) {
  if (text.empty() || text.size() > 6) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  fd = std::stoi(text);
  return true;
}

void load_drives() {
  bool any = false;
  for (int drive = 0; drive < 26; ++drive) {
    std::string variable = std::string("ZOLT_DRIVE_") + static_cast<char>('A' + drive);
    const char* value = std::getenv(variable.c_str());
    if (value == nullptr) continue;
    std::string path = value;
    if (path.empty() || path[0] != '/') bad_setting(variable.c_str(), "must be an absolute host directory");
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    settings.drive_host[drive] = path;
    any = true;
  }
  if (!any) settings.drive_host[2] = "/";
}

void load_link() {
  const char* value = std::getenv("ZOLT_LINK");
  if (value == nullptr) return;
  settings.link_named = true;
  std::string text = value;
  const char* reason = "must be stdio, fd:N, telnet, telnet:N, serial or serial:PATH";
  if (text == "stdio") {
    settings.link = LinkKind::Stdio;
  } else if (text.rfind("fd:", 0) == 0) {
    settings.link = LinkKind::Fd;
    if (!parse_descriptor(text.substr(3), settings.link_fd)) bad_setting("ZOLT_LINK", reason);
  } else if (text == "telnet") {
    settings.link = LinkKind::Telnet;
  } else if (text.rfind("telnet:", 0) == 0) {
    settings.link = LinkKind::Telnet;
    if (!parse_descriptor(text.substr(7), settings.link_fd)) bad_setting("ZOLT_LINK", reason);
  } else if (text == "serial") {
    settings.link = LinkKind::Serial;
  } else if (text.rfind("serial:", 0) == 0 && text.size() > 7 && text[7] == '/') {
    settings.link = LinkKind::Serial;
    settings.serial_path = text.substr(7);
  } else {
    bad_setting("ZOLT_LINK", reason);
    settings.link = LinkKind::Stdio;
  }
}

void load_console() {
  const char* value = std::getenv("ZOLT_CONSOLE");
  if (value == nullptr) return;
  std::string text = value;
  if (text == "tty") {
    settings.console = ConsoleKind::Tty;
  } else if (text.rfind("tty:", 0) == 0 && text.size() > 4 && text[4] == '/') {
    settings.console = ConsoleKind::Tty;
    settings.console_path = text.substr(4);
  } else if (text == "none") {
    settings.console = ConsoleKind::None;
  } else {
    bad_setting("ZOLT_CONSOLE", "must be tty, tty:PATH or none");
  }
}

void load_caller_terminal() {
  const char* value = std::getenv("ZOLT_CALLER_TERMINAL");
  if (value == nullptr) return;
  std::string text = value;
  if (text == "ansi-bbs")
    settings.caller_terminal = CallerTerminal::AnsiBbs;
  else if (text == "vt")
    settings.caller_terminal = CallerTerminal::Vt;
  else if (text == "auto")
    settings.caller_terminal = CallerTerminal::Auto;
  else
    bad_setting("ZOLT_CALLER_TERMINAL", "must be ansi-bbs, vt or auto");
}

void load_caller_charset() {
  const char* value = std::getenv("ZOLT_CALLER_CHARSET");
  if (value == nullptr) return;
  std::string text = value;
  if (text == "cp437")
    settings.caller_charset = CallerCharset::Cp437;
  else if (text == "utf-8")
    settings.caller_charset = CallerCharset::Utf8;
  else
    bad_setting("ZOLT_CALLER_CHARSET", "must be cp437 or utf-8");
}

void load_on_off(const char* variable, bool& target) {
  const char* value = std::getenv(variable);
  if (value == nullptr) return;
  std::string text = value;
  if (text == "on")
    target = true;
  else if (text == "off")
    target = false;
  else
    bad_setting(variable, "must be on or off");
}

// read=PATH:PATH,write=PATH,connect=PATH: every path absolute; each list adds to the defaults.
void load_program_files() {
  const char* value = std::getenv("ZOLT_PROGRAM_FILES");
  if (value == nullptr) return;
  std::string text = value;
  const char* reason = "must be read=, write= or connect= lists of absolute paths joined by :, the lists joined by ,";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    start = end + 1;
    size_t equals = item.find('=');
    std::string kind = item.substr(0, equals);
    std::vector<std::string>* list = kind == "read"      ? &settings.program_read
                                     : kind == "write"   ? &settings.program_write
                                     : kind == "connect" ? &settings.program_connect
                                                         : nullptr;
    if (list == nullptr || equals == std::string::npos) {
      bad_setting("ZOLT_PROGRAM_FILES", reason);
      return;
    }
    size_t from = equals + 1;
    while (from <= item.size()) {
      size_t to = item.find(':', from);
      if (to == std::string::npos) to = item.size();
      std::string path = item.substr(from, to - from);
      if (path.empty() || path[0] != '/') {
        bad_setting("ZOLT_PROGRAM_FILES", reason);
        return;
      }
      list->push_back(path);
      from = to + 1;
    }
  }
}

void load_home_remote() {
  std::string reason;
  if (!home_remote_from_env(settings.home_remote, reason)) bad_setting("ZOLT_HOME_REMOTE", reason);
  if (!machine_name_from_env(settings.machine_name, reason)) bad_setting("ZOLT_MACHINE_NAME", reason);
  if (const char* look = std::getenv("ZOLT_HOME_LOOK")) {
    std::string text = look;
    bool digits = !text.empty() && text.size() <= 4;
    for (char c : text) digits &= c >= '0' && c <= '9';
    int seconds = digits ? std::stoi(text) : 0;
    if (seconds < 1 || seconds > 3600)
      bad_setting("ZOLT_HOME_LOOK", "must be a number of seconds from 1 to 3600");
    else
      settings.home_look_ms = seconds * 1000;
  }
}

void check_screen_dump() {
  std::string reason;
  if (!settings.screen_dump.empty() && !screen_dump_prepare(settings.screen_dump, reason))
    bad_setting("ZOLT_SCREEN_DUMP", settings.screen_dump + " can't be written: " + reason);
}

}  // namespace

bool settings_load(std::string& problem) {
  first_problem.clear();
  load_drives();
  load_link();
  load_console();
  load_caller_terminal();
  load_caller_charset();
  if (const char* dump = std::getenv("ZOLT_SCREEN_DUMP")) {
    if (*dump == '\0') bad_setting("ZOLT_SCREEN_DUMP", "must be a host file path");
    settings.screen_dump = dump;
  }
  if (const char* drop = std::getenv("ZOLT_DROP_FILE")) {
    if (*drop == '\0') bad_setting("ZOLT_DROP_FILE", "must be the path of a drop file");
    settings.drop_file = drop;
  }
  if (const char* mode = std::getenv("ZOLT_VIDEO_MODE")) {
    std::string text = mode;
    if (text == "3")
      settings.video_mode = 3;
    else if (text == "7")
      settings.video_mode = 7;
    else
      bad_setting("ZOLT_VIDEO_MODE", "must be 3 or 7");
  }
  load_on_off("ZOLT_SPY", settings.spy);
  if (const char* comspec = std::getenv("COMSPEC")) {
    // It is run by its path in whatever directory the caller is in then: a relative one (or a
    // DOS one, C:\COMMAND.COM) would never be found.
    if (*comspec != '/') bad_setting("COMSPEC", "must be the absolute path of the command interpreter");
    settings.comspec = comspec;
  }
  if (const char* term = std::getenv("ZOLT_PROGRAM_TERMINAL")) {
    std::string text = term;
    bool printable = !text.empty();
    for (char c : text) printable &= c > ' ' && c < 127;
    if (!printable) bad_setting("ZOLT_PROGRAM_TERMINAL", "must name a terminal type");
    settings.program_terminal = text;
  }
  if (const char* alert = std::getenv("ZOLT_SYSOP_ALERT")) {
    std::string text = alert;
    if (text == "off") {
      settings.sysop_alert = 0;
    } else {
      bool digits = !text.empty() && text.size() <= 6;
      for (char c : text) digits &= c >= '0' && c <= '9';
      unsigned long value = digits ? std::stoul(text) : 0;
      if (value < 1 || value > 100000)
        bad_setting("ZOLT_SYSOP_ALERT", "must be a number of attempts from 1 to 100000, or off");
      else
        settings.sysop_alert = static_cast<unsigned>(value);
    }
  }
  load_on_off("ZOLT_SANDBOX", settings.sandbox);
  load_home_remote();
  load_program_files();
  check_screen_dump();
  problem = first_problem;
  return problem.empty();
}

void settings_take_drop_link(LinkKind kind, int fd, const std::string& origin) {
  if (settings.link_named) return;
  settings.link = kind;
  settings.link_fd = fd;
  settings.serial_path.clear();
  settings.link_origin = origin;
}
