#pragma once
// The text of the drop files as a BBS writes them (DORINFOn.DEF, DOOR32.SYS, DOOR.SYS), for the
// programs that stand in for the BBS: zolt-node and the tests' board. zolt itself only reads
// the files.
#include <cstddef>
#include <initializer_list>
#include <string>

// zolt reads a line into 127 characters with its line end: a longer one would move every line
// after it.
constexpr size_t dorinfo_longest_line = 126;

// The lines in their order in the file, each as it is written.
struct DorinfoLines {
  std::string board;
  std::string sysop_first, sysop_last;
  std::string com;     // "COM1"
  std::string speed;   // "38400 BAUD,N,8,1"; "0" is a local call
  std::string script;  // the NNN of autoexec.NNN
  std::string caller_first, caller_last;
  std::string location;
  std::string level;  // the caller's security level
};

// The eleven lines, each ended by CR LF; the graphics line between location and level is
// always "1", ANSI.
std::string dorinfo_text(const DorinfoLines& lines);

// Whether zolt reads every line whole: none longer than dorinfo_longest_line, and none with a
// line end or a Ctrl-Z (the end of a text file) in it. If not, the first such line is named.
bool dorinfo_readable(const DorinfoLines& lines, std::string& bad_line);

// DOOR32.SYS's eleven lines.
struct Door32Lines {
  std::string comm_type;  // "0" local, "1" serial, "2" telnet
  std::string handle;     // the COM port of a serial call, the inherited socket of a telnet one
  std::string speed;
  std::string bbs;  // the BBS software's name and version
  std::string record = "1";
  std::string real_name, alias;
  std::string level;
  std::string minutes;  // the caller's time left
  std::string emulation = "1";  // ANSI
  std::string node;
};

// The eleven lines, each ended by CR LF.
std::string door32_text(const Door32Lines& lines);

// The DOOR.SYS lines that zolt reads, and the caller's password, which a host writes there too.
// The other lines of the 52 are written as a host fills them for a door that has no use for them.
struct DoorSysLines {
  std::string com;  // "COM1:"; "COM0:" is a local call
  std::string speed, node;
  std::string caller, location;
  std::string password;
  std::string level;
  std::string seconds, minutes;  // the caller's time left
  std::string sysop, alias;
};

// The 52 lines, each ended by CR LF.
std::string door_sys_text(const DoorSysLines& lines);

// dorinfo_readable for any drop file's lines.
bool drop_lines_readable(std::initializer_list<const std::string*> lines, std::string& bad_line);
