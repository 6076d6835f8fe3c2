#include "bbs.h"

#include <stdexcept>

#include "dorinfo.h"

std::string DropFile::text() const {
  DorinfoLines lines = {
      .board = board,
      .sysop_first = sysop_first,
      .sysop_last = sysop_last,
      .com = com,
      .speed = speed,
      .script = std::to_string(script),
      .caller_first = user_first,
      .caller_last = user_last,
      .location = "SOMEWHERE",
      .level = std::to_string(level),
  };
  // zolt refuses a drop file whose line it can't read whole; a test of that writes the text itself.
  std::string bad_line;
  if (!dorinfo_readable(lines, bad_line))
    throw std::invalid_argument("a drop-file line that zolt can't read whole: " + bad_line);
  return dorinfo_text(lines);
}

Bbs::Bbs(BbsOptions bbs_options) : options(std::move(bbs_options)) {
  tree.make_dir("home");
  tree.make_dir("files");
  for (const std::string& dir : options.dirs) tree.make_dir(dir);
  add_node(options.node);
  for (const auto& [path, content] : options.files) tree.write(path, content);
}

ZoltOptions Bbs::call(int node) const {
  ZoltOptions call;
  call.args = {std::to_string(node), options.sysop_password,
               options.host_start ? tree.path("files") : std::string("C:\\FILES")};
  call.cwd = tree.path("home");
  if (!options.host_start) call.env.push_back({"ZOLT_DRIVE_C", tree.root()});
  call.env.insert(call.env.end(), options.env.begin(), options.env.end());
  return call;
}

void Bbs::add_node(int node) const { tree.write("home/dorinfo" + std::to_string(node) + ".def", options.drop.text()); }
