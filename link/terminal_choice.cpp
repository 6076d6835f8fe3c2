#include "link/terminal_choice.h"

#include "call/call_state.h"
#include "platform/fossil.h"
#include "platform/settings.h"

namespace {

// A client that answers does so within a round trip or two; one that never does (a raw socket,
// a client that ignores options) holds the greeting back no longer than this.
constexpr int answer_limit_ms = 1000;

// What the BBS terminal programs call themselves, or the emulation they are set to.
const char* const bbs_names[] = {
    "ansi-bbs", "ansi", "ansi.sys", "pcansi", "pc-ansi", "avatar", "syncterm",
    "cterm",    "netrunner", "mtelnet", "qodem",
};

// Terminal names are ASCII, and their letter case means nothing (RFC 1091).
bool same_name(const char* a, const char* b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (lower(*a) != lower(*b)) return false;
  return *a == *b;
}

}  // namespace

bool bbs_terminal_name(const char* name) {
  for (const char* bbs : bbs_names)
    if (same_name(name, bbs)) return true;
  return false;
}

void choose_caller_terminal() {
  if (settings.caller_terminal != CallerTerminal::Auto) return;
  settings.caller_terminal = CallerTerminal::AnsiBbs;
  char name[64];
  if (call.baud == 0 || !fossil_ask_terminal(call.com_index, answer_limit_ms, name, sizeof name)) return;
  if (!bbs_terminal_name(name)) settings.caller_terminal = CallerTerminal::Vt;
}
