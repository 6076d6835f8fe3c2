// An external program's standard streams: whatever the link's backend gives it in a remote call
// (the link itself, or a relay), the console's terminal in a local call. While it runs the
// carrier is still watched: when the line goes, the program's process group is ended and so is
// the call.
#include "platform/posix/child_link.h"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/fossil.h"
#include "platform/keyboard.h"
#include "platform/posix/clock.h"
#include "platform/posix/fossil_driver.h"
#include "platform/posix/keyboard.h"
#include "platform/posix/program_hooks.h"
#include "platform/posix/pty_relay.h"
#include "platform/posix/relay.h"
#include "platform/posix/signals.h"
#include "platform/posix/spy_server.h"
#include "platform/posix/terminal.h"
#include "platform/posix/wait.h"
#include "platform/process.h"

namespace {

constexpr int kill_step_ms = 5000;

struct ChildRun {
  const LinkBackend* link = nullptr;  // nullptr: a local call, on the console's terminal
  bool on_pty = false;                // a remote call's program on a pseudo-terminal of its own
  bool own_session = false;           // the program leads a session of its own, on a terminal or not
  bool terminal_given = false;
  bool line_gone = false;  // the line went while the program ran, and its group was ended
};

ChildRun run;

// The running program as a source of the waits: its end (a pidfd, -1 on a kernel without them)
// and the relay that moves the caller's bytes meanwhile, on a terminal or through the link's own
// streams for programs.
int process_fd = -1;

int child_entries(pollfd* fds, const WaitAsk&) {
  fds[0] = {process_fd, POLLIN, 0};
  if (run.on_pty) return 1 + relay_wait_fds(fossil_ends(), fds + 1);
  if (run.link != nullptr) return 1 + run.link->child_wait_fds(fossil_ends(), fds + 1);
  return 1;
}

void child_result(const pollfd* fds, int count, const WaitAsk&) {
  if (run.on_pty)
    relay_wait_result(fossil_ends(), fds + 1, count - 1);
  else if (run.link != nullptr)
    run.link->child_wait_result(fossil_ends(), fds + 1, count - 1);
}

// The program's end, the line and the signals all wake the poll; only a carrier that must be
// looked at and a kernel without pidfd need the poll to end by itself.
int child_limit_ms() { return process_fd < 0 ? 100 : fossil_wait_timeout_ms(); }

// tcsetpgrp from what may by then be a background group: SIGTTOU must not stop us.
void hand_terminal_to(pid_t group) {
  sigset_t block, saved;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  sigprocmask(SIG_BLOCK, &block, &saved);
  run.terminal_given = tcsetpgrp(terminal_fd(), group) == 0 && group != getpgrp();
  sigprocmask(SIG_SETMASK, &saved, nullptr);
}

void take_terminal_back() {
  if (!run.terminal_given) return;
  hand_terminal_to(getpgrp());
  run.terminal_given = false;
}

// status: how it ended, when it has; untouched otherwise.
bool reaped(int pid, int& status) {
  pid_t done = waitpid(pid, &status, WNOHANG);
  return done == pid || (done < 0 && errno == ECHILD);
}

bool reaped(int pid) {
  int status;
  return reaped(pid, status);
}

// Sends signal_number (0: none) to every member still running of the process group, or with
// by_session of the session, that id leads; true when there was one. Members that have ended
// but wait for their new parent to reap them (orphans go to init, which may take its time) no
// longer count.
bool signal_members(int id, bool by_session, int signal_number) {
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return kill(-id, 0) == 0;
  bool alive = false;
  while (dirent* entry = readdir(processes)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    char path[300];
    std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
    FILE* stat = std::fopen(path, "r");
    if (stat == nullptr) continue;
    char text[512];
    size_t length = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    text[length] = '\0';
    // pid (name) state ppid pgrp session ...: the name may hold anything, so read after its
    // last ')'.
    const char* close = std::strrchr(text, ')');
    char state = 0;
    int parent = 0, process_group = 0, session = 0;
    if (close == nullptr || std::sscanf(close + 1, " %c %d %d %d", &state, &parent, &process_group, &session) != 4)
      continue;
    if ((by_session ? session : process_group) != id || state == 'Z' || state == 'X') continue;
    alive = true;
    if (signal_number == 0) break;
    kill(std::atoi(entry->d_name), signal_number);
  }
  closedir(processes);
  return alive;
}

// SIGHUP, then SIGTERM, then SIGKILL, five seconds apart, until nobody of the group (or the
// session) is left.
void end_group(int pid, bool by_session) {
  const int steps[] = {SIGHUP, SIGTERM, SIGKILL};
  bool leader_gone = false;
  for (int signal_number : steps) {
    kill(-pid, signal_number);
    // Not reaped, so the pid is still the program's: it may not have made its session yet.
    if (!leader_gone) kill(pid, signal_number);
    if (by_session) signal_members(pid, true, signal_number);
    long long deadline = monotonic_ms() + kill_step_ms;
    while (monotonic_ms() < deadline) {
      if (!leader_gone) leader_gone = reaped(pid);
      if (leader_gone && !signal_members(pid, by_session, 0)) return;
      wait_sleep(50);
    }
  }
  if (!leader_gone) waitpid(pid, nullptr, 0);
}

bool line_gone() { return signals_hangup_seen() || (run.link != nullptr && fossil_carrier_lost()); }

// The console's keyboard is ours to read in a remote call only: in a local call the program has
// the console's terminal. Its keys and the spies' go to a program on a terminal of its own; a
// transfer's stream has no place for them, and held until it ends they would run as commands.
bool sysop_keys_read() { return run.link != nullptr && (!run.on_pty || relay_key_room() > 0); }

void take_sysop_keys() {
  while (sysop_keys_read() && bios_key_waiting()) {
    uint8_t key = bios_read_key();
    if (run.on_pty) pty_relay_add_key(key);
  }
}

// What the program drew is shown once the relay has nothing more to move at once, and at least
// at the console's repaint rate while it goes on; the painting between cells is bounded as well
// (console_refresh), so that a stalled console or spy holds up nothing but itself.
constexpr long long repaint_interval_ms = 30;

int repaint_timeout_ms(int timeout) {
  if (!program_output_unpainted()) return timeout;
  long long left = program_output_unpainted_since_ms() + repaint_interval_ms - monotonic_ms();
  return wait_shorter(timeout, left > 0 ? static_cast<int>(left) : 0);
}

void repaint_when_due(int ready) {
  if (program_output_unpainted() &&
      (ready == 0 || monotonic_ms() - program_output_unpainted_since_ms() >= repaint_interval_ms))
    program_output_repaint();
}

}  // namespace

ChildStreams child_streams_begin(bool on_terminal) {
  fossil_flush(false);
  signals_defer(true);
  run = ChildRun();
  run.link = fossil_link();
  int terminal = run.link != nullptr && on_terminal ? pty_relay_begin() : -1;
  run.on_pty = run.own_session = terminal >= 0;
  spy_program_starts(run.on_pty);
  if (run.on_pty) return {terminal, terminal, terminal, terminal, true};
  if (run.link != nullptr) {
    ChildStreams streams = run.link->child_begin(fossil_ends());
    streams.own_session = run.own_session = true;
    return streams;
  }
  console_suspend();
  terminal_restore();
  if (terminal_is_open()) return {terminal_fd(), terminal_fd(), terminal_fd()};
  return {0, 1, 2};
}

int child_wait(int pid) {
  // The program makes itself a group leader too; doing it here as well closes the race in which
  // a signal to the group would find no group yet. A program that makes a session of its own
  // can't have a group made for it here, which would prevent that; the leader itself is
  // signalled by pid instead.
  if (!run.own_session) setpgid(pid, pid);
  if (run.link == nullptr && terminal_is_open()) hand_terminal_to(pid);
  process_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  wait_register(wait_child, {child_entries, child_result, child_limit_ms});
  int status = -1;
  for (;;) {
    if (reaped(pid, status)) break;
    if (line_gone()) {
      wait_unregister(wait_child);
      end_group(pid, run.own_session);
      take_terminal_back();
      run.line_gone = true;
      return -1;
    }
    // The program's end, the line, the signals and the sysop all wake the wait; only a carrier
    // that must be looked at, a kernel without pidfd and a repaint still owed need it to end by
    // itself.
    WaitSources sources = wait_on(wait_child) | wait_on(wait_signals) | wait_on(wait_spies);
    if (sysop_keys_read()) sources |= wait_on(wait_keyboard);
    int ready = wait_for(WaitAsk{.sources = sources, .limit_ms = repaint_timeout_ms(-1)});
    take_sysop_keys();
    repaint_when_due(ready);
    fossil_watch_carrier(false);
  }
  wait_unregister(wait_child);
  if (process_fd >= 0) close(process_fd);
  process_fd = -1;
  take_terminal_back();
  // A relay, on a terminal or a socket pair, takes what the program wrote last to the caller.
  if (relay_on()) relay_finish();
  // Whatever of the program's session still runs is ended too.
  if (run.own_session && signal_members(pid, true, 0)) end_group(pid, true);
  return status;
}

void child_streams_end() {
  bool gone_meanwhile = run.line_gone;
  if (relay_on() && !gone_meanwhile) relay_give_back_input();
  relay_close();
  if (run.on_pty) program_output_end();
  if (program_output_unpainted()) program_output_repaint();
  spy_program_ends();
  if (!gone_meanwhile) {
    if (run.link != nullptr) {
      if (!run.on_pty) run.link->child_end(fossil_ends());
    } else {
      terminal_raw();
      console_resume();
    }
    fossil_flush(false);
  }
  run = ChildRun();
  // A call that ends here ends with the signals still deferred, so that no handler starts the
  // exit again on the way out.
  if (!gone_meanwhile) signals_defer(false);
  if (gone_meanwhile || signals_hangup_seen() || fossil_carrier_lost()) dos_exit_carrier_lost();
}
