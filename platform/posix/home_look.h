#pragma once
// The timed look for messages in a home directory that other machines write to: what they
// write there wakes no watch of this kernel, so a waiting node also searches at an interval
// (settings.home_look_ms). On a home that only this machine writes nothing is timed, and the
// waits keep no limit.

// Decides, once, whether the home directory (a host path) needs the look; true when it does.
bool home_look_start(const char* host_dir);
// Whether the directory is to be searched now: when searching says so anyway, or when the
// interval has passed since the last search. A yes starts the interval again.
bool home_look_due(bool searching);
// How long a wait may last before the next look falls due; -1 without the look.
int home_look_wait_ms();
