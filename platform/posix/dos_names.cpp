#include "platform/posix/dos_names.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

std::string upper_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool equal_ignoring_case(const std::string& a, const std::string& b) { return upper_ascii(a) == upper_ascii(b); }

namespace {

bool name_char(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

// The characters of a generated name: allowed ones upper-cased, blanks and dots dropped,
// anything else (forbidden or not ASCII) as "_".
std::string clean_part(const std::string& text, size_t limit) {
  std::string out;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (out.size() == limit) break;
    if (c == ' ' || c == '.') continue;
    out += name_char(c) ? static_cast<char>(c) : '_';
  }
  return upper_ascii(out);
}

std::string field(const std::string& text, size_t width, bool pattern) {
  std::string out;
  for (char c : text) {
    if (out.size() == width) break;
    if (pattern && c == '*') {
      out.append(width - out.size(), '?');
      break;
    }
    out += c;
  }
  out.append(width - out.size(), ' ');
  return out;
}

std::string split_template(const std::string& text, bool pattern) {
  if (text == "." || text == "..") return field(text, 8, false) + "   ";
  size_t dot = text.find('.');
  if (dot == std::string::npos) return field(text, 8, pattern) + "   ";
  return field(text.substr(0, dot), 8, pattern) + field(text.substr(dot + 1), 3, pattern);
}

void give(ShortNameTable& table, std::string_view host, const std::string& shown) {
  if (const char* held = table.host_of.find(shown); held != nullptr && held != host) table.shown_of.erase(held);
  if (const char* old = table.shown_of.find(host); old != nullptr && old != shown) table.host_of.erase(old);
  table.shown_of.set(host, shown);
  table.host_of.set(shown, host);
}

}  // namespace

bool is_short_name(const std::string& name) {
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string::npos && ext.empty()) return false;
  for (char c : base + ext)
    if (!name_char(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string generated_short_name(const std::string& host, int n) {
  size_t start = host.find_first_not_of('.');
  std::string rest = start == std::string::npos ? "" : host.substr(start);
  size_t dot = rest.rfind('.');
  std::string ext = dot == std::string::npos ? "" : clean_part(rest.substr(dot + 1), 3);
  std::string tail = "~" + std::to_string(n);
  std::string base = clean_part(rest.substr(0, dot), 8 - tail.size());
  if (base.empty()) base = "_";
  return base + tail + (ext.empty() ? "" : "." + ext);
}

void assign_short_names(ShortNameTable& table, const std::vector<std::string_view>& given) {
  std::vector<std::string_view> sorted;
  if (!std::is_sorted(given.begin(), given.end())) {
    sorted = given;
    std::sort(sorted.begin(), sorted.end());
  }
  const std::vector<std::string_view>& names = sorted.empty() ? given : sorted;
  // One record in each map for every name not seen before: a name shown as itself takes its
  // text once, any other its text and a shown name of at most 12 characters.
  size_t fresh = 0, bytes = 0;
  for (std::string_view name : names) {
    if (table.shown_of.contains(name)) continue;
    ++fresh;
    bytes += name.size() + 2 + (name.size() <= 12 && upper_ascii(std::string(name)) == name ? 0 : 12);
  }
  table.shown_of.reserve(fresh, bytes);
  table.host_of.reserve(fresh, bytes);
  for (std::string_view view : names) {
    std::string name(view);
    if (is_short_name(name) && upper_ascii(name) == name) give(table, name, name);
  }
  for (std::string_view view : names) {
    std::string name(view);
    if (table.shown_of.count(name) != 0 || !is_short_name(name)) continue;
    std::string plain = upper_ascii(name);
    if (table.host_of.count(plain) == 0) give(table, name, plain);
  }
  for (std::string_view view : names) {
    if (table.shown_of.count(view) != 0) continue;
    std::string name(view);
    std::string first = generated_short_name(name, 1);
    const char* next = table.next_tail.find(first);
    for (int n = next == nullptr ? 1 : std::max(std::atoi(next), 1);; ++n) {
      std::string candidate = n == 1 ? first : generated_short_name(name, n);
      if (table.host_of.count(candidate) == 0) {
        give(table, name, candidate);
        table.next_tail.set(first, std::to_string(n + 1));
        break;
      }
    }
  }
}

bool short_name_template(const char* name, char (&out)[11]) {
  std::memset(out, ' ', sizeof out);
  size_t base = 0, ext = 0;
  bool dotted = false;
  for (const char* p = name; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '.' && !dotted) {
      dotted = true;
      continue;
    }
    if (!name_char(c) || (dotted ? ext == 3 : base == 8)) return false;
    char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
    if (dotted)
      out[8 + ext++] = upper;
    else
      out[base++] = upper;
  }
  return base > 0 && (!dotted || ext > 0);
}

std::string name_template(const std::string& shown) { return split_template(shown, false); }

std::string pattern_template(const std::string& pattern) { return split_template(upper_ascii(pattern), true); }

bool template_matches(const std::string& pattern, const std::string& name) {
  if (pattern.size() != name.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i)
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  return true;
}
