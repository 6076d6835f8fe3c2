#pragma once
// Coverage from a forked child. libFuzzer reads its inline 8-bit counters in this process once
// the input has run; a child's counters are its own copy-on-write pages and would be lost. The
// child moves the pages that hold the counters onto a shared memory file, with what they held at
// the fork, so that every count it makes lands there too, up to its crash or its _exit; the
// parent takes the counts over once the child has ended. Only the child's pages move: what else
// those pages hold (neighbouring globals) stays private to each process as before.
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace shared_coverage {

struct Counters {
  uint8_t* begin = nullptr;
  uint8_t* end = nullptr;
};

// The counters' section, looked up in this executable's section headers: naming its start and
// stop symbols here would give this file a second, empty pair of them, and the fuzzer's
// registration of the counters could end up with that one.
inline Counters find_counters() {
  Counters found;
  int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return found;
  std::vector<char> image;
  char chunk[65536];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) image.insert(image.end(), chunk, chunk + n);
  close(fd);
  if (image.size() < sizeof(Elf64_Ehdr)) return found;
  Elf64_Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  if (header.e_shoff + size_t{header.e_shnum} * sizeof(Elf64_Shdr) > image.size() || header.e_shstrndx >= header.e_shnum)
    return found;
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  std::memcpy(sections.data(), image.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
  const Elf64_Shdr& names = sections[header.e_shstrndx];
  uintptr_t bias = 0;
  dl_iterate_phdr([](dl_phdr_info* info, size_t, void* out) {
    *static_cast<uintptr_t*>(out) = info->dlpi_addr;
    return 1;  // the first is the executable
  }, &bias);
  for (const Elf64_Shdr& section : sections) {
    size_t at = names.sh_offset + section.sh_name;
    if (at >= image.size() || std::strncmp(image.data() + at, "__sancov_cntrs", image.size() - at) != 0) continue;
    found.begin = reinterpret_cast<uint8_t*>(bias + section.sh_addr);
    found.end = found.begin + section.sh_size;
  }
  return found;
}

struct Pages {
  Counters counters;
  uint8_t* begin = nullptr;  // page-aligned, holding the counters
  size_t length = 0;
  int memfd = -1;
  uint8_t* view = nullptr;  // the parent's own mapping of the file
};

inline Pages& pages() {
  static Pages p;
  return p;
}

// Once, in the parent.
inline void prepare() {
  Pages& p = pages();
  if (p.view != nullptr) return;
  p.counters = find_counters();
  if (p.counters.begin == p.counters.end) std::abort();
  uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t first = reinterpret_cast<uintptr_t>(p.counters.begin) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(p.counters.end) + page - 1) & ~(page - 1);
  p.begin = reinterpret_cast<uint8_t*>(first);
  p.length = end - first;
  p.memfd = memfd_create("zolt-fuzz-counters", MFD_CLOEXEC);
  if (p.memfd < 0 || ftruncate(p.memfd, static_cast<off_t>(p.length)) != 0) std::abort();
  void* view = mmap(nullptr, p.length, PROT_READ | PROT_WRITE, MAP_SHARED, p.memfd, 0);
  if (view == MAP_FAILED) std::abort();
  p.view = static_cast<uint8_t*>(view);
}

// In the child, first thing after the fork (it has one thread, so nothing writes meanwhile).
// Raw system calls: the pages hold the redzones of neighbouring globals, which the sanitizer's
// memcpy would refuse to read, and its mmap would take the pages for new memory.
inline void share_in_child() {
  Pages& p = pages();
  if (p.view == nullptr) return;
  // Every argument a full register wide: a variadic int leaves the upper half undefined.
  long fd = p.memfd, none = 0;
  if (syscall(SYS_pwrite64, fd, p.begin, p.length, none) != static_cast<long>(p.length)) _exit(99);
  long mapped = syscall(SYS_mmap, p.begin, p.length, long{PROT_READ | PROT_WRITE}, long{MAP_SHARED | MAP_FIXED}, fd, none);
  if (mapped != reinterpret_cast<long>(p.begin)) _exit(99);
}

// In the parent, after the child has ended: the child started from the parent's counts, so the
// larger of the two is the run's.
inline void take_from_child() {
  Pages& p = pages();
  if (p.view == nullptr) return;
  const uint8_t* child = p.view + (p.counters.begin - p.begin);
  for (uint8_t* counter = p.counters.begin; counter < p.counters.end; ++counter, ++child)
    if (*child > *counter) *counter = *child;
}

}  // namespace shared_coverage
