// A whole call over telnet with libtelnet playing the caller's client: its own negotiation
// answers, its own IAC escaping, and what the client's user sees after decoding.
#include <gtest/gtest.h>

#include <string>

#include "bbs.h"
#include "telnet_client.h"

namespace {

TEST(TelnetClient, NegotiatesEchoesAndEndsLinesOnce) {
  Bbs bbs({.host_start = true, .env = {{"ZOLT_LINK", "telnet:3"}}});
  ZoltProcess zolt(bbs.call());
  TelnetClient client(zolt.peer());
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
