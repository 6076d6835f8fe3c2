// The baseline that the start-up, memory and call benchmarks set beside zolt: the least a C++ door
// can do, started exactly as zolt is. It greets on descriptor 3 (or the one its argument names)
// and waits for the caller's first carriage return, as EXIT at zolt's prompt, or for the line to
// close.
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const int in = argc > 1 ? std::atoi(argv[1]) : 3, out = in == 0 ? 1 : in;
  const std::string greeting = "ready\r\n";
  if (write(out, greeting.data(), greeting.size()) < 0) return 1;
  char byte;
  while (read(in, &byte, 1) > 0 && byte != '\r') {
  }
  return 0;
}
