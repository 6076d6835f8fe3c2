#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempTree::TempTree() {
  char templ[] = "/tmp/zolt-test-XXXXXX";
  if (mkdtemp(templ) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = templ;
}

TempTree::~TempTree() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string TempTree::path(const std::string& relative) const { return relative.empty() ? root_ : root_ + "/" + relative; }

void TempTree::write(const std::string& relative, const std::string& content) const {
  fs::path target = path(relative);
  fs::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string TempTree::read(const std::string& relative) const {
  std::ifstream in(path(relative), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void TempTree::make_dir(const std::string& relative) const { fs::create_directories(path(relative)); }

void TempTree::symlink(const std::string& target, const std::string& relative) const {
  fs::path link = path(relative);
  fs::create_directories(link.parent_path());
  if (::symlink(target.c_str(), link.c_str()) != 0) throw std::runtime_error("symlink failed: " + link.string());
}

void TempTree::set_mtime(const std::string& relative, int year, int month, int day, int hour, int minute) const {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_isdst = -1;
  utimbuf times{};
  times.actime = times.modtime = std::mktime(&fields);
  utime(path(relative).c_str(), &times);
}

ZoltProcess::ZoltProcess(const ZoltOptions& options) {
  using Link = ZoltOptions::Link;
  int pair[2] = {-1, -1};
  if ((options.link == Link::Socket || options.link == Link::Stdio) &&
      socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    throw std::runtime_error("socketpair failed");
  int errors[2];
  if (pipe2(errors, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int caller_line = pair[1];
    if (options.link == Link::Terminal) {
      // A new session's first terminal opened becomes its controlling terminal.
      setsid();
      caller_line = open(options.terminal.c_str(), O_RDWR | O_CLOEXEC);
      if (caller_line < 0) _exit(125);
      dup2(caller_line, 0);
      dup2(caller_line, 1);
    } else {
      setpgid(0, 0);
      int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
      bool served_on_stdio = options.link == Link::Served && options.served_at < 0;
      int standard = options.link == Link::Stdio ? pair[1] : served_on_stdio ? options.served : null_fd;
      if (options.link == Link::Served) caller_line = options.served;
      if (options.link == Link::Served && options.served_at >= 0) {
        // dup2 onto itself would leave close-on-exec set.
        if (options.served == options.served_at)
          fcntl(options.served, F_SETFD, 0);
        else
          dup2(options.served, options.served_at);
        caller_line = options.served_at;
      }
      dup2(standard, 0);
      dup2(standard, 1);
      if (options.link == Link::Socket) dup2(pair[1], 3);
    }
    dup2(options.error_on_link && caller_line >= 0 ? caller_line : errors[1], 2);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    if (options.user >= 0 && (setgid(static_cast<gid_t>(options.user)) != 0 || setuid(static_cast<uid_t>(options.user)) != 0))
      _exit(125);
    std::vector<std::string> environment = {"PATH=/usr/local/bin:/usr/bin:/bin", "TZ=UTC", "HOME=/tmp"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      bool overridden = false;
      for (const auto& entry : options.env) overridden |= entry.first == name;
      if (const char* value = std::getenv(name); value != nullptr && !overridden)
        environment.push_back(std::string(name) + "=" + value);
    }
    bool link_set = options.link == Link::Served, console_set = options.program_picks_console || options.link == Link::Served;
    for (const auto& [name, value] : options.env) {
      environment.push_back(name + "=" + value);
      link_set |= name == "ZOLT_LINK";
      console_set |= name == "ZOLT_CONSOLE";
    }
    if (!link_set && options.link == Link::Socket) environment.push_back("ZOLT_LINK=fd:3");
    if (!link_set && (options.link == Link::Stdio || options.link == Link::Terminal))
      environment.push_back("ZOLT_LINK=stdio");
    if (!console_set) environment.push_back("ZOLT_CONSOLE=none");
    std::vector<char*> env_pointers;
    for (auto& entry : environment) env_pointers.push_back(entry.data());
    env_pointers.push_back(nullptr);
    const std::string binary = options.binary.empty() ? ZOLT_BINARY : options.binary;
    std::vector<std::string> argument_copies = {binary};
    argument_copies.insert(argument_copies.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& argument : argument_copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execve(binary.c_str(), argv.data(), env_pointers.data());
    _exit(127);
  }
  close(errors[1]);
  error_fd_ = errors[0];
  if (pair[1] >= 0) close(pair[1]);
  if (options.link == Link::Served && options.served >= 0) close(options.served);
  peer_ = pair[0];
}

ZoltProcess::~ZoltProcess() {
  if (status_ == -1 && pid_ > 0) {
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (peer_ >= 0) close(peer_);
  if (error_fd_ >= 0) close(error_fd_);
}

static long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string Incoming::read_until(int fd, const std::string& needle, int timeout_ms) {
  std::string got = std::move(pending_);
  pending_.clear();
  long long deadline = now_ms() + timeout_ms;
  // Only the last needle's length of what has been searched can still begin a match.
  size_t searched = 0;
  while (fd >= 0 && (needle.empty() || got.find(needle, searched) == std::string::npos)) {
    searched = got.size() >= needle.size() ? got.size() - needle.size() + 1 : 0;
    long long left = deadline - now_ms();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::min(left, 50LL))) <= 0) continue;
    char buffer[65536];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      got.append(buffer, static_cast<size_t>(n));
    } else if (hang_up_ends_) {
      break;
    } else {
      usleep(10000);
    }
  }
  return got;
}

std::string Incoming::take_until(int fd, const std::string& needle, int timeout_ms) {
  std::string got = read_until(fd, needle, timeout_ms);
  size_t at = got.find(needle);
  if (at != std::string::npos && !needle.empty()) {
    pending_ = got.substr(at + needle.size());
    got.resize(at + needle.size());
  }
  return got;
}

void ZoltProcess::send(const std::string& bytes) {
  size_t done = 0;
  while (peer_ >= 0 && done < bytes.size()) {
    ssize_t n = ::send(peer_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

void ZoltProcess::close_peer() {
  if (peer_ >= 0) close(peer_);
  peer_ = -1;
}

int ZoltProcess::wait_exit(int timeout_ms) {
  if (status_ != -1) return status_;
  int status = 0;
  if (wait_for([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout_ms)) {
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  status_ = -2;
  return -1;
}

std::string ZoltProcess::standard_error() {
  for (;;) {
    pollfd p{error_fd_, POLLIN, 0};
    if (poll(&p, 1, status_ == -1 ? 0 : 200) <= 0) break;
    char buffer[4096];
    ssize_t n = read(error_fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    error_text_.append(buffer, static_cast<size_t>(n));
  }
  return error_text_;
}

bool ZoltProcess::running() const {
  if (status_ != -1) return false;
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

bool wait_for(const std::function<bool()>& condition, int limit_ms) {
  long long deadline = now_ms() + limit_ms;
  for (;;) {
    if (condition()) return true;
    if (now_ms() > deadline) return false;
    usleep(5000);
  }
}

std::string fetch_screen_dump(pid_t pid, const std::string& path, int limit_ms) {
  unlink(path.c_str());
  kill(pid, SIGUSR1);
  if (!wait_for([&] { return access(path.c_str(), F_OK) == 0; }, limit_ms)) return "";
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string greeting_text(unsigned node, unsigned com, unsigned baud, const std::string& home) {
  return "\x1b[0;37;40m\x1b[2J" + home + "\x0c" + home + "\n\r ZOLT Version 0.0\n\r Compiled: Apr 12 1994 at 19:20:51\r\n" +
         " Running on node " + std::to_string(node) + " at COM" + std::to_string(com) + " at " + std::to_string(baud) +
         " baud\r\n\r\n Type \"HELP\" or \"?\" for accepted commands\r\n";
}

std::string numbered_lines(const std::string& word, int count) {
  std::string text;
  for (int line = 1; line <= count; ++line) text += word + " " + std::to_string(line) + "\r\n";
  return text;
}

int run_zolt(const ZoltOptions& options, std::string* error_output, int timeout_ms) {
  ZoltProcess process(options);
  int code = process.wait_exit(timeout_ms);
  if (error_output != nullptr) *error_output = process.standard_error();
  return code;
}

std::vector<std::pair<std::string, std::string>> preload_env(const std::string& library) {
  std::string asan = "verify_asan_link_order=0";
  if (const char* value = std::getenv("ASAN_OPTIONS")) asan = std::string(value) + ":" + asan;
  return {{"LD_PRELOAD", library}, {"ASAN_OPTIONS", asan}};
}

std::vector<std::pair<std::string, std::string>> faketime_env(const std::string& when) {
  auto env = preload_env("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
  env.push_back({"FAKETIME", when});
  env.push_back({"FAKETIME_DONT_FAKE_MONOTONIC", "1"});
  return env;
}

std::string run_transcript(const ZoltOptions& options, const std::string& input, int* exit_code) {
  ZoltProcess zolt(options);
  zolt.send(input);
  std::string got = zolt.read_until("\x01never\x01", 8000);
  int code = zolt.wait_exit(2000);
  if (exit_code != nullptr) *exit_code = code;
  return got;
}

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::string shell_quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

PtyLine::PtyLine() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || fcntl(master_, F_SETFD, FD_CLOEXEC) != 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("no pseudo-terminal");
  slave_ = ptsname(master_);
}

PtyLine::~PtyLine() { close(); }

bool PtyLine::send(const std::string& bytes) {
  return master_ >= 0 && write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

void PtyLine::close() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}
