#pragma once
// The sysop's log-in to the wall: the password kept as a salted hash (crypt(3), yescrypt), and
// the sessions that a log-in opens, each named by a random token in an HttpOnly cookie.
#include <chrono>
#include <map>
#include <string>

// A fresh salted hash of password, for the configuration file; empty when the system's crypt
// can't make one.
std::string hash_sysop_password(const std::string& password);
// Whether password is the one hash was made from (compared in constant time).
bool sysop_password_matches(const std::string& password, const std::string& hash);

class SysopSessions {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds lifetime{8 * 3600};

  // A new session's token (64 hexadecimal digits from the kernel's random source); empty when
  // none could be had.
  std::string open();
  void close(const std::string& token);
  // Whether a request's Cookie field holds a session that has not expired.
  bool valid(const std::string& cookie_field);
  // The Set-Cookie value for token: the wall's path only, never sent cross-site, never read by
  // a script, gone when the session expires.
  static std::string cookie(const std::string& token);
  static std::string expired_cookie();

 private:
  std::map<std::string, Clock::time_point> sessions_;
};
