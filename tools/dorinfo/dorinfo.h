#pragma once
// The text of a DORINFOn.DEF as a BBS writes it, for the programs that stand in for the BBS:
// zolt-node and the tests' board. zolt itself only reads the file.
#include <cstddef>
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
