#pragma once
// The call's drop file at start-up: the one that ZOLT_DROP_FILE names, or the first of the home
// directory's, read into the call's fields, with the link and the time limit it gives.

// Fills the drop-file fields of the call and builds status_text; ends start-up with a reason
// when no drop file can be read.
void read_drop_file();
