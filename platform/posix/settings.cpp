#include "platform/settings.h"

#include <cstdlib>
#include <string>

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
  else
    bad_setting("ZOLT_CALLER_TERMINAL", "must be ansi-bbs or vt");
}

}  // namespace

bool settings_load(std::string& problem) {
  first_problem.clear();
  load_drives();
  load_link();
  load_console();
  load_caller_terminal();
  if (const char* dump = std::getenv("ZOLT_SCREEN_DUMP")) {
    if (*dump == '\0') bad_setting("ZOLT_SCREEN_DUMP", "must be a host file path");
    settings.screen_dump = dump;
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
  if (const char* spy = std::getenv("ZOLT_SPY")) {
    std::string text = spy;
    if (text == "on")
      settings.spy = true;
    else if (text == "off")
      settings.spy = false;
    else
      bad_setting("ZOLT_SPY", "must be on or off");
  }
  if (const char* comspec = std::getenv("COMSPEC")) {
    if (*comspec == '\0') bad_setting("COMSPEC", "must name the command interpreter");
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
  problem = first_problem;
  return problem.empty();
}
