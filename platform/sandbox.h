#pragma once
// Confinement by the kernel (Landlock), where it has it, of every external program of a call
// and of the node itself, unless ZOLT_SANDBOX=off. A program reads and runs the system's
// directories and the drives, writes below its own directory, the home directory, the
// temporary directory and what ZOLT_PROGRAM_FILES adds, and can't signal, trace or reach the
// spy socket of any node. The node keeps what it needs for the call and no more, and its
// programs are confined within that.
#include <cstddef>

// At start: asks the kernel what it can do. False, with the reason in notice, when it confines
// the programs less than the above or not at all; they then run with what it can do.
bool sandbox_prepare(char* notice, size_t size);
// Once start-up is done: the places noted (home: the home directory's host path) and the node
// confined to what it needs. False, with the reason, when it can't be.
bool sandbox_confine_node(const char* home, char* notice, size_t size);
