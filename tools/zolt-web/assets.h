#pragma once
// The files that zolt-web serves, read once at start. Their URL paths are a fixed table, so no
// request ever names a file on disk.
#include <string>
#include <string_view>
#include <vector>

struct Asset {
  std::string path;          // as requested: "/", "/xterm.js"; empty: sent only as page()
  std::string file;
  std::string content_type;
  std::string body;
};

class Assets {
 public:
  // dir holds index.html, caller.js and xterm/ (xterm.js and its style sheet).
  bool load(const std::string& dir, std::string& error);
  // The asset at a request's path (its query ignored), or nullptr. Pages that only the
  // server chooses to send (the wall and its log-in) have no path and are found by page().
  const Asset* find(std::string_view target) const;
  const Asset* page(std::string_view file) const;

 private:
  std::vector<Asset> assets_;
};
