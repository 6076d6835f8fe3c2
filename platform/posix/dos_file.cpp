#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/control_codes.h"
#include "platform/dos.h"
#include "platform/posix/append_line.h"
#include "platform/posix/dos_names.h"
#include "platform/posix/dos_probe.h"
#include "platform/posix/dos_replace.h"
#include "platform/posix/dos_tree.h"
#include "platform/posix/write_all.h"

// What tells one state of a file from another: an edit in place changes the size or the times,
// a save by rename the inode.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{}, changed{};
};

struct DosFile {
  int fd = -1;
  DosOpen mode = DosOpen::ReadBinary;
  // For reading: how the file was found, so that a rewind can tell whether the path now names
  // another file, and the state of the file when its start was last read. The DOS path ends in
  // the host name when the file was found under it as typed.
  PathOrigin origin = PathOrigin::Program;
  bool deny_write = false;
  int no_follow = 0;  // O_NOFOLLOW when a symlink in the file's place must not be followed
  std::string dos_path, host_path;
  FileStamp stamp;
  bool at_end = false;     // a read found nothing more: the end-of-file state
  bool stopped = false;    // text mode met Ctrl-Z: nothing after it is read
  size_t pos = 0, len = 0;
  size_t buffer_start = 0;  // file offset of the buffer's first byte
  size_t next_offset = 0;   // file offset that the next host read fetches
  bool rewound = false;     // the next read starts again from the file's start
  size_t kept = 0;          // at a rewind: how much of the file's start the buffer still held
  // For creating: fd is the new file under its temporary name until the close puts it in place,
  // which a failed write forbids.
  Replacement replacement;
  bool write_failed = false;
  int lock_error = 0;  // appending: why a line went in without the file's lock (errno), or 0
  unsigned char buffer[16384];
};

namespace {

bool reads(DosOpen mode) { return mode == DosOpen::ReadText || mode == DosOpen::ReadBinary; }
bool creates(DosOpen mode) { return mode == DosOpen::CreateText || mode == DosOpen::CreateBinary; }

// Only regular files are files: a look at the type through O_PATH keeps the real open from ever
// touching a FIFO or a device, and the check after the open settles any race with a swap.
bool regular_or_missing(const HostEntry& entry, int no_follow) {
  int fd = open_below(entry.base_fd, entry.resolve, entry.relative(), O_PATH | no_follow);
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

// A regular file at the entry, opened with flags; -1 for anything else.
int open_regular(const HostEntry& entry, int flags, struct stat& info) {
  if (entry.exists && !regular_or_missing(entry, flags & O_NOFOLLOW)) return -1;
  int fd = open_below(entry.base_fd, entry.resolve, entry.relative(), flags | O_NONBLOCK, 0666);
  if (fd < 0) return -1;
  int status = fcntl(fd, F_GETFL);
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The descriptor for a created file: its new content under a temporary name. An existing file
// is replaced only when we may write it, and never one without any write permission bit: root
// opens such a file for writing all the same, so the bits themselves decide.
int open_replacement(const HostEntry& entry, Replacement& replacement) {
  struct stat old {};
  int old_fd = -1;
  if (entry.exists) {
    old_fd = open_regular(entry, O_WRONLY, old);
    if (old_fd < 0) return -1;
    if (!may_append(old_fd, false)) {
      close(old_fd);
      return -1;
    }
  }
  int fd = begin_replacement(entry, old_fd, old, replacement);
  if (old_fd >= 0) close(old_fd);
  return fd;
}

// A file that was missing at the look before the open and is empty now is the one the open made.
int open_append(const HostEntry& entry) {
  struct stat info {};
  int fd = open_regular(entry, O_WRONLY | O_CREAT | O_APPEND, info);
  if (fd >= 0 && !may_append(fd, !entry.exists)) {
    close(fd);
    return -1;
  }
  return fd;
}

FileStamp stamp_of(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool same_stamp(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && same_time(a.modified, b.modified) &&
         same_time(a.changed, b.changed);
}

// Editors save by writing a new file and renaming it over the old one, which leaves our
// descriptor on the old file. When the path names another file now, that one is opened in its
// place, through the same confined walk as the first open; true when it was.
bool follow_replacement(DosFile* file) {
  struct stat named {};
  if (file->host_path.empty() || stat(file->host_path.c_str(), &named) != 0) return false;
  if (named.st_dev == file->stamp.device && named.st_ino == file->stamp.inode) return false;
  HostEntry entry;
  struct stat info {};
  int fd = -1;
  if (!resolve_dos_path(file->dos_path.c_str(), file->origin, false, entry, false) ||
      (fd = open_regular(entry, O_RDONLY | file->no_follow, info)) < 0)
    return false;
  if (file->deny_write && !deny_writers(fd)) {
    close(fd);
    return false;
  }
  close(file->fd);
  file->fd = fd;
  file->stamp = stamp_of(info);
  return true;
}

// The first read after a rewind: the buffered start serves again while the file is unchanged
// (true); otherwise the next host read fetches the start.
bool restart(DosFile* file) {
  file->rewound = false;
  bool replaced = follow_replacement(file);
  struct stat info {};
  bool known = fstat(file->fd, &info) == 0;
  if (!replaced && known && same_stamp(stamp_of(info), file->stamp) && file->kept > 0) {
    file->pos = 0;
    file->len = file->kept;
    return true;
  }
  // Taken before the read from the start, so an edit during that read shows at the next rewind.
  if (known) file->stamp = stamp_of(info);
  lseek(file->fd, 0, SEEK_SET);
  file->buffer_start = file->next_offset = 0;
  return false;
}

bool fill(DosFile* file) {
  if (file->stopped) return false;
  if (file->rewound && restart(file)) return true;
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

char open_failure[128] = "";

// The reason is taken from errno as the failed step left it, or given where the system had no
// word for it.
DosFile* failed_open(const char* reason) {
  std::snprintf(open_failure, sizeof open_failure, "%s", reason);
  return nullptr;
}

DosFile* open_file(const char* path, DosOpen mode, PathOrigin origin, bool deny_write, int no_follow) {
  HostEntry entry;
  errno = 0;
  // A name that nothing in its directory matches fails without a word from the system, and a
  // symlink that leads off its drive (EXDEV) does not exist for the program.
  if (!resolve_dos_path(path, origin, !reads(mode), entry, false))
    return failed_open(std::strerror(errno != 0 && errno != EXDEV ? errno : ENOENT));
  if (entry.name.empty()) return failed_open(std::strerror(EISDIR));
  if (!entry.exists && !is_short_name(entry.name)) return failed_open("the name is no DOS name");
  struct stat info {};
  Replacement replacement;
  errno = 0;
  int fd = creates(mode) ? open_replacement(entry, replacement)
           : mode == DosOpen::AppendBinary ? open_append(entry)
                                            : open_regular(entry, O_RDONLY | no_follow, info);
  // Without a word from the system, the entry was no regular file, or one that is not written to
  // for want of a write permission bit.
  if (fd < 0)
    return failed_open(errno != 0 ? std::strerror(errno) : reads(mode) ? "it is not a regular file" : std::strerror(EACCES));
  if (deny_write && reads(mode) && !deny_writers(fd)) {
    close(fd);
    return failed_open("another program holds it open for writing");
  }
  DosFile* file = new DosFile;
  file->fd = fd;
  file->mode = mode;
  file->replacement = replacement;
  if (reads(mode)) {
    file->origin = origin;
    file->deny_write = deny_write;
    file->no_follow = no_follow;
    file->dos_path = dos_path_text(entry.drive, entry.shown);
    file->host_path = entry.host_path();
    file->stamp = stamp_of(info);
  }
  return file;
}

}  // namespace

DosFile* dos_open(const char* path, DosOpen mode, PathOrigin origin, bool deny_write) {
  return open_file(path, mode, origin, deny_write, 0);
}

const char* dos_open_failure() { return open_failure; }

DosFile* dos_open_no_symlink(const char* path, DosOpen mode, PathOrigin origin, bool deny_write) {
  return open_file(path, mode, origin, deny_write, O_NOFOLLOW);
}

DosFile* dos_open_host_text(const char* host_path) {
  // Without waiting: a FIFO put in the file's place must not hold the start-up.
  int fd = open(host_path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat info {};
  int status = fcntl(fd, F_GETFL);
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    close(fd);
    errno = 0;
    return nullptr;
  }
  DosFile* file = new DosFile;
  file->fd = fd;
  file->mode = DosOpen::ReadText;
  file->stamp = stamp_of(info);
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

namespace {

bool write_bytes(DosFile* file, const char* bytes, size_t size) {
  if (file->mode == DosOpen::AppendBinary) {
    int lock_error = 0;
    bool whole = append_line(file->fd, bytes, size, lock_error);
    if (lock_error != 0) file->lock_error = lock_error;
    return whole;
  }
  if (file->mode != DosOpen::CreateText) return write_all(file->fd, bytes, size);
  std::string text;
  text.reserve(size + size / 8);
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] == '\n') text += '\r';
    text += bytes[i];
  }
  return write_all(file->fd, text.data(), text.size());
}

}  // namespace

bool dos_write(DosFile* file, const void* buffer, size_t size) {
  if (reads(file->mode)) return false;
  bool written = write_bytes(file, static_cast<const char*>(buffer), size);
  if (!written) file->write_failed = true;
  return written;
}

const char* dos_append_lock_failure(const DosFile* file) {
  if (file->lock_error == 0) return nullptr;
  if (file->lock_error != ETIMEDOUT) return std::strerror(file->lock_error);
  static char waited[64];
  std::snprintf(waited, sizeof waited, "it was not had within %d ms", line_lock_wait_ms);
  return waited;
}

// Description files are rewound once for every entry they might describe, so a rewind only
// marks the file: the next read, which may come long after (protocol.bbs is rewound before the
// protocol key is awaited), looks whether the buffered start is still the file on the disk.
void dos_rewind(DosFile* file) {
  file->at_end = file->stopped = false;
  if (!reads(file->mode)) {
    lseek(file->fd, 0, SEEK_SET);
    return;
  }
  if (!file->rewound) file->kept = file->buffer_start == 0 ? file->len : 0;
  file->rewound = true;
  file->pos = file->len = 0;
}

uint32_t dos_file_length(DosFile* file) {
  struct stat info {};
  if (fstat(file->fd, &info) != 0) return 0;
  return info.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(info.st_size);
}

// The descriptor and the DosFile are released whatever close reports. A file read here always
// closes (callers that retry a failed close then never touch a released file); for a written
// file false says that its data may not have reached the disk, and a created file then leaves
// the one it was to replace as it was.
bool dos_close(DosFile* file) {
  if (file == nullptr) return true;
  bool ok;
  if (creates(file->mode))
    ok = finish_replacement(file->fd, file->replacement, !file->write_failed);
  else
    ok = (close(file->fd) == 0 || errno == EINTR || reads(file->mode)) && !file->write_failed;
  delete file;
  return ok;
}

uint32_t dos_tell(const DosFile* file) {
  if (file->rewound) return 0;
  size_t offset = file->buffer_start + file->pos;
  return offset >= 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(offset);
}

namespace {

// What a rewind would act on: another file at the path, or this one edited since its start was read.
bool changed_on_disk(const DosFile* file) {
  struct stat info {};
  if (!file->host_path.empty() && stat(file->host_path.c_str(), &info) == 0 &&
      (info.st_dev != file->stamp.device || info.st_ino != file->stamp.inode))
    return true;
  return fstat(file->fd, &info) != 0 || !same_stamp(stamp_of(info), file->stamp);
}

}  // namespace

bool dos_seek(DosFile* file, uint32_t offset) {
  if (!reads(file->mode) || offset == 0xFFFFFFFF || changed_on_disk(file)) return false;
  // Within the buffer (a lookup near the last one) no host read is needed.
  if (!file->rewound && offset >= file->buffer_start && offset - file->buffer_start <= file->len) {
    file->pos = offset - file->buffer_start;
  } else {
    if (lseek(file->fd, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
    file->buffer_start = file->next_offset = offset;
    file->pos = file->len = 0;
  }
  file->rewound = false;
  file->at_end = file->stopped = false;
  return true;
}
