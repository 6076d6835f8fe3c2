// zolt-web's callers without a browser: real WebSocket clients on the real server, which places
// each call on a node of a real board, and its bounds against hostile clients.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "web_support.h"

using namespace web_test;

namespace {

bool drop_file_there(const WebBoard& board, unsigned node) {
  return access(board.tree().path("home/DORINFO" + std::to_string(node) + ".DEF").c_str(), F_OK) == 0;
}

TEST(ZoltWeb, CallReachesThePromptAnswersDirAndClosingEndsItAsALostCarrier) {
  WebBoard board;
  WebCaller caller(board.port(), board.origin());
  std::string seen = caller.read_until("C:\\> ");
  ASSERT_NE(seen.find("C:\\> "), std::string::npos) << seen << board.log();
  EXPECT_NE(seen.find("node 1"), std::string::npos) << seen;
  EXPECT_TRUE(drop_file_there(board, 1));
  // The web caller is a vt terminal in UTF-8, and its Backspace (DEL) erases.
  caller.send("DIX\x7fR\r");
  seen = caller.read_until("C:\\> ");
  EXPECT_NE(seen.find("README"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("Bad command"), std::string::npos) << seen;
  ASSERT_EQ(children_of(board.pid()).size(), 1u);

  caller.close();
  EXPECT_EQ(board.call_outcome(1, 1500), "exit 200") << board.log();
  EXPECT_FALSE(drop_file_there(board, 1));
  EXPECT_TRUE(wait_for([&] { return children_of(board.pid()).empty(); }, 1000));
  EXPECT_EQ(board.stop(), 0);
}

TEST(ZoltWeb, BrokenConnectionAndServerStopEachEndTheCallWith200) {
  WebBoard board;
  WebCaller first(board.port(), board.origin());
  ASSERT_NE(first.read_until("C:\\> ").find("C:\\> "), std::string::npos) << board.log();
  WebCaller second(board.port(), board.origin());
  ASSERT_NE(second.read_until("C:\\> ").find("node 2"), std::string::npos) << board.log();
  // No closing handshake at all: the connection just goes.
  shutdown(first.socket().native_handle(), SHUT_RDWR);
  EXPECT_EQ(board.call_outcome(1, 1500), "exit 200") << board.log();
  // zolt-web stopped: the call still in progress is hung up, not left running.
  EXPECT_EQ(board.stop(), 0);
  EXPECT_EQ(board.call_outcome(2, 100), "exit 200") << board.log();
  EXPECT_FALSE(drop_file_there(board, 2));
}

TEST(ZoltWeb, PagesAreTheServedAssetsAndNoOtherPath) {
  WebBoard board;
  auto page = http_get(board.port(), "/");
  EXPECT_EQ(page.result_int(), 200u);
  EXPECT_NE(page.body().find("/xterm.js"), std::string::npos);
  EXPECT_NE(std::string(page[http::field::content_type]).find("text/html"), std::string::npos);
  EXPECT_NE(std::string(page["Content-Security-Policy"]).find("default-src 'none'"), std::string::npos);
  EXPECT_EQ(http_get(board.port(), "/xterm.js").result_int(), 200u);
  EXPECT_EQ(http_get(board.port(), "/xterm.js", http::verb::head).result_int(), 200u);
  for (const char* outside : {"/../web.conf", "/%2e%2e/web.conf", "/xterm/../index.html", "/index.html",
                              "/xterm/xterm.js", "//etc/passwd", "/web.conf", "/caller.js/..", "/call"}) {
    auto answer = http_get(board.port(), outside);
    EXPECT_EQ(answer.result_int(), 404u) << outside;
    EXPECT_EQ(answer.body().find("password"), std::string::npos) << outside;
  }
  EXPECT_EQ(http_get(board.port(), "/", http::verb::post).result_int(), 405u);
}

TEST(ZoltWeb, UpgradesFromAnotherPageOrElsewhereAreRefused) {
  WebBoard board({"origin https://bbs.example.org"});
  EXPECT_EQ(upgrade_status(board.port(), "https://bbs.example.org"), 101u);
  for (const char* origin : {"", "http://evil.example.com", "https://bbs.example.org.evil.example.com", "null",
                             "http://127.0.0.1:1"})
    EXPECT_EQ(upgrade_status(board.port(), origin), 403u) << origin;
  EXPECT_EQ(upgrade_status(board.port(), "https://bbs.example.org", "/other"), 404u);
  // Without a setting, the page's own address is the one origin taken.
  WebBoard own;
  EXPECT_EQ(upgrade_status(own.port(), own.origin()), 101u);
  EXPECT_EQ(upgrade_status(own.port(), "http://localhost:" + std::to_string(own.port())), 403u);
}

TEST(ZoltWeb, OversizedMessageEndsThatCallOnly) {
  WebBoard board;
  WebCaller big(board.port(), board.origin());
  ASSERT_NE(big.read_until("C:\\> ").find("C:\\> "), std::string::npos) << board.log();
  WebCaller other(board.port(), board.origin());
  ASSERT_NE(other.read_until("C:\\> ").find("node 2"), std::string::npos) << board.log();
  try {
    big.send(std::string(70 * 1024, 'A'));
  } catch (const std::exception&) {
  }
  big.read_until("never", 3000);
  EXPECT_TRUE(big.closed());
  EXPECT_EQ(board.call_outcome(1), "exit 200") << board.log();
  other.send("DIR\r");
  EXPECT_NE(other.read_until("README").find("README"), std::string::npos);
}

// zolt never waits on a browser: one that stops reading is hung up once a bounded amount is
// waiting for it, while every other call goes on.
TEST(ZoltWeb, CallerWhoStopsReadingIsHungUpAndTheOthersGoOn) {
  WebBoard board;
  WebCaller stalled(board.port(), board.origin(), 4096);
  ASSERT_NE(stalled.read_until("C:\\> ").find("C:\\> "), std::string::npos) << board.log();
  WebCaller other(board.port(), board.origin());
  ASSERT_NE(other.read_until("C:\\> ").find("node 2"), std::string::npos) << board.log();
  // 16 MB of text, never read: more than the kernel's socket buffers (4 MB at most for the
  // sending end here) and zolt-web's own bound together.
  std::string line(78, 'x');
  std::string text;
  while (text.size() < 16 * 1024 * 1024) text += line + "\r\n";
  board.tree().write("files/BIG.TXT", text);
  board.tree().write("files/files.bbs", "README.TXT  Read me first\r\nBIG.TXT  Long\r\n");
  stalled.send("TYPE BIG.TXT\r");
  EXPECT_EQ(board.call_outcome(1, 20000), "exit 200") << board.log();
  other.send("DIR\r");
  EXPECT_NE(other.read_until("README").find("README"), std::string::npos);
}

TEST(ZoltWeb, CallsOverTheLimitsAreToldSoAndTheOthersGoOn) {
  WebBoard board({"max-calls-per-address 2", "max-calls 3", "max-connections 20"});
  std::vector<std::unique_ptr<WebCaller>> callers;
  for (int i = 0; i < 2; ++i) {
    callers.push_back(std::make_unique<WebCaller>(board.port(), board.origin()));
    ASSERT_NE(callers.back()->read_until("C:\\> ").find("C:\\> "), std::string::npos) << board.log();
  }
  WebCaller third(board.port(), board.origin());
  EXPECT_NE(third.read_until("call again").find("Too many calls from your address"), std::string::npos);
  third.read_until("never", 2000);
  EXPECT_TRUE(third.closed());
  EXPECT_EQ(third.close_code(), 1013u);

  // A flood of bare connections past the bound is closed at once; the calls in progress go on,
  // and once the flood is gone the port serves again.
  std::vector<int> flood;
  for (int i = 0; i < 200; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(board.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) flood.push_back(fd);
    else close(fd);
  }
  callers[0]->send("DIR\r");
  EXPECT_NE(callers[0]->read_until("README").find("README"), std::string::npos);
  for (int fd : flood) close(fd);
  EXPECT_TRUE(wait_for([&] {
    try {
      return http_get(board.port(), "/").result_int() == 200;
    } catch (const std::exception&) {
      return false;
    }
  }));
  callers.clear();
  EXPECT_TRUE(wait_for([&] { return children_of(board.pid()).empty(); }, 3000));
}

}  // namespace
