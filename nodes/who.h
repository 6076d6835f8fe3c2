#pragma once
// The list of the nodes that are on.

// WHO: every node that has a drop file.
void list_nodes();
