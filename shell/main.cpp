#include "shell/startup.h"

int main(int argc, char** argv) { return start_call(argc, argv); }
