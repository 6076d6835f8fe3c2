#include <cstddef>
#include <cstring>

#include "call/call_state.h"
#include "files/below_start.h"
#include "files/description_index.h"
#include "files/find_record.h"
#include "files/listing.h"
#include "files/listing_descriptions.h"
#include "link/caller_link.h"
#include "link/text_output.h"
#include "platform/control_codes.h"
#include "platform/dos.h"

namespace {

constexpr uint8_t directory_mask = attr_read_only | attr_directory | attr_archive;  // 31h
constexpr uint8_t file_mask = attr_read_only | attr_archive;                        // 21h
constexpr uint8_t hidden_bits = attr_hidden | attr_system;

uint16_t files_listed;
// Wider than a file's 32-bit size, so that a directory of several large files does not total
// a wrapped, wrong figure; below 4 GiB the line reads the same.
uint64_t bytes_listed;
bool wide;
uint8_t hidden_mask;

void send_totals() {
  send_formatted("\r\n---\r\n Found Totals %7llu bytes and %u files\r\n", static_cast<unsigned long long>(bytes_listed),
                 static_cast<unsigned>(files_listed));
}

// Turns what resolve_path left in ListingSave into a search pattern: a trailing backslash or a
// directory name means everything in it. False when the path would outgrow the buffer.
bool complete_search_path() {
  size_t length = std::strlen(ListingSave);
  if (length > 0 && ListingSave[length - 1] == '\\') {
    if (length + 3 >= sizeof ListingSave) return false;
    std::strcpy(ListingSave + length, "*.*");
    return true;
  }
  // A directory is one that a change of directory would enter; testing it without changing
  // there leaves nothing to put back.
  if (dos_is_directory(ListingSave, PathOrigin::Caller)) {
    if (length + 4 >= sizeof ListingSave) return false;
    std::strcpy(ListingSave + length, "\\*.*");
  }
  return true;
}

void send_header() {
  send_formatted("\r\n Directory of %c:", 'A' + dos_get_current_drive());
  if (call.sysop_mode)
    send_formatted("%s", ListingSave);
  else
    send_formatted("\\%s", caller_relative(ListingSave));
  send_text(" yields:\r\n");
  if (wide) send_text("\r\n");
}

void send_blanks(size_t count) {
  for (; count > 0; --count) send_char(' ');
}

// A wide listing's entry: the name in its format, padded to the column's width.
void send_wide_entry(const char* format, size_t width) {
  send_formatted(format, find_record.name);
  size_t length = std::strlen(find_record.name);
  send_blanks(length < width ? width - length : 0);
}

void send_subdirectory(bool described) {
  const FindRecord& entry = find_record;
  if (wide) {
    send_wide_entry("[%s]", 18);
    return;
  }
  ListingDate date = listing_date(entry.date);
  if (described)
    send_formatted("\r\n%-12s <DIR>     %02u-%02u-%02u  %.46s", entry.name, date.month, date.day, date.year, LineBuffer);
  else
    send_formatted("\r\n%-12s <DIR>     %02u-%02u-%02u", entry.name, date.month, date.day, date.year);
}

void send_file(bool described) {
  const FindRecord& entry = find_record;
  files_listed++;
  bytes_listed += entry.size;
  if (wide) {
    send_wide_entry("%s", 20);
    return;
  }
  ListingDate date = listing_date(entry.date);
  unsigned long size = entry.size;
  if (described)
    send_formatted("\r\n%-12s %8lu  %02u-%02u-%02u  %.46s", entry.name, size, date.month, date.day, date.year,
                   LineBuffer);
  else
    send_formatted("\r\n%-12s %8lu  %02u-%02u-%02u", entry.name, size, date.month, date.day, date.year);
}

// Between subdirectory entries: one waiting key is taken; only Ctrl-C means anything.
bool stop_between_subdirectories() { return key_ready() && read_key() == ctrl_c; }

// Between file entries and description lines: Ctrl-C stops, Ctrl-S holds until the next key.
bool stop_between_files() {
  while (key_ready()) {
    uint8_t key = read_key();
    if (key == ctrl_c) return true;
    if (key != ctrl_s) return false;
    wait_for_key();  // the key that ends the hold is not a command
  }
  return false;
}

// The host name behind the entry just found, for description lines that name it that way;
// empty when it can't be had.
void take_host_name(char* host_name, size_t size) {
  if (!dos_found_long_name(&find_record, host_name, size)) host_name[0] = '\0';
}

enum class FileOutcome { Described, Undescribed, Stop };

// Leaves the entry's description in LineBuffer: found through the index, then by scanning the
// lines past it. With poll_keys the keys are polled before every line that is scanned, and
// Ctrl-C stops.
FileOutcome describe_entry(bool poll_keys) {
  if (!description_file_open()) return FileOutcome::Undescribed;
  char host_name[256];
  take_host_name(host_name, sizeof host_name);
  switch (look_up_description(find_record.name, host_name)) {
    case IndexedLookup::Described: return FileOutcome::Described;
    case IndexedLookup::Missing: return FileOutcome::Undescribed;
    case IndexedLookup::ScanOn: break;
  }
  for (;;) {
    switch (next_description_line(find_record.name, host_name)) {
      case DescriptionLine::Matched: return FileOutcome::Described;
      case DescriptionLine::Other: break;
      case DescriptionLine::End: return FileOutcome::Undescribed;
    }
    if (poll_keys && stop_between_files()) return FileOutcome::Stop;
  }
}

bool describe_subdirectory() { return describe_entry(false) == FileOutcome::Described; }

// False when Ctrl-C ended the listing.
bool list_subdirectories() {
  if (!open_description_file(ListingSave, "dirs.bbs")) open_description_file(ListingSave, "descript.ion");
  bool more = dos_find_first(ListingSave, directory_mask | hidden_mask, &find_record, PathOrigin::Caller);
  for (; more; more = dos_find_next(&find_record)) {
    if (find_record.attribute & attr_directory) send_subdirectory(describe_subdirectory());
    if (stop_between_subdirectories()) {
      close_description_file();
      return false;
    }
  }
  close_description_file();
  return true;
}

// The keys are polled once before the entry's lookup, and before every line that is scanned.
FileOutcome look_up_file() {
  if (stop_between_files()) return FileOutcome::Stop;
  return describe_entry(true);
}

void list_files() {
  if (!dos_find_first(ListingSave, file_mask | hidden_mask, &find_record, PathOrigin::Caller)) return;
  if (!open_description_file(ListingSave, "files.bbs")) {
    // Outside sysop mode a file is listed only when files.bbs vouches for it.
    if (!call.sysop_mode) return;
    open_description_file(ListingSave, "descript.ion");
  }
  for (bool more = true; more; more = dos_find_next(&find_record)) {
    FileOutcome outcome = look_up_file();
    if (outcome == FileOutcome::Stop) break;
    if (outcome == FileOutcome::Described)
      send_file(true);
    else if (call.sysop_mode)
      send_file(false);
  }
  close_description_file();
}

}  // namespace

const char* caller_relative(const char* resolved) {
  const char* rest = below_start_path(resolved);
  return rest == nullptr ? "" : rest;
}

uint16_t list_directory(const char* path, uint8_t flags) {
  files_listed = 0;
  bytes_listed = 0;
  wide = (flags & listing_wide) != 0;
  hidden_mask = call.sysop_mode && (flags & listing_show_hidden) ? hidden_bits : 0;
  // A path too long for the save buffer names nothing DOS could reach: it lists nothing.
  resolve_path(path, ListingSave, sizeof ListingSave);
  if (ListingSave[0] == '\0' || !complete_search_path()) {
    send_totals();
    return 0;
  }
  send_header();
  if (list_subdirectories()) list_files();
  send_totals();
  return files_listed;
}
