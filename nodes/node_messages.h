#pragma once
// Messages that other nodes leave for this one in the home directory.

// Starts watching the home directory for messages, once the home directory is known. Until
// node_messages_startup_done, the lookups of missing 8.3 names in it (the start-up script) share
// one reading of it with the first look for messages.
void start_node_messages();
void node_messages_startup_done();
// Shows the messages that other nodes left for this node; true when at least one was shown.
bool poll_node_messages();
// How long the prompt may wait before it must poll again whatever happens: -1 for no limit.
int node_messages_look_ms();
