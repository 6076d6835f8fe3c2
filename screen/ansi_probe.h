#pragma once
// For tests, fuzz targets and benchmarks only: the interpreter started afresh between cases.

// Back to the state of a fresh start, nesting depth included.
void ansi_reset();
