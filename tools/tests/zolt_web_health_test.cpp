// zolt-web's /healthz, as a load balancer's HTTP check asks it: 200 while a call can be placed.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "web_support.h"

namespace {

using namespace web_test;

std::string health(const WebBoard& board) {
  auto response = http_get(board.port(), "/healthz");
  return std::to_string(response.result_int()) + " " + response.body();
}

TEST(WebHealth, OkWhileACallCanBePlaced) {
  WebBoard board({"nodes 1-2"});
  const TempTree& tree = board.tree();
  const std::string home = tree.path("home");
  tree.write("node.conf", "home " + home + "\nstart-dir " + tree.path("files") + "\nnodes 1-2\npassword-file " +
                              tree.path("home/password") + "\n");
  std::unique_ptr<WebCaller> caller;
  // A call of the same home directory's that zolt-web did not place.
  std::unique_ptr<ZoltProcess> outside;
  struct stat info {};
  struct Row {
    const char* state;
    std::function<void()> make;
    const char* answer;
  };
  const Row rows[] = {
      {"both nodes free", [] {}, "200 ok\n"},
      {"node 1 taken by a web call",
       [&] {
         caller = std::make_unique<WebCaller>(board.port(), board.origin());
         ASSERT_NE(caller->read_until("C:\\> ").find("node 1"), std::string::npos) << board.log();
       },
       "200 ok\n"},
      // The look at the nodes leaves the web call's own node held: the outside call gets node 2.
      {"node 2 taken by a call from elsewhere",
       [&] {
         outside = std::make_unique<ZoltProcess>(ZoltOptions{
             .args = {"--config", tree.path("node.conf")}, .binary = ZOLT_NODE_BINARY, .link = ZoltOptions::Link::Stdio});
         ASSERT_TRUE(wait_for([&] { return stat((home + "/DORINFO2.DEF").c_str(), &info) == 0; }));
       },
       "503 busy\n"},
      {"node 1 free again",
       [&] {
         caller->close();
         ASSERT_NE(board.call_outcome(1), "");
       },
       "200 ok\n"},
      {"the home directory gone", [&] { ASSERT_EQ(rename(home.c_str(), (home + ".away").c_str()), 0); }, "503 down\n"},
      {"asked again", [] {}, "503 down\n"},
  };
  for (const Row& row : rows) {
    row.make();
    EXPECT_EQ(health(board), row.answer) << row.state;
  }
  // The reason goes to the log once, not to whoever asks.
  std::string log = board.log();
  size_t told = log.find("zolt-web: health: down: can't use the home directory " + home);
  EXPECT_NE(told, std::string::npos) << log;
  EXPECT_EQ(log.find("zolt-web: health: down", told + 1), std::string::npos) << log;
}

TEST(WebHealth, BusyWhenNoMoreCallsAreTaken) {
  WebBoard board({"max-calls 1"});
  WebCaller caller(board.port(), board.origin());
  ASSERT_NE(caller.read_until("C:\\> ").find("C:\\> "), std::string::npos) << board.log();
  EXPECT_EQ(health(board), "503 busy\n");
  auto head = http_get(board.port(), "/healthz", http::verb::head);
  EXPECT_EQ(head.result_int(), 503u);
}

}  // namespace
