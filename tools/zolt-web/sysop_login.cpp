#include "sysop_login.h"

#include <crypt.h>
#include <sys/random.h>

#include <cstring>

namespace {

constexpr const char* cookie_name = "zolt_sysop";

bool same_in_constant_time(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char differ = 0;
  for (size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
  return differ == 0;
}

}  // namespace

std::string hash_sysop_password(const std::string& password) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // No random bytes given: libcrypt takes them from the kernel.
  if (crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting) == nullptr) return "";
  crypt_data data{};
  const char* hashed = crypt_rn(password.c_str(), setting, &data, sizeof data);
  if (hashed == nullptr || hashed[0] == '*') return "";
  return hashed;
}

bool sysop_password_matches(const std::string& password, const std::string& hash) {
  if (hash.empty()) return false;
  crypt_data data{};
  const char* hashed = crypt_rn(password.c_str(), hash.c_str(), &data, sizeof data);
  bool matches = hashed != nullptr && hashed[0] != '*' && same_in_constant_time(hashed, hash);
  explicit_bzero(&data, sizeof data);
  return matches;
}

std::string SysopSessions::open() {
  unsigned char random[32];
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return "";
  static const char hex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : random) {
    token += hex[byte >> 4];
    token += hex[byte & 15];
  }
  auto now = Clock::now();
  for (auto it = sessions_.begin(); it != sessions_.end();)
    it = it->second <= now ? sessions_.erase(it) : std::next(it);
  sessions_[token] = now + lifetime;
  return token;
}

void SysopSessions::close(const std::string& token) { sessions_.erase(token); }

bool SysopSessions::valid(const std::string& cookie_field) {
  std::string wanted = std::string(cookie_name) + "=";
  size_t at = 0;
  while (at < cookie_field.size()) {
    size_t end = cookie_field.find(';', at);
    if (end == std::string::npos) end = cookie_field.size();
    std::string pair = cookie_field.substr(at, end - at);
    size_t start = pair.find_first_not_of(' ');
    if (start != std::string::npos && pair.compare(start, wanted.size(), wanted) == 0) {
      auto found = sessions_.find(pair.substr(start + wanted.size()));
      if (found != sessions_.end()) {
        if (found->second > Clock::now()) return true;
        sessions_.erase(found);
      }
    }
    at = end + 1;
  }
  return false;
}

std::string SysopSessions::cookie(const std::string& token) {
  return std::string(cookie_name) + "=" + token + "; Path=/sysop; HttpOnly; SameSite=Strict; Max-Age=" +
         std::to_string(lifetime.count());
}

std::string SysopSessions::expired_cookie() {
  return std::string(cookie_name) + "=; Path=/sysop; HttpOnly; SameSite=Strict; Max-Age=0";
}
