#pragma once
// For tests and fuzz targets: what the DOS services can tell about a file that the program never asks.
#include <cstdint>

#include "platform/dos.h"

// The file's size on the disk, FFFFFFFFh for any larger; 0 when it can't be read.
uint32_t dos_file_length(DosFile* file);
