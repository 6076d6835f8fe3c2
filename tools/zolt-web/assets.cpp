#include "assets.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

struct Served {
  const char* path;
  const char* file;
  const char* content_type;
};

const Served served[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/caller.js", "caller.js", "text/javascript; charset=utf-8"},
    {"/caller.css", "caller.css", "text/css; charset=utf-8"},
    {"/xterm.js", "xterm/xterm.js", "text/javascript; charset=utf-8"},
    {"/xterm.css", "xterm/xterm.css", "text/css; charset=utf-8"},
    {"/sysop.js", "sysop.js", "text/javascript; charset=utf-8"},
    {"/sysop-login.js", "sysop-login.js", "text/javascript; charset=utf-8"},
    {"/sysop.css", "sysop.css", "text/css; charset=utf-8"},
    {"", "wall.html", "text/html; charset=utf-8"},
    {"", "login.html", "text/html; charset=utf-8"},
};

}  // namespace

bool Assets::load(const std::string& dir, std::string& error) {
  assets_.clear();
  for (const Served& file : served) {
    std::string name = dir + "/" + file.file;
    errno = 0;
    std::ifstream in(name, std::ios::binary);
    std::ostringstream body;
    if (!in || !(body << in.rdbuf())) {
      error = "can't read " + name + ": " + std::strerror(errno != 0 ? errno : ENOENT);
      return false;
    }
    assets_.push_back({file.path, file.file, file.content_type, body.str()});
  }
  return true;
}

const Asset* Assets::find(std::string_view target) const {
  target = target.substr(0, target.find('?'));
  for (const Asset& asset : assets_)
    if (!asset.path.empty() && asset.path == target) return &asset;
  return nullptr;
}

const Asset* Assets::page(std::string_view file) const {
  for (const Asset& asset : assets_)
    if (asset.path.empty() && asset.file == file) return &asset;
  return nullptr;
}
