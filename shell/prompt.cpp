#include "shell/prompt.h"

#include "call/call_state.h"
#include "files/below_start.h"
#include "link/caller_link.h"
#include "link/text_output.h"
#include "platform/clock.h"

namespace {

// $P: a caller outside sysop mode sees the start directory as the root of drive C.
void send_path() {
  if (call.sysop_mode) {
    send_formatted("%s", call.current_dir);
    return;
  }
  const char* rest = below_start_dir(call.current_dir, LetterCase::Exact);
  if (rest == nullptr) return;
  send_formatted("C:\\%s", rest);
}

void send_date() {
  char text[26];
  clock_date_text(text);
  LocalTime now = clock_local_time();
  send_formatted("%.4s%02u-%02u-%02u", text, static_cast<unsigned>(now.month + 1), static_cast<unsigned>(now.day),
                 static_cast<unsigned>(now.year));
}

void send_time() {
  char text[26];
  clock_date_text(text);
  send_formatted("%.8s", text + 11);
}

void send_code(char code) {
  switch (upper_char(code)) {
    case '$': send_text("$"); break;
    case 'A': send_text(call.sysop_name); break;
    case 'B': send_text("|"); break;
    case 'D': send_date(); break;
    case 'E': send_text("\x1b"); break;
    case 'G': send_text(">"); break;
    case 'H': send_text("\b \b"); break;
    case 'L': send_text("<"); break;
    case 'N': send_text("C"); break;
    case 'P': send_path(); break;
    case 'Q': send_text("="); break;
    case 'S': send_formatted("%u", call.security_level); break;
    case 'T': send_time(); break;
    case 'U': send_text(call.user_name); break;
    case 'V': send_text("0.0"); break;
    case '_': send_text("\r\n"); break;
    default: send_formatted("$%c", code); break;
  }
}

}  // namespace

void expand_prompt() {
  send_text("\r\n");
  bool escape = false;
  for (const char* p = call.prompt_template; *p != '\0'; ++p) {
    if (escape) {
      send_code(*p);
      escape = false;
    } else if (*p == '$') {
      escape = true;
    } else {
      send_char(static_cast<uint8_t>(*p));
    }
  }
}
