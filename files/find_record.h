#pragma once
#include "platform/dos.h"

// The one record of every directory search; no two searches are ever open at once.
extern FindRecord find_record;
