#include "call/call_state.h"

#include <algorithm>
#include <cstring>

CallState call;
char LineBuffer[128];
char PathBuffer[128];
char FormatScratch[256];
char ListingSave[128];
DosFile* input_stream;
DosFile* output_stream;

void set_status_tag(const char* tag) {
  char* cells = call.status_text + status_tag_column;
  if (tag == nullptr)
    std::memset(cells, 0, status_tag_length);
  else
    std::memcpy(cells, tag, status_tag_length);
}

char upper_char(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

void upper_case(char* text) {
  for (; *text != '\0'; ++text) *text = upper_char(*text);
}

void copy_text(char* target, size_t size, const char* text) {
  size_t length = std::min(std::strlen(text), size - 1);
  std::memmove(target, text, length);
  target[length] = '\0';
}
