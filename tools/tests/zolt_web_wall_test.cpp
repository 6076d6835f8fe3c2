// The sysop's wall of zolt-web, by real WebSocket and HTTP clients: the log-in, the nodes'
// screens from their spy sockets, and the keys and hang-ups sent back to the calls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "bbs.h"
#include "other_machine.h"
#include "platform/posix/spy_protocol.h"
#include "web_support.h"

using namespace web_test;

namespace {

http::response<http::string_body> log_in(const WebBoard& board, const std::string& password,
                                         const std::string& origin) {
  return http_get(board.port(), "/sysop/login", http::verb::post,
                  {{"Origin", origin}, {"Content-Type", "application/x-www-form-urlencoded"}},
                  "password=" + password);
}

// The cookie's name and value, as a browser sends it back.
std::string session_cookie(const http::response<http::string_body>& answer) {
  std::string set(answer[http::field::set_cookie]);
  return set.substr(0, set.find(';'));
}

// The screen text of a wall message for a node's picture, rows joined by newlines.
std::string picture_text(const std::string& message) {
  if (message.size() != 1 + sizeof(SpyPicture) || message[1] != 'P') return "";
  std::string text;
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) text += message[1 + 4 + 2 * (row * 80 + col)];
    text += '\n';
  }
  return text;
}

class Wall : public ::testing::Test {
 protected:
  Wall() : board({hash_line("Wall Secret")}) {}
  // The wall's WebSocket after a right log-in.
  std::unique_ptr<WebCaller> open_wall() {
    auto answer = log_in(board, "Wall+Secret", board.origin());
    return std::make_unique<WebCaller>(board.port(), board.origin(), 0, "/sysop/wall", session_cookie(answer));
  }
  // Messages until every node in want shows text on its screen (node: text), or the timeout.
  std::map<unsigned, std::string> screens_until(WebCaller& wall, const std::map<unsigned, std::string>& want) {
    std::map<unsigned, std::string> latest;
    auto done = [&] {
      for (const auto& [node, text] : want)
        if (latest[node].find(text) == std::string::npos) return false;
      return true;
    };
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < end) {
      std::string message = wall.next_message(1000);
      if (message.size() < 2) continue;
      latest[static_cast<unsigned char>(message[0])] = message[1] == 'F'   ? "(free)"
                                                        : message[1] == 'G' ? "(gone)"
                                                        : message[1] == 'R' ? "(elsewhere) " + message.substr(2)
                                                                            : picture_text(message);
    }
    return latest;
  }
  WebBoard board;
};

TEST_F(Wall, LogInIsRefusedSlowlyWithAWrongPasswordAndGivesAStrictCookieWithTheRightOne) {
  ASSERT_EQ(hash_line("Wall Secret").rfind("sysop-password-hash $y$", 0), 0u);
  EXPECT_NE(hash_line("Wall Secret"), hash_line("Wall Secret"));  // salted afresh each time

  auto start = std::chrono::steady_clock::now();
  auto refused = log_in(board, "wall+secret", board.origin());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_EQ(refused.result_int(), 303u);
  EXPECT_EQ(std::string(refused[http::field::location]), "/sysop?failed");
  EXPECT_TRUE(refused[http::field::set_cookie].empty());
  EXPECT_NE(board.log().find("refused log-in"), std::string::npos);

  // From another page the form is refused before the password is looked at.
  EXPECT_EQ(log_in(board, "Wall+Secret", "http://evil.example.com").result_int(), 403u);

  auto granted = log_in(board, "Wall+Secret", board.origin());
  EXPECT_EQ(granted.result_int(), 303u);
  std::string cookie(granted[http::field::set_cookie]);
  for (const char* attribute : {"HttpOnly", "SameSite=Strict", "Max-Age=", "Path=/sysop"})
    EXPECT_NE(cookie.find(attribute), std::string::npos) << cookie;

  std::string session = session_cookie(granted);
  EXPECT_NE(http_get(board.port(), "/sysop").body().find("name=\"password\""), std::string::npos);
  EXPECT_NE(http_get(board.port(), "/sysop", http::verb::get, {{"Cookie", session}}).body().find("/sysop.js"),
            std::string::npos);
  EXPECT_NE(http_get(board.port(), "/sysop", http::verb::get, {{"Cookie", "zolt_sysop=0123"}}).body().find(
                "name=\"password\""),
            std::string::npos);
  std::vector<std::pair<std::string, std::string>> upgrade = {
      {"Connection", "Upgrade"}, {"Upgrade", "websocket"}, {"Sec-WebSocket-Version", "13"},
      {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}, {"Origin", board.origin()}};
  EXPECT_EQ(http_get(board.port(), "/sysop/wall", http::verb::get, upgrade).result_int(), 403u);
  upgrade.emplace_back("Cookie", session);
  EXPECT_EQ(http_get(board.port(), "/sysop/wall", http::verb::get, upgrade).result_int(), 101u);

  // Logged out, the cookie opens nothing.
  http_get(board.port(), "/sysop/logout", http::verb::post, {{"Origin", board.origin()}, {"Cookie", session}});
  EXPECT_EQ(http_get(board.port(), "/sysop/wall", http::verb::get, upgrade).result_int(), 403u);
}

TEST_F(Wall, ShowsEveryCallTypesIntoOneAndHangsAnotherUp) {
  WebCaller first(board.port(), board.origin());
  ASSERT_NE(first.read_until("C:\\> ").find("C:\\> "), std::string::npos) << board.log();
  WebCaller second(board.port(), board.origin());
  ASSERT_NE(second.read_until("C:\\> ").find("node 2"), std::string::npos) << board.log();
  second.send("ECHO on node two\r");
  auto wall = open_wall();
  auto screens = screens_until(*wall, {{1, "C:\\>"}, {2, "on node two"}, {3, "(free)"}, {4, "(free)"}});
  EXPECT_NE(screens[1].find("C:\\>"), std::string::npos) << screens[1];
  EXPECT_NE(screens[2].find("on node two"), std::string::npos) << screens[2];
  EXPECT_EQ(screens[3], "(free)");

  // The sysop's keys join the caller's own.
  wall->send(std::string("K\x01") + "DIR\r");
  EXPECT_NE(first.read_until("README").find("README"), std::string::npos);
  screens = screens_until(*wall, {{1, "README"}});
  EXPECT_NE(screens[1].find("README"), std::string::npos);

  wall->send(std::string("H\x02"));
  EXPECT_EQ(board.call_outcome(2), "exit 200") << board.log();
  screens = screens_until(*wall, {{2, "(free)"}});
  EXPECT_EQ(screens[2], "(free)");
}

// A node of the same home directory that zolt-web did not start (a BBS host's, outside its
// range) joins the wall while it runs, takes the sysop's keys, and leaves when it ends.
TEST_F(Wall, ShowsANodeStartedElsewhereInTheHomeDirectory) {
  board.tree().write("home/dorinfo9.def", DropFile{.user_first = "Hosted"}.text());
  ZoltOptions call;
  call.args = {"9", "Secret", board.tree().path("files")};
  call.cwd = board.tree().path("home");
  ZoltProcess hosted(call);
  ASSERT_NE(hosted.read_until("C:\\> ").find("C:\\> "), std::string::npos) << hosted.standard_error();

  auto wall = open_wall();
  auto screens = screens_until(*wall, {{9, "Hosted"}, {1, "(free)"}});
  EXPECT_NE(screens[9].find("C:\\>"), std::string::npos) << screens[9];
  EXPECT_EQ(screens[1], "(free)");
  EXPECT_EQ(screens.count(5), 0u);  // neither zolt-web's nor running: not on the wall

  wall->send(std::string("K\x09") + "ECHO typed on the wall\r");
  EXPECT_NE(hosted.read_until("typed on the wall\r\n").find("typed on the wall\r\n"), std::string::npos);
  screens = screens_until(*wall, {{9, "typed on the wall"}});

  hosted.send("EXIT\r");
  EXPECT_EQ(hosted.wait_exit(), 1);
  screens = screens_until(*wall, {{9, "(gone)"}});
  EXPECT_EQ(screens[9], "(gone)");
}

// A node of another machine that shares the home directory (the FUSE view, see
// other_machine.h): its screen can't come here, so the wall names its machine, its caller and
// how to watch it, until it ends there.
TEST_F(Wall, NamesTheMachineOfANodeThatRunsElsewhereUntilItEnds) {
  NEED_OTHER_MACHINE();
  OtherMachine other(board.tree().path("home"), board.tree().path("view"));
  auto there = call_elsewhere(board.tree(), other, "Distant");
  ASSERT_NE(there->read_until("C:\\> ").find("C:\\> "), std::string::npos) << there->standard_error();

  auto wall = open_wall();
  std::string told = "(elsewhere) host-b\nDistant Caller\nssh -t host-b zolt-spy --home " + other.view() + " 9";
  auto screens = screens_until(*wall, {{9, told}, {1, "(free)"}});
  EXPECT_EQ(screens[9], told);
  EXPECT_EQ(screens[1], "(free)");

  there->send("EXIT\r");
  EXPECT_EQ(there->wait_exit(), 1);
  screens = screens_until(*wall, {{9, "(gone)"}});
  EXPECT_EQ(screens[9], "(gone)");
}

}  // namespace
