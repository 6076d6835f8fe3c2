#include "platform/keyed_hash.h"

#include <fcntl.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/siphash.h"

namespace {

bool read_urandom(uint8_t* key, size_t length) {
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t got = 0;
  while (got < length) {
    ssize_t n = read(fd, key + got, length - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  return got == length;
}

// From the kernel's generator; a kernel without getrandom has /dev/urandom. Should both fail,
// the clock and the process id still give every call a key of its own, if a guessable one.
void draw_key(uint8_t key[16]) {
  size_t got = 0;
  while (got < 16) {
    ssize_t n = getrandom(key + got, 16 - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got == 16 || read_urandom(key, 16)) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t words[2] = {static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30),
                       static_cast<uint64_t>(getpid())};
  std::memcpy(key, words, 16);
}

const uint8_t* process_key() {
  static uint8_t key[16];
  static bool drawn = false;
  if (!drawn) {
    draw_key(key);
    drawn = true;
  }
  return key;
}

}  // namespace

uint64_t keyed_hash(const void* bytes, size_t length) { return siphash(1, 3, process_key(), bytes, length); }
