#pragma once

// WHO: every node that has a drop file.
void list_nodes();
