#pragma once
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
  uint16_t baud;
  uint16_t script_number;
  uint16_t security_level;
  uint8_t sysop_mode;
  char status_text[80];
};

extern CallState call;

// Shared work buffers: static, so they exist once for the whole run and can never fail to be had.
extern char LineBuffer[128];
extern char PathBuffer[128];
extern char FormatScratch[256];
extern char ListingSave[128];

// The one text file being read and the one file being written.
extern DosFile* input_stream;
extern DosFile* output_stream;

constexpr int status_tag_column = 74;
constexpr int status_tag_length = 5;

// Puts five characters (or five NULs for nullptr) into columns 74-78 of status_text.
void set_status_tag(const char* tag);

// Upper-cases the ASCII letters a to z in place; every other byte stays.
void upper_case(char* text);
