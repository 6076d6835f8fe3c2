#pragma once
// DOS services on the host file system. Everything above the platform sees DOS paths only:
// drive letter, colon, backslashes, upper case, 8.3 names.
#include <cstddef>
#include <cstdint>

struct FindRecord {
  uint8_t search_state[21];  // the platform's own; untouched by callers between find-first and find-next
  uint8_t attribute;
  uint16_t time;  // DOS packed: hours << 11 | minutes << 5 | seconds / 2
  uint16_t date;  // DOS packed: (year - 1980) << 9 | month << 5 | day
  uint32_t size;
  char name[13];  // 8.3, upper case, NUL-terminated
};

enum : uint8_t {
  attr_read_only = 0x01,
  attr_hidden = 0x02,
  attr_system = 0x04,
  attr_volume = 0x08,
  attr_directory = 0x10,
  attr_archive = 0x20,
};

// Where a path came from. Caller paths are confined to the caller's root (see
// dos_set_caller_root); the program's own files in the home directory are opened as they are.
enum class PathOrigin { Program, Caller };

// Reads the drive map and takes the host working directory as the current DOS directory: the
// drive with the longest host directory holding it (its logical form $PWD and its physical form
// are both tried), each component under the name listings show it by.
// Returns false with a one-line reason in `error` when a drive's host directory can't be opened
// as a directory, the host directory lies on no drive, or its DOS text would not fit 127 characters.
// Paths: "X:" picks a drive and a path without "\" after it is relative to that drive's current
// directory; "/" separates like "\"; "." is dropped and ".." never climbs above the drive's root.
// Each component matches an exact host name first, then a shown (8.3 or NAME~N.EXT) name, then
// a host name that differs only in letter case. A symlink whose target lies outside its drive's
// host directory does not exist (a drive at "/" has no such check).
bool dos_start(char* error, size_t error_size);

// The current directory, "C:\BBS\FILES" form (no trailing backslash except at a drive root).
// False when it does not fit the 128 bytes (then `out` is empty).
bool dos_get_current_dir(char* out, size_t size);
// Fails, leaving everything as it was, when the path is no directory or its text would pass 127
// characters. On another drive it changes that drive's current directory only, as DOS did.
bool dos_change_dir(const char* path, PathOrigin origin);
uint8_t dos_get_current_drive();  // 0 is A
// True when dos_change_dir would enter the path; nothing changes. A trial change of directory
// followed by a change back by name could be sent elsewhere by a rename in the tree meanwhile.
bool dos_is_directory(const char* path, PathOrigin origin);

// The current drive and directory, held by descriptor to come back to after something that may
// move them (a caller's CD, an external program's "CD"): the way back can't be redirected by a
// rename in the tree, as a change of directory by name could be.
struct DosHeldDir;
DosHeldDir* dos_hold_current_dir();
void dos_return_to(DosHeldDir* held);  // back there; the hold is released
void dos_release(DosHeldDir* held);    // released where we are

// While a root is set, every Caller path must resolve, symlinks followed, inside that directory
// or it behaves as not found. nullptr lifts the confinement (sysop mode). A root that does not
// resolve confines to nothing: every Caller path is then not found.
void dos_set_caller_root(const char* dos_dir);
// True when the host working directory lies within the caller's root, or no root is set. Someone
// who may write both inside the tree and outside it can move the caller's directory out, and the
// working directory goes with it; a program started there would run outside.
bool dos_current_dir_in_caller_root();

// Names created here (directories, files, rename targets) must be valid 8.3 names.
bool dos_make_dir(const char* path, PathOrigin origin);
bool dos_remove_dir(const char* path, PathOrigin origin);  // not the current directory
// Regular files only; a symlink is deleted as the link, never its target.
bool dos_delete_file(const char* path, PathOrigin origin);
// Never over an existing entry; a change of letter case alone is allowed.
bool dos_rename_file(const char* from, const char* to, PathOrigin origin);

// DOS wildcard pattern in the last component, DOS attribute-mask rule, order: "." and ".."
// first (never at a drive root), then by name. The entries are taken at find-first; find-next
// walks that snapshot and ends when another find-first has begun. Sizes above 4 GiB show as
// FFFFFFFFh; dates are clamped to 1980-01-01 .. 2107-12-31. Attributes: directory by type,
// archive for regular files, system for anything else, hidden for host names beginning with
// ".", read-only when we may not write it or it has no write permission bit at all.
bool dos_find_first(const char* pattern, uint8_t mask, FindRecord* record, PathOrigin origin);
// The same search, but only of the entries shown under their own names (host names that are 8.3
// names, upper-cased), never of a NAME~N.EXT: for files that other programs put in a directory
// under 8.3 names (node messages), where a large directory is then searched without giving
// every other name its short name.
bool dos_find_own_first(const char* pattern, uint8_t mask, FindRecord* record, PathOrigin origin);
// One reading of the directory `dos_dir` (a program path) serves the own-name searches of it
// (dos_find_own_first) and, with lookups_too, the lookups of 8.3 names in it that are not there
// under the name typed, until dos_end_shared_reads: for reads made together after a watch on the
// directory has been started, where a file that arrives after the reading is told by the watch.
// A reading kept before is let go.
void dos_share_reads_of(const char* dos_dir, bool lookups_too);
// Lookups read the directory afresh again; the searches keep sharing the reading kept.
void dos_share_reads_with_searches_only();
void dos_end_shared_reads();
bool dos_find_next(FindRecord* record);
// The host name behind the entry that find-first or find-next last put in the record, which may
// be longer than the 8.3 name shown there (as a long-name search gives it beside the short one).
// False when the record is not of the current search or the name does not fit `size`.
bool dos_found_long_name(const FindRecord* record, char* out, size_t size);

// Lets go of what the lookups and searches keep (listings of directories, a search not read to
// its end) and gives the memory freed back to the system, keeping only the short names given,
// which must stay. For a wait that may be long: a search in progress ends.
void dos_release_memory();
// For the directories above the given ones (the home and start directories, once start-up has
// walked to them), whose other names no one has been shown yet: only the short names on the way
// to the given directories are kept, so a node does not hold the names of every entry of, say,
// the host's /tmp for its whole call. Directories at or below a given one keep all of theirs.
void dos_forget_passed_names(const char* const dirs[], size_t count);

// The host path of a DOS path (for handing files to host programs); false when it does not resolve
// or does not fit. Every symlink on the way is resolved (each was checked to stay inside).
bool dos_host_path(const char* path, PathOrigin origin, char* out, size_t size);

struct DosFile;
enum class DosOpen {
  ReadText,      // CR dropped, Ctrl-Z ends the file
  ReadBinary,    // every byte as stored
  CreateText,    // a new file, or one that replaces the file of that name; LF written as CR LF
  CreateBinary,  // the same, every byte as written
  AppendBinary,  // created when missing; every write is one line added at the end (dos_write)
};
// Only regular files open; a directory, FIFO, socket or device never does. A created file is
// written beside the path and takes its place at dos_close only when every write and the
// close succeeded: until then, and for good when anything failed, the path keeps the file it
// had. Creating never replaces a file that we may not write or that has no write permission bit,
// and appending never writes to one, even for root. A created file that replaces another keeps
// its owner (where we may give it away) and its permission bits; other hard links to the old
// file keep the old content, and a path ending in a symlink replaces the file the link names.
// deny_write: fails when another process holds the file open for writing under a lock (an OFD
// read lock on the whole file, taken without waiting); it has no effect on the writing modes.
DosFile* dos_open(const char* path, DosOpen mode, PathOrigin origin, bool deny_write = false);
// The same, but only for a regular file under the name itself: a symlink in its place is not
// followed. For files that other programs put in the home directory (node messages), where
// anyone who may write there could point a link at any file the node may read.
DosFile* dos_open_no_symlink(const char* path, DosOpen mode, PathOrigin origin, bool deny_write = false);
// A text file that the host names by a host path of its own (a setting), read as text: not
// through the drive map, since the host may keep it outside every drive. Only a regular file
// opens; otherwise nullptr, with errno saying why (0: it is no regular file).
DosFile* dos_open_host_text(const char* host_path);
// Why the latest of those opens that gave nullptr failed, in the system's words ("No such file
// or directory", "Permission denied"), for a message to the sysop.
const char* dos_open_failure();
int dos_getc(DosFile* file);  // next byte, or -1 at the end (which sets the end-of-file state)
bool dos_eof(const DosFile* file);
size_t dos_read(DosFile* file, void* buffer, size_t size);
// Writes all bytes, or reports false; after a failed write the file's dos_close reports false too.
// Appending: the buffer is one host write, so appenders never interleave, and is added whole or
// not at all: the part that a full disk took is cut off again while nothing follows it.
bool dos_write(DosFile* file, const void* buffer, size_t size);
// Appending: each line is written under the file's lock, which keeps lines of nodes on other
// machines sharing the file off it; a lock that can't be had soon does not hold the line back.
// nullptr when every line went in under the lock, else why one did not (for the sysop).
const char* dos_append_lock_failure(const DosFile* file);
// The next read starts from the start of the file as it is on the disk then: one edited in
// place, or replaced by another renamed over its path, is read afresh.
void dos_rewind(DosFile* file);
// For a file opened for reading: the offset in the file on the disk at which the next read begins
// (text mode's dropped carriage returns counted); FFFFFFFFh from there on.
uint32_t dos_tell(const DosFile* file);
// The next read begins at `offset`, as dos_tell gave it, of the file as it was when its start was
// last read. False, with nothing moved, when the file on the disk is no longer that one (edited
// in place, or another renamed over its path): offsets taken from it may not hold, and a rewind
// reads it afresh.
bool dos_seek(DosFile* file, uint32_t offset);
// The file is released whatever the result. A file opened for reading always closes; for a
// written file false means that its data may not have reached the disk (a created file then has
// not replaced anything).
bool dos_close(DosFile* file);

// What an external program of a remote call has for its standard streams. Terminal: a
// pseudo-terminal relayed to the caller's link (batch entries, COMMAND), as a program written
// for a terminal expects. Line: the link's own bytes, unchanged both ways (a transfer program).
// A local call's programs have the console's terminal either way.
enum class ProgramStreams { Terminal, Line };

// Whose program it is, for what it may write (platform/sandbox.h): a caller's (batch entries,
// transfer programs) writes below its own directory; the sysop's COMMAND on the drives too.
enum class ProgramRights { Caller, Sysop };

// $COMSPEC -c line in the current directory, in its own process group; waits for it to end.
// A line that is nothing but CD/CHDIR path changes the program's own current directory (Program
// origin; "CD\" and "CD.." without a blank too). The child has only descriptors 0, 1 and 2.
void dos_run_command(const char* line, ProgramStreams streams, ProgramRights rights = ProgramRights::Caller);

// The DOS form of an absolute host path through the drive map ("/srv/bbs/files" → "C:\SRV\BBS\FILES"
// with C: at "/"); false when the path lies on no drive or the result does not fit.
bool dos_path_from_host(const char* host_path, char* out, size_t size);

// Runs command with a host path for every plain file that the DOS pattern matches appended,
// each quoted for the shell, so that no file name can change what the command does; nothing
// runs when no file matches. Each path is a link, in a directory of the program's own, to the
// file as the confined search found it, under the file's host name: the command can't be led
// to another file by a rename in the tree while it runs.
void dos_run_with_files(const char* command, const char* pattern, PathOrigin origin);

// True when both paths name one existing file (the same path, a link, another drive's view).
bool dos_same_file(const char* a, const char* b, PathOrigin origin);
