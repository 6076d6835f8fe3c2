#include "files/listing.h"

// Stand-in until the directory listing exists.
uint16_t list_directory(const char*, uint8_t) { return 0; }
const char* resolve_path(const char* text) { return text; }
ListingDate listing_date(uint16_t) { return {0, 0, 0}; }
