#pragma once
// The call's one state record and the buffers shared by every part of the program.
#include <cstddef>
#include <cstdint>

struct DosFile;

// The one record for the one caller of this run.
struct CallState {
  uint8_t node_number;
  char sysop_password[129];
  char start_dir[128];
  char home_dir[128];
  char current_dir[128];
  char batch_menu_path[128];
  char prompt_template[128];
  char sysop_name[40];
  char user_name[40];
  uint8_t com_index;
  uint32_t baud;  // wider than the 16 bits of old: hosts write 115200 and more
  uint16_t script_number;
  uint16_t security_level;
  uint8_t sysop_mode;
  char status_text[80];
};

extern CallState call;

// Shared work buffers: static, so they exist once for the whole run and can never fail to be had.
// The command line (line editor, dispatcher, commands), each field of read_field, drop file and message text.
extern char LineBuffer[128];
// The line as typed (dispatcher, PROMPT, COMMAND, batch menu), DIR's flags, script, help, WHO and message paths.
extern char PathBuffer[128];
// The text of every send_formatted and log_event, and the transfer buffer of copy_file.
extern char FormatScratch[256];
// The search path of list_directory, its only user.
extern char ListingSave[128];

// The one text file being read: drop file, start-up script, menus, help, descriptions, TYPE, CP's source.
extern DosFile* input_stream;
// The one file being written: the start-up script's new copy, the activity log, CP's target.
extern DosFile* output_stream;

constexpr int status_tag_column = 74;
constexpr int status_tag_length = 5;

// Puts five characters (or five NULs for nullptr) into columns 74-78 of status_text.
void set_status_tag(const char* tag);

// The ASCII letters a to z upper-cased; every other byte stays.
char upper_char(char c);
// Upper-cases the ASCII letters a to z in place; every other byte stays.
void upper_case(char* text);
// Copies as much of text as fits in size bytes with the NUL: the shared buffers cut long text
// rather than overrun.
void copy_text(char* target, size_t size, const char* text);
