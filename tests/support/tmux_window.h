#pragma once
// A real terminal for the tests: a tmux server of the test's own with one 80 x 25 window running
// a shell command line, read back with capture-pane.
#include <string>

#include "harness.h"

class TmuxWindow {
 public:
  explicit TmuxWindow(const std::string& command);
  ~TmuxWindow();
  TmuxWindow(const TmuxWindow&) = delete;
  TmuxWindow& operator=(const TmuxWindow&) = delete;

  // A tmux command on this server; what it printed.
  std::string tmux(const std::string& args) const;
  std::string capture(bool colours = false) const;
  // Waits until the window shows the text (up to 5 s); gives the last picture.
  std::string wait_for(const std::string& text) const;
  void keys(const std::string& names) const { tmux("send-keys " + names); }  // key names, as tmux spells them
  void type(const std::string& text) const { tmux("send-keys -l " + shell_quoted(text)); }

 private:
  std::string socket_;
};

// The call as a shell command for a terminal: env with only PATH, TERM and the call's own
// variables, in the call's home directory. The link and console are the call's env or the
// program's defaults.
std::string shell_command(const ZoltOptions& call);
