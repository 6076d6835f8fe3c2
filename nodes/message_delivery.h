#pragma once
// Showing one message that this node has taken, and remembering those whose file stays.

// Sends the header and the body of the file at path, then deletes it. False, with nothing
// sent, when the file can't be opened with writers shut out (a writer still holds it).
// find_record describes the file (under any name it has had).
bool deliver_message(const char* path, const char* name, unsigned from, bool for_all);
// The file find_record describes was shown before but could not be deleted.
bool shown_before();
// A file that was shown but could not be deleted holds this name.
bool held_by_undeletable(const char* name);
