#include "files/sweeps.h"

#include <cstdio>
#include <cstring>

#include "files/listing.h"
#include "link/caller_link.h"
#include "link/text_output.h"
#include "files/find_record.h"
#include "platform/dos.h"
#include "shell/call_state.h"

namespace {

char working[128];
// A text without any "\" is taken in the current directory; false when the path outgrows the
// 128 bytes, with its "\*.*" (such a sweep does nothing, rather than work on a cut path).
bool build_working_path(const char* text) {
  int length;
  if (std::strchr(text, '\\') != nullptr) {
    length = std::snprintf(working, sizeof working, "%s", text);
  } else {
    size_t dir = std::strlen(call.current_dir);
    bool root = dir > 0 && call.current_dir[dir - 1] == '\\';
    length = std::snprintf(working, sizeof working, "%s%s%s", call.current_dir, root ? "" : "\\", text);
  }
  return length >= 0 && length + 4 < static_cast<int>(sizeof working);
}

void replace_last_part(const char* name) {
  char* last = std::strrchr(working, '\\');
  char* start = last == nullptr ? working : last + 1;
  std::snprintf(start, sizeof working - static_cast<size_t>(start - working), "%s", name);
}

bool stop_requested() { return key_ready() && read_key() == 3; }

}  // namespace

void delete_files(const char* text) {
  unsigned files = 0;
  unsigned long bytes = 0;
  if (build_working_path(text)) {
    size_t length = std::strlen(working);
    if (length > 0 && working[length - 1] == '\\') {
      std::strcat(working, "*.*");
    } else if (dos_is_directory(working, PathOrigin::Caller)) {
      std::strcat(working, "\\*.*");
    }
    if (dos_find_first(working, 0, &find_record, PathOrigin::Caller)) {
      send_formatted("\r\n");
      do {
        if (stop_requested()) break;
        replace_last_part(find_record.name);
        if (!dos_delete_file(working, PathOrigin::Caller)) {
          send_formatted("Unable to delete %s\r\n", working);
          continue;
        }
        ListingDate date = listing_date(find_record.date);
        send_formatted("%-12s %8lu  %02u-%02u-%02u - *DELETED*\r\n", find_record.name, static_cast<unsigned long>(find_record.size),
                       date.month, date.day, date.year);
        ++files;
        bytes += find_record.size;
      } while (dos_find_next(&find_record));
    }
  }
  send_formatted("---\r\n Delete Total %7lu bytes and %u files\r\n", bytes, files);
}

void remove_directories(const char* text) {
  unsigned removed = 0;
  if (build_working_path(text)) {
    size_t length = std::strlen(working);
    if (length > 0 && working[length - 1] == '\\') working[length - 1] = '\0';
    if (dos_find_first(working, attr_directory, &find_record, PathOrigin::Caller)) {
      send_formatted("\r\n");
      do {
        if (find_record.attribute & attr_directory) {
          replace_last_part(find_record.name);
          if (!dos_remove_dir(working, PathOrigin::Caller)) {
            send_formatted("Unable to remove %s\r\n", working);
          } else {
            ListingDate date = listing_date(find_record.date);
            send_formatted("%-12s <DIR>     %02u-%02u-%02u - *REMOVED*\r\n", find_record.name, date.month, date.day, date.year);
            ++removed;
          }
        }
        if (stop_requested()) break;
      } while (dos_find_next(&find_record));
    }
  }
  send_formatted("---\r\n Removed %u directories\r\n", removed);
}
