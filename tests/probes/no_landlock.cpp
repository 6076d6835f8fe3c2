// Preloaded into a program, plays a kernel without Landlock: its calls fail with ENOSYS, as
// where the kernel was built without it. Every other system call goes through.
#include <dlfcn.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdarg>

extern "C" long syscall(long number, ...) {
  va_list list;
  va_start(list, number);
  long arguments[6];
  for (long& argument : arguments) argument = va_arg(list, long);
  va_end(list);
  if (number == SYS_landlock_create_ruleset || number == SYS_landlock_add_rule ||
      number == SYS_landlock_restrict_self) {
    errno = ENOSYS;
    return -1;
  }
  using Real = long (*)(long, ...);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "syscall"));
  return real(number, arguments[0], arguments[1], arguments[2], arguments[3], arguments[4], arguments[5]);
}
