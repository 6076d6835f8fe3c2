#include "platform/host_password.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/settings.h"

namespace {

const char variable[] = "ZOLT_PASSWORD";
const char fd_variable[] = "ZOLT_PASSWORD_FD";

// A variable that the program was started with is held where /proc/PID/environ reads it, and
// unsetenv only drops the pointer: the bytes are overwritten first, every copy of the name's.
void forget(const char* name) {
  size_t length = std::strlen(name);
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=') {
      char* value = *entry + length + 1;
      std::memset(value, 0, std::strlen(value));
    }
  unsetenv(name);
}

void copy_cut(char* target, size_t size, const char* text, size_t length) {
  if (length > size - 1) length = size - 1;
  std::memcpy(target, text, length);
  target[length] = '\0';
}

bool parse_fd(const char* text, int& fd) {
  if (*text == '\0' || std::strlen(text) > 6 || std::strspn(text, "0123456789") != std::strlen(text)) return false;
  fd = std::atoi(text);
  return true;
}

// The first line, without its CR LF; what follows it is never needed, so the reads stop there.
bool read_first_line(int fd, char* password, size_t size, char* reason, size_t reason_size) {
  char text[512];
  size_t used = 0;
  while (used < sizeof text) {
    ssize_t got = read(fd, text + used, sizeof text - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      std::snprintf(reason, reason_size, "%s: can't read descriptor %d: %s", fd_variable, fd, std::strerror(errno));
      close(fd);
      std::memset(text, 0, sizeof text);  // part of the password may be in it already
      return false;
    }
    if (got == 0 || std::memchr(text + used, '\n', static_cast<size_t>(got)) != nullptr) {
      used += static_cast<size_t>(got);
      break;
    }
    used += static_cast<size_t>(got);
  }
  close(fd);
  const char* end = static_cast<const char*>(std::memchr(text, '\n', used));
  size_t length = end != nullptr ? static_cast<size_t>(end - text) : used;
  if (length > 0 && text[length - 1] == '\r') --length;
  copy_cut(password, size, text, length);
  std::memset(text, 0, sizeof text);
  return true;
}

bool take(char* password, size_t size, char* reason, size_t reason_size) {
  if (const char* fd_text = std::getenv(fd_variable)) {
    int fd = -1;
    // The standard streams and the caller's link are what the call runs on: never read as a password.
    if (!parse_fd(fd_text, fd) || fd < 3 || fd == settings.link_fd) {
      std::snprintf(reason, reason_size, "%s: must name an inherited descriptor above 2 that is not the link's", fd_variable);
      return false;
    }
    return read_first_line(fd, password, size, reason, reason_size);
  }
  if (const char* value = std::getenv(variable)) {
    copy_cut(password, size, value, std::strlen(value));
    return true;
  }
  std::snprintf(reason, reason_size, "the sysop password argument is - but neither %s nor %s is set", fd_variable,
                variable);
  return false;
}

}  // namespace

bool take_host_password(bool wanted, char* password, size_t size, char* reason, size_t reason_size) {
  bool taken = !wanted || take(password, size, reason, reason_size);
  forget(variable);
  forget(fd_variable);
  return taken;
}
