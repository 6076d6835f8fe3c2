#pragma once
// The host's stand-in for the multitaskers' installation checks and time-slice releases.

bool mt_desqview_present();
bool mt_int2f_vector_null();
bool mt_windows_enhanced_present();
void mt_release_windows();
void mt_release_desqview();

// Set-up of the host's release (the signals that end a call and the wake-up they give a wait);
// once, before the checks.
void mt_start();
// The link's word on what the program is doing: true once it has looked for input and found
// none, false as soon as it moves a byte. Only a release made while waiting gives the processor
// up, blocking until input arrives or a bounded time passes; every other release costs nothing.
void mt_set_waiting(bool waiting);
// A release that blocks waits, without a time limit, for news on the line or the keyboard, or a
// signal: a wait for a key costs nothing for as long as it lasts. This sets, for the next such
// release only, a limit of limit_ms and whether the directory watch (node messages) also ends it.
void mt_next_wait(int limit_ms, bool watch_dir);
// A deliberate wait rather than a release: gives the processor up for ms milliseconds, pushing
// out what the link still has to send meanwhile. It ends early, with the milliseconds that were
// left, when the line needs a look: input arrived (watched only with watch_input), the line hung
// up (then the carrier counts as lost) or a call-ending signal came. 0 when the time is up.
int mt_pause(int ms, bool watch_input);
