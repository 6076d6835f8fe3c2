#include "nodes/who.h"

void list_nodes() {}
