#pragma once

// Shows the messages that other nodes left for this node; true when at least one was shown.
bool poll_node_messages();
