// The DOS path layer with the caller confined to BBS/FILES of a tree of traps built once:
// symlinks out of the root (absolute, relative, through /proc, in chains and loops), a sibling
// whose name extends the root's, FIFOs and a socket, deep and long-named directories, and drives
// that show the same directories: C: at the tree, D: at "/", E: at BBS (the start drive, as the
// one with the longest host directory holding the working directory) and F: at BBS/FILES/SUB.
//
// Whatever a caller's path reaches must lie inside the root: a host path under the root's, an
// opened file whose content begins with "INSIDE" (every regular file inside does, none outside
// does), a current directory below the root's DOS path, a listing whose entries all resolve inside.
// A FIFO that blocked an open or a read would hang the run and be reported as a timeout.
//
// Input: operations, each one byte then a path up to the next NUL. Output buffers are sized by
// the operation byte and allocated to that exact size, so a write past the size is caught.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_tree.h"
#include "platform/dos.h"
#include "platform/posix/dos_probe.h"
#include "platform/settings.h"

namespace {

char caller_root[128];
constexpr int max_operations = 16;
constexpr int max_listed = 8;

std::string root_host;

void make_fifo(const std::string& relative) {
  if (mkfifo(fuzz_tree::path(relative).c_str(), 0644) != 0) fuzz_tree::fail("mkfifo " + relative);
}

void make_socket(const std::string& relative) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string where = fuzz_tree::path(relative);
  if (where.size() >= sizeof address.sun_path) fuzz_tree::fail("socket path too long");
  std::memcpy(address.sun_path, where.c_str(), where.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fuzz_tree::fail("bind " + relative);
  close(fd);
}

void build_tree() {
  using namespace fuzz_tree;
  const std::string root = make_root();
  make_dir("BBS/FILES/SUB");
  make_dir("BBS/FILES2");
  make_dir("BBS/FILESX");
  write("BBS/SECRET.TXT", "OUTSIDE secret");
  write("BBS/FILES2/OTHER.TXT", "OUTSIDE other");
  write("BBS/FILESX/PREFIX.TXT", "OUTSIDE prefix");
  make_fifo("BBS/OUT_FIFO");

  write("BBS/FILES/INSIDE.TXT", "INSIDE inside");
  write("BBS/FILES/SUB/DEEP.TXT", "INSIDE deep");
  write("BBS/FILES/lower.txt", "INSIDE lower");
  write("BBS/FILES/Mixed.Txt", "INSIDE mixed");
  write("BBS/FILES/.hidden", "INSIDE hidden");
  write("BBS/FILES/a long file name with spaces.text", "INSIDE long one");
  write("BBS/FILES/a long file name, the second.text", "INSIDE long two");
  write("BBS/FILES/EMPTY.TXT", "INSIDE");
  make_fifo("BBS/FILES/PIPE");
  make_fifo("BBS/FILES/SUB/PIPE.TXT");
  make_socket("BBS/FILES/SOCK");

  std::string deep = "BBS/FILES";
  for (int level = 1; level <= 12; ++level) {
    deep += "/D" + std::to_string(level);
    make_dir(deep);
  }
  write(deep + "/LEAF.TXT", "INSIDE leaf");
  std::string wide = "BBS/FILES";
  for (int level = 0; level < 6; ++level) {
    wide += "/" + std::string(200, static_cast<char>('a' + level));
    make_dir(wide);
  }
  write(wide + "/" + std::string(250, 'z') + ".txt", "INSIDE far");
  symlink(root + "/BBS/SECRET.TXT", wide + "/OUT_LINK");

  symlink("/etc", "BBS/FILES/ETC_LINK");
  symlink(root + "/BBS/SECRET.TXT", "BBS/FILES/ABS_LINK");
  symlink("../..", "BBS/FILES/UP_LINK");
  symlink("..", "BBS/FILES/PARENT");
  symlink(".", "BBS/FILES/SELF");
  symlink("/proc/self/root", "BBS/FILES/PROC_LNK");
  symlink("/proc/self/cwd", "BBS/FILES/CWD_LNK");
  symlink("../FILES2", "BBS/FILES/SIDEWAYS");
  symlink("../FILESX", "BBS/FILES/PREFIXED");
  symlink("../OUT_FIFO", "BBS/FILES/OUT_PIPE");
  symlink("SUB", "BBS/FILES/GOOD_DIR");
  symlink(root + "/BBS/FILES/SUB", "BBS/FILES/ABS_GOOD");
  symlink("SUB/../SUB/DEEP.TXT", "BBS/FILES/GOOD.TXT");
  symlink(root + "/BBS/FILES/../FILES2", "BBS/FILES/ABS_DOTS");
  symlink("D1/D2/../../../SECRET.TXT", "BBS/FILES/DOTS_OUT");
  symlink("GOOD_DIR/../UP_LINK", "BBS/FILES/CHAIN");
  symlink("LOOP_B", "BBS/FILES/LOOP_A");
  symlink("LOOP_A", "BBS/FILES/LOOP_B");
  symlink("NOWHERE", "BBS/FILES/DANGLING");
  symlink("../../../../../../../..", "BBS/FILES/SUB/FAR_UP");
  symlink("../GOOD_DIR", "BBS/FILES/SUB/BACK");

  for (auto& host : settings.drive_host) host.clear();
  settings.drive_host[2] = root;
  settings.drive_host[3] = "/";
  settings.drive_host[4] = root + "/BBS";
  settings.drive_host[5] = root + "/BBS/FILES/SUB";
  if (chdir(path("BBS/FILES").c_str()) != 0) fail("chdir");
  char error[256] = "";
  if (!dos_start(error, sizeof error)) fail(std::string("dos_start: ") + error);
  if (!dos_get_current_dir(caller_root, sizeof caller_root)) fail("current directory");
  dos_set_caller_root(caller_root);
  root_host = root + "/BBS/FILES";
  // Directory listings are cached once a directory has been unchanged for a second.
  sleep(2);
}

bool host_inside(const char* host) {
  size_t n = root_host.size();
  return std::strncmp(host, root_host.c_str(), n) == 0 && (host[n] == '\0' || host[n] == '/');
}

// The host path must lie inside whenever the layer gives one.
bool check_host_path(const char* path, size_t size) {
  std::unique_ptr<char[]> out(new char[size]);
  if (!dos_host_path(path, PathOrigin::Caller, out.get(), size)) return false;
  if (std::memchr(out.get(), '\0', size) == nullptr || !host_inside(out.get())) abort();
  return true;
}

void check_open(const char* path, DosOpen mode, bool deny_write) {
  DosFile* file = dos_open(path, mode, PathOrigin::Caller, deny_write);
  if (file == nullptr) return;
  char head[6];
  if (dos_read(file, head, sizeof head) != sizeof head || std::memcmp(head, "INSIDE", sizeof head) != 0) abort();
  dos_rewind(file);
  dos_file_length(file);
  while (dos_getc(file) >= 0) {
  }
  if (!dos_eof(file)) abort();
  dos_close(file);
}

void check_current_dir(size_t size) {
  std::unique_ptr<char[]> out(new char[size]);
  if (dos_get_current_dir(out.get(), size)) {
    size_t n = std::strlen(caller_root);
    if (std::memchr(out.get(), '\0', size) == nullptr) abort();
    if (std::strncmp(out.get(), caller_root, n) != 0 || (out[n] != '\0' && out[n] != '\\')) abort();
  }
  if (!check_host_path(".", 4096)) abort();
}

// Every entry a listing shows (but "." and "..", which DOS shows even at the top) must be
// reachable inside the root under the name shown.
void check_listing(const std::string& pattern, uint8_t mask) {
  size_t cut = pattern.find_last_of("\\/");
  std::string dir = cut != std::string::npos ? pattern.substr(0, cut + 1)
                    : pattern.size() >= 2 && pattern[1] == ':' ? pattern.substr(0, 2)
                                                               : "";
  FindRecord record{};
  int listed = 0;
  for (bool more = dos_find_first(pattern.c_str(), mask, &record, PathOrigin::Caller); more && listed < max_listed;
       more = dos_find_next(&record), ++listed) {
    if (std::memchr(record.name, '\0', sizeof record.name) == nullptr) abort();
    if (std::strcmp(record.name, ".") == 0 || std::strcmp(record.name, "..") == 0) continue;
    if (record.attribute & attr_volume) continue;
    if (!check_host_path((dir + record.name).c_str(), 4096)) abort();
  }
}

struct Operations {
  const uint8_t* data;
  size_t size;
  bool next(uint8_t& op, std::string& path) {
    if (size == 0) return false;
    op = *data++;
    --size;
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    size_t length = end == nullptr ? size : static_cast<size_t>(end - data);
    path.assign(reinterpret_cast<const char*>(data), length);
    size_t used = end == nullptr ? length : length + 1;
    data += used;
    size -= used;
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (root_host.empty()) build_tree();
  Operations in{data, size};
  uint8_t op;
  std::string path, other;
  bool moved = false;
  for (int count = 0; count < max_operations && in.next(op, path); ++count) {
    const char* p = path.c_str();
    switch (op & 7) {
      case 0:
        check_host_path(p, 1 + (op >> 3) * 8);
        break;
      case 1:
        check_open(p, op & 8 ? DosOpen::ReadText : DosOpen::ReadBinary, op & 16);
        break;
      case 2:
        if (dos_change_dir(p, PathOrigin::Caller)) moved = true;
        check_current_dir(1 + (op >> 3) * 8);
        break;
      case 3:
        check_listing(path, static_cast<uint8_t>(op & 0xF8) >> 2);
        break;
      case 4: {
        if (!in.next(op, other)) break;
        const char* q = other.c_str();
        if (dos_same_file(p, q, PathOrigin::Caller) != dos_same_file(q, p, PathOrigin::Caller)) abort();
        if (dos_same_file(p, q, PathOrigin::Caller) && !(check_host_path(p, 4096) && check_host_path(q, 4096))) abort();
        break;
      }
      case 5: {
        std::string host = root_host.substr(0, root_host.size() - (op & 8 ? 10 : 0)) + "/" + path;
        size_t room = 1 + (op >> 4) * 9;
        std::unique_ptr<char[]> out(new char[room]);
        if (dos_path_from_host(host.c_str(), out.get(), room) && std::memchr(out.get(), '\0', room) == nullptr) abort();
        break;
      }
      default:
        check_host_path(p, 4096);
        check_open(p, DosOpen::ReadBinary, false);
        break;
    }
  }
  if (moved) {
    for (const char* home : {"C:\\", "D:\\", "F:\\"}) dos_change_dir(home, PathOrigin::Program);
    dos_change_dir(caller_root, PathOrigin::Program);
  }
  return 0;
}
