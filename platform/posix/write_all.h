#pragma once
// Writing a whole buffer to a descriptor.
#include <cstddef>

// Every byte, resumed after a signal; false when the descriptor takes no more. Only write(2) is
// called, so the exit paths may use it from a signal handler.
bool write_all(int fd, const void* data, size_t size);
