#pragma once
// The directory listing and the paths it and the other file commands resolve.
#include <cstddef>
#include <cstdint>

// The bits of listing_flags.
enum : uint8_t { listing_wide = 1, listing_show_hidden = 2 };

// DIR and LS: lists the directory or pattern to the caller; the number of files listed.
uint16_t list_directory(const char* path, uint8_t flags);

// Places a typed path in the caller's tree (drive dropped, made absolute, confined outside sysop
// mode) into out. A result that would not fit in size comes back empty: it names nothing that
// DOS could reach, so searching it finds nothing.
void resolve_path(const char* text, char* out, size_t size);
// The same into 128 bytes of its own, good until the next call, for a caller that only looks.
const char* resolve_path(const char* text);

// What follows the start directory and the backslash behind it in a resolved path: the path as
// the confined caller sees it from their root. Empty when the path is not below the start directory.
const char* caller_relative(const char* resolved);

struct ListingDate {
  unsigned month, day, year;  // year in two digits, 100-107 for the last years the word holds
};
ListingDate listing_date(uint16_t date);
