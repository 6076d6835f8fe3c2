// The baseline of the start-up and memory benchmarks: a C++ program that does nothing but greet
// on its standard output and wait for the end of its standard input.
#include <iostream>

int main() {
  std::cout << "ready\r\n" << std::flush;
  while (std::cin.get() != std::char_traits<char>::eof()) {
  }
}
