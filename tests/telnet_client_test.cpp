// A whole call over telnet with libtelnet playing the caller's client: its own negotiation
// answers, its own IAC escaping, and what the client's user sees after decoding.
#include <gtest/gtest.h>
#include <libtelnet.h>

#include <string>

#include "bbs.h"

namespace {

struct Client {
  telnet_t* telnet = nullptr;
  ZoltProcess* zolt = nullptr;
  std::string seen;                 // decoded data, as the client's user sees it
  bool will_echo = false, binary = false;

  static void on_event(telnet_t*, telnet_event_t* event, void* self_pointer) {
    auto* self = static_cast<Client*>(self_pointer);
    switch (event->type) {
      case TELNET_EV_DATA:
        self->seen.append(event->data.buffer, event->data.size);
        break;
      case TELNET_EV_SEND:
        self->zolt->send(std::string(event->data.buffer, event->data.size));
        break;
      case TELNET_EV_WILL:
        if (event->neg.telopt == TELNET_TELOPT_ECHO) self->will_echo = true;
        break;
      case TELNET_EV_DO:
        if (event->neg.telopt == TELNET_TELOPT_BINARY) self->binary = true;
        break;
      default:
        break;
    }
  }

  explicit Client(ZoltProcess& process) : zolt(&process) {
    static const telnet_telopt_t options[] = {{TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
                                              {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
                                              {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
                                              {-1, 0, 0}};
    telnet = telnet_init(options, on_event, 0, this);
  }
  ~Client() { telnet_free(telnet); }

  // Decodes what arrives until the user has seen needle; returns what was seen, needle included.
  std::string see_until(const std::string& needle) {
    for (int rounds = 0; rounds < 100 && seen.find(needle) == std::string::npos; ++rounds) {
      std::string raw = zolt->read_for(50);
      telnet_recv(telnet, raw.data(), raw.size());
    }
    size_t at = seen.find(needle);
    std::string taken = at == std::string::npos ? seen : seen.substr(0, at + needle.size());
    seen.erase(0, taken.size());
    return taken;
  }
  // Everything the user sees within ms.
  std::string see_for(int ms) {
    std::string raw = zolt->read_for(ms);
    telnet_recv(telnet, raw.data(), raw.size());
    std::string taken = seen;
    seen.clear();
    return taken;
  }
  void type(const std::string& data) { telnet_send(telnet, data.data(), data.size()); }
};

TEST(TelnetClient, NegotiatesEchoesAndEndsLinesOnce) {
  Bbs bbs({.host_start = true, .env = {{"ZOLT_LINK", "telnet:3"}}});
  ZoltProcess zolt(bbs.call());
  Client client(zolt);
  std::string greeting = client.see_until("C:\\> ");
  ASSERT_NE(greeting.find("for accepted commands\r\n"), std::string::npos) << greeting;
  EXPECT_TRUE(client.will_echo);
  EXPECT_TRUE(client.binary);
  // The client escapes the 0xFF it sends, and decodes the doubled one that comes back.
  client.type("A\xff" "B\r\n");
  EXPECT_EQ(client.see_until("C:\\> "), "A\xff" "B\r\n\r\nC:\\> ");
  client.type("\r\n");
  EXPECT_EQ(client.see_until("C:\\> "), "\r\n\r\nC:\\> ");
  EXPECT_EQ(client.see_for(300), "");  // one line per end of line: no empty line after
  client.type("EXIT\r\n");
  EXPECT_EQ(zolt.wait_exit(), 1);
}

}  // namespace
