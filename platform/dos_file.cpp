#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dos.h"
#include "platform/dos_names.h"
#include "platform/dos_tree.h"

struct DosFile {
  int fd = -1;
  DosOpen mode = DosOpen::ReadBinary;
  bool at_end = false;     // a read found nothing more: the end-of-file state
  bool stopped = false;    // text mode met Ctrl-Z: nothing after it is read
  size_t pos = 0, len = 0;
  size_t buffer_start = 0;  // file offset of the buffer's first byte
  size_t next_offset = 0;   // file offset that the next host read fetches
  unsigned char buffer[16384];
};

namespace {

constexpr unsigned char ctrl_z = 26;

bool reads(DosOpen mode) { return mode == DosOpen::ReadText || mode == DosOpen::ReadBinary; }

bool fill(DosFile* file) {
  if (file->stopped) return false;
  for (;;) {
    ssize_t n = read(file->fd, file->buffer, sizeof file->buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    file->buffer_start = file->next_offset;
    file->next_offset += static_cast<size_t>(n);
    file->pos = 0;
    file->len = static_cast<size_t>(n);
    return true;
  }
}

bool write_all(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int open_flags(DosOpen mode) {
  switch (mode) {
    case DosOpen::ReadText:
    case DosOpen::ReadBinary:
      return O_RDONLY;
    case DosOpen::CreateText:
    case DosOpen::CreateBinary:
      return O_WRONLY | O_CREAT | O_TRUNC;
    case DosOpen::AppendBinary:
      return O_WRONLY | O_CREAT | O_APPEND;
  }
  return O_RDONLY;
}

// Only regular files are files: a look at the type through O_PATH keeps the real open from ever
// touching a FIFO or a device, and the check after the open settles any race with a swap.
bool regular_or_missing(const HostEntry& entry) {
  int fd = open_below(entry.base_fd, entry.resolve, entry.relative(), O_PATH);
  if (fd < 0) return errno == ENOENT;
  struct stat info {};
  bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  close(fd);
  return regular;
}

// A read lock on the open file description, whole file, without waiting: it fails while another
// process holds a write lock, and stops others from taking one while we read.
bool deny_writers(int fd) {
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

}  // namespace

DosFile* dos_open(const char* path, DosOpen mode, PathOrigin origin, bool deny_write) {
  HostEntry entry;
  bool creates = !reads(mode);
  if (!resolve_dos_path(path, origin, creates, entry) || entry.name.empty()) return nullptr;
  if (!entry.exists && !is_short_name(entry.name)) return nullptr;
  if (entry.exists && !regular_or_missing(entry)) return nullptr;
  int fd = open_below(entry.base_fd, entry.resolve, entry.relative(), open_flags(mode) | O_NONBLOCK, 0666);
  if (fd < 0) return nullptr;
  struct stat info {};
  int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
      (deny_write && reads(mode) && !deny_writers(fd))) {
    close(fd);
    return nullptr;
  }
  DosFile* file = new DosFile;
  file->fd = fd;
  file->mode = mode;
  return file;
}

int dos_getc(DosFile* file) {
  if (!reads(file->mode)) {
    file->at_end = true;
    return -1;
  }
  for (;;) {
    if (file->pos == file->len && !fill(file)) {
      file->at_end = true;
      return -1;
    }
    unsigned char c = file->buffer[file->pos++];
    if (file->mode == DosOpen::ReadBinary) return c;
    if (c == '\r') continue;
    if (c == ctrl_z) {
      file->stopped = true;
      file->pos = file->len;
      file->at_end = true;
      return -1;
    }
    return c;
  }
}

bool dos_eof(const DosFile* file) { return file->at_end; }

size_t dos_read(DosFile* file, void* buffer, size_t size) {
  unsigned char* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  if (file->mode == DosOpen::ReadBinary) {
    while (done < size) {
      if (file->pos == file->len && !fill(file)) {
        file->at_end = true;
        break;
      }
      size_t n = std::min(size - done, file->len - file->pos);
      std::memcpy(out + done, file->buffer + file->pos, n);
      file->pos += n;
      done += n;
    }
    return done;
  }
  while (done < size) {
    int c = dos_getc(file);
    if (c < 0) break;
    out[done++] = static_cast<unsigned char>(c);
  }
  return done;
}

bool dos_write(DosFile* file, const void* buffer, size_t size) {
  if (reads(file->mode)) return false;
  const char* bytes = static_cast<const char*>(buffer);
  if (file->mode != DosOpen::CreateText) return write_all(file->fd, bytes, size);
  std::string text;
  text.reserve(size + size / 8);
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] == '\n') text += '\r';
    text += bytes[i];
  }
  return write_all(file->fd, text.data(), text.size());
}

// Description files are rewound once for every entry they might describe; when the buffer
// still holds the file's start, reading starts again from it without asking the host.
void dos_rewind(DosFile* file) {
  file->at_end = file->stopped = false;
  if (file->buffer_start == 0 && file->len > 0) {
    file->pos = 0;
    return;
  }
  lseek(file->fd, 0, SEEK_SET);
  file->pos = file->len = 0;
  file->buffer_start = file->next_offset = 0;
}

uint32_t dos_file_length(DosFile* file) {
  struct stat info {};
  if (fstat(file->fd, &info) != 0) return 0;
  return info.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(info.st_size);
}

// The descriptor and the DosFile are released whatever close reports. A file read here always
// closes (callers that retry a failed close then never touch a released file); for a written
// file false says that its data may not have reached the disk.
bool dos_close(DosFile* file) {
  if (file == nullptr) return true;
  bool ok = close(file->fd) == 0 || errno == EINTR || reads(file->mode);
  delete file;
  return ok;
}
