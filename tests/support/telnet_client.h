#pragma once
// A caller's telnet client, played by libtelnet on the test's end of a connection: it answers
// negotiations as a client would, escapes what it types, and decodes what the server sends into
// what the client's user sees.
#include <cstddef>  // libtelnet.h uses size_t without including it
#include <libtelnet.h>

#include <string>
#include <vector>

// What the client says of its terminal when the server asks. By default it refuses both
// TERMINAL-TYPE and NAWS (WONT), as libtelnet does for an option it doesn't take.
struct TelnetTerminal {
  std::string name = {};  // given on TERMINAL-TYPE SEND; empty: the option refused
  unsigned short columns = 0, rows = 0;  // told on NAWS; 0 x 0: the option refused
  bool silent = false;  // neither option answered at all, not even refused
};

class TelnetClient {
 public:
  // fd: the test's end of the line (a socket); it stays the test's to close.
  explicit TelnetClient(int fd, TelnetTerminal terminal = {});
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
  // The user's window resized: told to the server (NAWS) as a client does unasked.
  void resize(unsigned short columns, unsigned short rows);

  // What the server offered: that it echoes, and that it takes binary data from the client.
  bool will_echo = false, binary = false;

 private:
  static void on_event(telnet_t*, telnet_event_t* event, void* self_pointer);
  // Decodes what one read gives, waiting up to ms for it; false once the line has closed.
  bool take(int ms);

  void send_window();

  int fd_;
  TelnetTerminal terminal_;
  std::vector<telnet_telopt_t> options_;  // libtelnet keeps a pointer to the table
  telnet_t* telnet_ = nullptr;
  std::string seen_;  // decoded data not yet handed to the test
  bool closed_ = false;
};
