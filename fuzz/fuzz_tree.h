#pragma once
// A scratch directory tree for one fuzzing process, in memory when /dev/shm is there, removed
// when the process ends. Set-up failures abort: a target that cannot build its tree proves nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dos.h"
#include "platform/settings.h"

namespace fuzz_tree {

inline std::string& root_storage() {
  static std::string root;
  return root;
}

inline void remove_root() {
  std::error_code ignored;
  if (!root_storage().empty()) std::filesystem::remove_all(root_storage(), ignored);
}

[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz set-up: %s\n", what.c_str());
  std::abort();
}

// Makes the tree once and gives its host path (no trailing slash).
inline const std::string& make_root() {
  std::string& root = root_storage();
  if (!root.empty()) return root;
  std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string templ = base + "/zolt-fuzz-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) fail("mkdtemp in " + base);
  // The real path, so that host paths the DOS layer hands back can be compared as text.
  char* real = realpath(templ.c_str(), nullptr);
  if (real == nullptr) fail("realpath " + templ);
  root = real;
  std::free(real);
  std::atexit(remove_root);
  return root;
}

inline std::string path(const std::string& relative) { return make_root() + "/" + relative; }

inline void make_dir(const std::string& relative) {
  std::error_code error;
  std::filesystem::create_directories(path(relative), error);
  if (error) fail("mkdir " + relative);
}

// Writes the whole file in one go; its directory must exist.
inline void write(const std::string& relative, const void* bytes, size_t size) {
  int fd = open(path(relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("create " + relative);
  const char* p = static_cast<const char*>(bytes);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n <= 0) fail("write " + relative);
    p += n;
    size -= static_cast<size_t>(n);
  }
  close(fd);
}

inline void write(const std::string& relative, const std::string& text) { write(relative, text.data(), text.size()); }

inline void symlink(const std::string& target, const std::string& relative) {
  if (::symlink(target.c_str(), path(relative).c_str()) != 0) fail("symlink " + relative);
}

// Drive C: at the tree, the host working directory and the current DOS directory at `relative`.
inline void start_dos_in(const std::string& relative) {
  for (auto& host : settings.drive_host) host.clear();
  settings.drive_host[2] = make_root();
  if (chdir(path(relative).c_str()) != 0) fail("chdir " + relative);
  char error[256] = "";
  if (!dos_start(error, sizeof error)) fail(std::string("dos_start: ") + error);
}

}  // namespace fuzz_tree
