// The baseline that the start-up and memory benchmarks set beside zolt: the least a C++ door can
// do, started exactly as zolt is. It greets on descriptor 3 and waits for the line to close.
#include <unistd.h>

#include <string>

int main() {
  const std::string greeting = "ready\r\n";
  if (write(3, greeting.data(), greeting.size()) < 0) return 1;
  char byte;
  while (read(3, &byte, 1) > 0) {
  }
  return 0;
}
