#include "nodes/node_messages.h"

// Messages between nodes are not delivered yet: nothing is ever waiting.
bool poll_node_messages() { return false; }
