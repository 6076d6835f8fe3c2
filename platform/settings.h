#pragma once
// The host settings, read once from the environment at start.
#include <string>
#include <vector>

enum class LinkKind { Stdio, Fd, Telnet, Serial };
enum class ConsoleKind { Default, Tty, None };
// ansi-bbs: the caller's terminal speaks as the BBS terminals of old (ANSI.SYS); vt: an ordinary
// terminal program of today (DEL for Backspace, cursor keys as sequences, a clear that stays put);
// auto: one of the two, by the name that a telnet client gives its terminal, chosen before the
// greeting (ansi-bbs until then, and for good where the link can't be asked).
enum class CallerTerminal { AnsiBbs, Vt, Auto };
// The caller's character set: the PC's own bytes, or UTF-8; Default follows the terminal (UTF-8
// for vt, the PC's for ansi-bbs).
enum class CallerCharset { Default, Cp437, Utf8 };
enum class HomeRemote { Auto, On, Off };

struct Settings {
  std::string drive_host[26];  // host directory behind A: .. Z:, empty when the drive does not exist
  LinkKind link = LinkKind::Stdio;
  int link_fd = -1;         // fd:N and telnet:N; -1 means descriptors 0 and 1
  std::string serial_path;  // serial:PATH; empty means /dev/ttyS<com_index>
  bool link_named = false;  // ZOLT_LINK was set: it wins over the link that a drop file names
  std::string link_origin = "ZOLT_LINK";  // what chose the link, for the reason when it can't be had
  std::string drop_file;  // ZOLT_DROP_FILE; empty: the drop file is looked for in the home directory
  ConsoleKind console = ConsoleKind::Default;
  std::string console_path;  // tty:PATH; empty means /dev/tty
  CallerTerminal caller_terminal = CallerTerminal::AnsiBbs;
  CallerCharset caller_charset = CallerCharset::Default;
  std::string screen_dump;   // empty: no dump
  int video_mode = 3;
  std::string comspec = "/bin/sh";
  bool spy = true;  // the screen and keyboard offered to zolt-spy
  std::string program_terminal = "ansi";  // TERM for an external program on a pseudo-terminal
  unsigned sysop_alert = 20;  // refused SYSOP attempts within an hour that the sysop is told of; 0: never
  // The home directory is written by other machines too (auto: by its kind of file system); then
  // its messages are also looked for every home_look_ms while the node waits.
  HomeRemote home_remote = HomeRemote::Auto;
  int home_look_ms = 2000;
  // This machine's name for the others that share the home directory (ZOLT_MACHINE_NAME, else
  // the host's name); empty when it has none fit to be told.
  std::string machine_name;
  bool sandbox = true;        // external programs, and the node once started, confined where the kernel can
  // Host places that external programs may reach beyond the default ones: read and run, write,
  // connect to the Unix sockets below.
  std::vector<std::string> program_read, program_write, program_connect;
};

extern Settings settings;

// Reads every setting; false when one has a bad value, with "VARIABLE: reason" in problem.
bool settings_load(std::string& problem);
// The link that the drop file names (fd -1: descriptors 0 and 1; a serial line by the COM port),
// taken unless ZOLT_LINK named one; origin names the drop file's line for the reason when the
// link can't be had.
void settings_take_drop_link(LinkKind kind, int fd, const std::string& origin);
