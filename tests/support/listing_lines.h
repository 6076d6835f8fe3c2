#pragma once
// The lines of a DIR listing as the caller receives them, each led by its CR LF.
#include <cstdio>
#include <string>

inline std::string dir_line(const std::string& name, const std::string& date, const std::string& description = "") {
  char text[80];
  std::snprintf(text, sizeof text, "\r\n%-12s <DIR>     %s", name.c_str(), date.c_str());
  return description.empty() ? text : std::string(text) + "  " + description;
}

inline std::string file_line(const std::string& name, unsigned long size, const std::string& date,
                             const std::string& description = "") {
  char text[80];
  std::snprintf(text, sizeof text, "\r\n%-12s %8lu  %s", name.c_str(), size, date.c_str());
  return description.empty() ? text : std::string(text) + "  " + description;
}

inline std::string totals(unsigned long bytes, unsigned files) {
  char text[80];
  std::snprintf(text, sizeof text, "\r\n---\r\n Found Totals %7lu bytes and %u files\r\n", bytes, files);
  return text;
}
