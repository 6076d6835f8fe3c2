#include "files/description_index.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "call/call_state.h"
#include "call/field_reader.h"
#include "files/listing_descriptions.h"
#include "platform/dos.h"
#include "platform/keyed_hash.h"

namespace {

struct IndexedLine {
  uint32_t hash;    // of the line's name, upper-cased
  uint32_t offset;  // where the line begins in the file
  bool operator<(const IndexedLine& other) const {
    return hash != other.hash ? hash < other.hash : offset < other.offset;
  }
};

// Sorted by hash, and the lines of one hash in the order of the file.
std::vector<IndexedLine> lines;
// Where the lines that are not indexed begin: the end of the file when every line is indexed.
uint32_t rest_offset;
bool rest_to_scan;
// The file could not be indexed (it reaches past what an offset holds): every lookup scans.
bool unindexed;

// The name as match_keyword compares it, under the process's key: names are the callers' and
// the uploaders', and names made to share one hash would make every lookup read all their lines.
uint32_t name_hash(const char* name) {
  std::string folded(name);
  for (char& c : folded) c = upper_char(c);
  return static_cast<uint32_t>(keyed_hash(folded.data(), folded.size()));
}

enum class Attempt { Found, NotFound, FileChanged };

using LineRange = std::pair<std::vector<IndexedLine>::const_iterator, std::vector<IndexedLine>::const_iterator>;

LineRange lines_hashed_as(uint32_t hash) {
  return std::equal_range(lines.cbegin(), lines.cend(), IndexedLine{hash, 0},
                          [](const IndexedLine& a, const IndexedLine& b) { return a.hash < b.hash; });
}

// Every lookup positions the file first, and that checks it against the file that was indexed.
// The lines whose names hash as the entry's 8.3 name or its host name are tried in the order of
// the file, the two runs merged as they are walked: the first line that names the entry usually
// comes first, and a name that many lines share costs no more than one that a single line has.
Attempt attempt(const char* name, const char* host_name) {
  const LineRange none{lines.cend(), lines.cend()};
  uint32_t name_key = name_hash(name), host_key = name_hash(host_name);
  LineRange by_name = name[0] != '\0' ? lines_hashed_as(name_key) : none;
  // A host name that hashes as the 8.3 name has its lines in the run above already.
  LineRange by_host = host_name[0] != '\0' && host_key != name_key ? lines_hashed_as(host_key) : none;
  for (;;) {
    LineRange* next = &by_name;
    if (by_name.first == by_name.second ||
        (by_host.first != by_host.second && by_host.first->offset < by_name.first->offset))
      next = &by_host;
    if (next->first == next->second) break;
    uint32_t offset = (next->first++)->offset;
    if (!dos_seek(input_stream, offset)) return Attempt::FileChanged;
    if (next_description_line(name, host_name) == DescriptionLine::Matched) return Attempt::Found;
  }
  return dos_seek(input_stream, rest_offset) ? Attempt::NotFound : Attempt::FileChanged;
}

IndexedLookup scan_from_start() {
  dos_rewind(input_stream);
  return IndexedLookup::ScanOn;
}

}  // namespace

// The lines are taken exactly as next_description_line takes them: a name field up to a blank,
// then the rest up to a line feed, until the read of a rest ends at the end of the file.
void index_description_file() {
  lines.clear();
  rest_to_scan = unindexed = false;
  rest_offset = 0;
  if (input_stream == nullptr) return;
  dos_rewind(input_stream);
  for (;;) {
    uint32_t offset = dos_tell(input_stream);
    if (offset == 0xFFFFFFFF) {
      lines.clear();
      unindexed = true;
      return;
    }
    if (lines.size() == description_index_lines) {
      rest_offset = offset;
      rest_to_scan = true;
      break;
    }
    read_field(' ');
    // The name is empty only in the read at the end of the file, and an empty name names nothing.
    if (LineBuffer[0] != '\0') lines.push_back({name_hash(LineBuffer), offset});
    read_field('\n');
    if (dos_eof(input_stream)) {
      rest_offset = dos_tell(input_stream);
      break;
    }
  }
  std::sort(lines.begin(), lines.end());
}

void drop_description_index() { std::vector<IndexedLine>().swap(lines); }

IndexedLookup look_up_description(const char* name, const char* host_name) {
  if (unindexed) return scan_from_start();
  Attempt result = attempt(name, host_name);
  if (result == Attempt::FileChanged) {
    index_description_file();
    if (unindexed) return scan_from_start();
    result = attempt(name, host_name);
  }
  switch (result) {
    case Attempt::Found: return IndexedLookup::Described;
    case Attempt::NotFound: return rest_to_scan ? IndexedLookup::ScanOn : IndexedLookup::Missing;
    case Attempt::FileChanged: break;
  }
  // Edited again while it was being indexed: this entry is looked up as it always was.
  return scan_from_start();
}
