#pragma once
// Node numbers as they stand in file names and drop files.

// Reads the decimal digits at p into value and moves p past them; false when p holds no digit.
// A number too long for any node stays at 99999, which no node has.
bool read_node_number(const char*& p, unsigned& value);
