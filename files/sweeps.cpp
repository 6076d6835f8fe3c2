#include "files/sweeps.h"

#include <cstdio>
#include <cstring>

#include "call/call_state.h"
#include "call/home_path.h"
#include "files/find_record.h"
#include "files/listing.h"
#include "link/caller_link.h"
#include "link/text_output.h"
#include "platform/control_codes.h"
#include "platform/dos.h"

namespace {

// The room for a sweep's path, which becomes each entry's path in turn.
constexpr size_t working_size = 128;

// A text without any "\" is taken in the current directory; false when the path outgrows the
// 128 bytes, with its "\*.*" (such a sweep does nothing, rather than work on a cut path).
bool build_working_path(const char* text, char* working) {
  if (std::strchr(text, '\\') == nullptr) {
    if (!path_in(working, working_size, call.current_dir, "%s", text)) return false;
  } else if (std::snprintf(working, working_size, "%s", text) >= static_cast<int>(working_size)) {
    return false;
  }
  return std::strlen(working) + 4 < working_size;
}

void replace_last_part(char* working, const char* name) {
  char* last = std::strrchr(working, '\\');
  char* start = last == nullptr ? working : last + 1;
  std::snprintf(start, working_size - static_cast<size_t>(start - working), "%s", name);
}

bool stop_requested() { return key_ready() && read_key() == ctrl_c; }

}  // namespace

void delete_files(const char* text) {
  unsigned files = 0;
  unsigned long bytes = 0;
  char working[working_size];
  if (build_working_path(text, working)) {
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
        replace_last_part(working, find_record.name);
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
  char working[working_size];
  if (build_working_path(text, working)) {
    size_t length = std::strlen(working);
    if (length > 0 && working[length - 1] == '\\') working[length - 1] = '\0';
    if (dos_find_first(working, attr_directory, &find_record, PathOrigin::Caller)) {
      send_formatted("\r\n");
      do {
        if (find_record.attribute & attr_directory) {
          replace_last_part(working, find_record.name);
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
