#include "files/listing.h"

ListingDate listing_date(uint16_t date) {
  unsigned since_1980 = date >> 9;
  // Dates print with two-digit years; the last eight years the word can hold show as 100-107.
  unsigned year = since_1980 < 20 ? since_1980 + 80 : since_1980 - 20;
  return ListingDate{static_cast<unsigned>((date >> 5) & 0x0F), static_cast<unsigned>(date & 0x1F), year};
}
