#pragma once
// ZOLT_CALLER_TERMINAL=auto: the caller's terminal chosen before the greeting, by the name that
// the caller's telnet client gives it (TERMINAL-TYPE).

// The BBS terminal programs (and the names they give, letter case aside) that want ansi-bbs;
// every other name is a terminal of today (xterm, vt100, linux, screen, putty ...) and gets vt.
bool bbs_terminal_name(const char* name);

// Settles auto before the greeting: asks a telnet client for its terminal (and window size)
// within a short bound and picks by the name; ansi-bbs on a link that can't be asked and for a
// client that names none, as ZOLT has always sent. Nothing is asked for any other setting.
void choose_caller_terminal();
