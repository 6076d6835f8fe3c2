#pragma once
// A caller's telnet client, played by libtelnet on the test's end of a connection: it answers
// negotiations as a client would, escapes what it types, and decodes what the server sends into
// what the client's user sees.
#include <cstddef>  // libtelnet.h uses size_t without including it
#include <libtelnet.h>

#include <string>

class TelnetClient {
 public:
  // fd: the test's end of the line (a socket); it stays the test's to close.
  explicit TelnetClient(int fd);
  ~TelnetClient();
  TelnetClient(const TelnetClient&) = delete;
  TelnetClient& operator=(const TelnetClient&) = delete;

  // Decodes what arrives until the user has seen needle; returns what was seen, needle included
  // (everything seen, when the line closed or timeout_ms passed first). What came behind the
  // needle is kept for the next call.
  std::string see_until(const std::string& needle, int timeout_ms = 5000);
  // Everything the user sees within ms.
  std::string see_for(int ms);
  // What the user types, sent as the client sends it.
  void type(const std::string& data);

  // What the server offered: that it echoes, and that it takes binary data from the client.
  bool will_echo = false, binary = false;

 private:
  static void on_event(telnet_t*, telnet_event_t* event, void* self_pointer);
  // Decodes what one read gives, waiting up to ms for it; false once the line has closed.
  bool take(int ms);

  int fd_;
  telnet_t* telnet_ = nullptr;
  std::string seen_;  // decoded data not yet handed to the test
  bool closed_ = false;
};
