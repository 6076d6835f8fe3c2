#include "files/listing_descriptions.h"

#include <cstring>

#include "call/call_state.h"
#include "call/field_reader.h"
#include "files/description_index.h"
#include "platform/dos.h"

bool open_description_file(const char* search_path, const char* file_name) {
  // The search path is at most 127 characters; a 12-character name beside it needs a little more.
  char path[160];
  const char* last = std::strrchr(search_path, '\\');
  size_t directory_length = last == nullptr ? 0 : static_cast<size_t>(last - search_path) + 1;
  size_t name_length = std::strlen(file_name);
  if (directory_length + name_length >= sizeof path) return false;
  std::memcpy(path, search_path, directory_length);
  std::memcpy(path + directory_length, file_name, name_length + 1);
  input_stream = dos_open(path, DosOpen::ReadText, PathOrigin::Caller);
  if (input_stream == nullptr) return false;
  index_description_file();
  return true;
}

bool description_file_open() { return input_stream != nullptr; }

void close_description_file() {
  if (input_stream == nullptr) return;
  dos_close(input_stream);
  input_stream = nullptr;
  drop_description_index();
}

namespace {

// match_keyword is a prefix test; the field ending right behind the name makes it the
// whole-name comparison.
bool names(const char* field, const char* name) {
  return name[0] != '\0' && match_keyword(name, field) && field[std::strlen(name)] == '\0';
}

}  // namespace

DescriptionLine next_description_line(const char* name, const char* host_name) {
  read_field(' ');
  if (names(LineBuffer, name) || names(LineBuffer, host_name)) {
    read_field('\n');
    return DescriptionLine::Matched;
  }
  read_field('\n');
  return dos_eof(input_stream) ? DescriptionLine::End : DescriptionLine::Other;
}
