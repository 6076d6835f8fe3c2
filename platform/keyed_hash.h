#pragma once
// A hash for tables of names that come from outside (host file names, description lines), under
// a key drawn afresh by every process: without the key nobody can make many names that hash
// alike and so turn each lookup into a walk through all of them.
#include <cstddef>
#include <cstdint>

uint64_t keyed_hash(const void* bytes, size_t length);
