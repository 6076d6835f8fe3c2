#include "tmux_window.h"

#include <unistd.h>

#include <chrono>
#include <thread>

TmuxWindow::TmuxWindow(const std::string& command) {
  static int count = 0;
  socket_ = "zolt-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
  tmux("new-session -d -x 80 -y 25 " + shell_quoted("sh -c " + shell_quoted(command)));
}

TmuxWindow::~TmuxWindow() { tmux("kill-server"); }

std::string TmuxWindow::tmux(const std::string& args) const {
  return run("tmux -L " + socket_ + " -f /dev/null " + args + " 2>&1");
}

std::string TmuxWindow::capture(bool colours) const { return tmux(std::string("capture-pane -p") + (colours ? " -e" : "")); }

std::string TmuxWindow::wait_for(const std::string& text) const {
  std::string picture;
  ::wait_for([&] {
    picture = capture();
    return picture.find(text) != std::string::npos;
  });
  return picture;
}

std::string shell_command(const ZoltOptions& call) {
  std::string line = "env -i -C " + shell_quoted(call.cwd) + " PATH=/usr/bin:/bin TERM=\"$TERM\"";
  for (const auto& [name, value] : call.env) line += " " + name + "=" + shell_quoted(value);
  line += " " + shell_quoted(ZOLT_BINARY);
  for (const std::string& argument : call.args) line += " " + shell_quoted(argument);
  return line;
}
