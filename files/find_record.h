#pragma once
// The DOS find record that every directory search shares.
#include "platform/dos.h"

// The one record of every search: listing, sweeps, TYPE and COPY, WHO, node messages; never two at once.
extern FindRecord find_record;
