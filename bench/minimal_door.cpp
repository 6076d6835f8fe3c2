// The baseline that the start-up, memory and call benchmarks set beside zolt: the least a C++ door
// can do, started exactly as zolt is. It greets on descriptor 3 (on standard input and output
// when its first argument is --stdio, as a socket server starts it, or when zolt-node starts it
// in zolt's place, which hands it a password on ZOLT_PASSWORD_FD) and waits for the caller's
// first carriage return, as EXIT at zolt's prompt, or for the line to close.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  const bool stdio = (argc > 1 && std::strcmp(argv[1], "--stdio") == 0) || std::getenv("ZOLT_PASSWORD_FD") != nullptr;
  const int in = stdio ? 0 : 3, out = stdio ? 1 : 3;
  const std::string greeting = "ready\r\n";
  if (write(out, greeting.data(), greeting.size()) < 0) return 1;
  char byte;
  while (read(in, &byte, 1) > 0 && byte != '\r') {
  }
  return 0;
}
