// Nodes sharing a home directory share one watch on it: one node watches and wakes only the
// node that a made name concerns, and when that node ends another takes its place without
// losing a message. As this user and as an ordinary one.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bbs.h"
#include "node_idle.h"
#include "process_usage.h"

namespace {

namespace fs = std::filesystem;

const std::string prompt = "\r\nC:\\> ";

std::string shown(unsigned from, bool to_all, const std::string& body) {
  return "\r\nIncoming message from node " + std::to_string(from) + (to_all ? " to all" : "") + "\r\n" + body;
}

struct Board : Bbs {
  explicit Board(bool ordinary, const std::vector<int>& numbers) : Bbs({.drop = {.com = "COM1"}}) {
    for (int n : numbers) add_node(n);
    if (ordinary) {
      if (geteuid() != 0) return;
      for (const auto& entry : fs::recursive_directory_iterator(tree.path("")))
        if (lchown(entry.path().c_str(), 65534, 65534) != 0) return;
      if (chown(tree.path("").c_str(), 65534, 65534) != 0) return;
    }
    for (int n : numbers) {
      ZoltOptions node_call = call(n);
      if (ordinary) node_call.user = 65534;
      nodes.push_back(std::make_unique<ZoltProcess>(node_call));
      nodes.back()->read_until(prompt);
    }
  }

  // The node that watches for them all: the one with a watch of the kernel's.
  int holder() const {
    int found = -1;
    for (size_t i = 0; i < nodes.size(); ++i) {
      int watch = nodes[i]->running() ? node_watch_fd(nodes[i]->pid()) : -1;
      if (watch < 0) continue;
      close(watch);
      if (found >= 0) return -2;
      found = static_cast<int>(i);
    }
    return found;
  }

  void message(const std::string& name, const std::string& body, int serial) const {
    std::string temporary = "home/.msg" + std::to_string(serial);
    tree.write(temporary, body);
    fs::rename(tree.path(temporary), tree.path("home/" + name));
  }

  std::vector<std::unique_ptr<ZoltProcess>> nodes;
};

class HomeWatch : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  }
};

TEST_P(HomeWatch, NamesThatConcernNoNodeWakeOnlyTheWatcher) {
  Board board(GetParam(), {1, 2, 3, 4});
  ASSERT_EQ(board.nodes.size(), 4u);
  int holder = board.holder();
  ASSERT_GE(holder, 0) << "exactly one node watches";
  fs::create_directories(board.tree.path("spool"));
  board.tree.write("spool/DORINFO30.DEF", "A BOARD\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  std::vector<Usage> before;
  for (const auto& node : board.nodes) before.push_back(usage_of(node->pid()));
  // A drop file moved in and out, a spy socket's kind of name, another node's claim of a
  // message, a file that only looks like a message name.
  for (int round = 0; round < 5; ++round) {
    fs::rename(board.tree.path("spool/DORINFO30.DEF"), board.tree.path("home/DORINFO30.DEF"));
    fs::rename(board.tree.path("home/DORINFO30.DEF"), board.tree.path("spool/DORINFO30.DEF"));
    board.tree.write("home/.zolt-spy." + std::to_string(40 + round), "");
    board.tree.write("home/ZTD00030.009", "");
    board.tree.write("home/NODELIST.TXT", "");
    fs::remove(board.tree.path("home/NODELIST.TXT"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (size_t i = 0; i < board.nodes.size(); ++i) {
    long long wakes = usage_of(board.nodes[i]->pid()).wakes - before[i].wakes;
    if (static_cast<int>(i) == holder)
      EXPECT_GT(wakes, 0) << "the watcher hears the names";
    else
      EXPECT_EQ(wakes, 0) << "node " << i + 1 << " woke for names that are not its own";
  }

  // A message still reaches only its node, and one to all one node.
  board.message("NODE1.3", "[to three]", 1);
  EXPECT_NE(board.nodes[2]->read_until(shown(1, false, "[to three]")).find("[to three]"), std::string::npos);
  board.message("NODE3.255", "[to all]", 2);
  std::string seen;
  for (int round = 0; round < 100 && seen.find("[to all]") == std::string::npos; ++round)
    for (size_t i = 0; i < board.nodes.size(); ++i) seen += board.nodes[i]->read_for(20);
  EXPECT_NE(seen.find(shown(3, true, "[to all]")), std::string::npos);
}

// A home directory busy with names that concern no node (a drop file moved in and out 40 times a
// second): the watcher reads them in batches rather than waking for each, and a message that
// comes meanwhile still reaches its node.
TEST_P(HomeWatch, BusyHomeWakesTheWatcherInBatches) {
  Board board(GetParam(), {1, 2, 3});
  ASSERT_EQ(board.nodes.size(), 3u);
  int holder = board.holder();
  ASSERT_GE(holder, 0);
  fs::create_directories(board.tree.path("spool"));
  board.tree.write("spool/DORINFO30.DEF", "A BOARD\r\n");
  std::atomic<bool> busy = true;
  std::thread mover([&] {
    for (bool inside = false; busy; inside = !inside) {
      fs::rename(board.tree.path(inside ? "home/DORINFO30.DEF" : "spool/DORINFO30.DEF"),
                 board.tree.path(inside ? "spool/DORINFO30.DEF" : "home/DORINFO30.DEF"));
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Usage before = usage_of(board.nodes[static_cast<size_t>(holder)]->pid());
  std::this_thread::sleep_for(std::chrono::seconds(4));
  long long wakes = usage_of(board.nodes[static_cast<size_t>(holder)]->pid()).wakes - before.wakes;
  size_t to = static_cast<size_t>(holder + 1) % board.nodes.size();
  board.message("NODE7." + std::to_string(to + 1), "[busy]", 1);
  std::string got = board.nodes[to]->read_until(shown(7, false, "[busy]"));
  busy = false;
  mover.join();
  // Waking for each name would be 80 in those 4 seconds.
  EXPECT_LE(wakes, 8) << "the watcher woke for the names one by one";
  EXPECT_NE(got.find("[busy]"), std::string::npos) << got;
}

// The watcher killed at once, and again with messages arriving as it goes: a node takes over,
// every message is shown, and nothing is left in the home directory.
TEST_P(HomeWatch, WatcherKilledLosesNoMessage) {
  Board board(GetParam(), {1, 2, 3});
  ASSERT_EQ(board.nodes.size(), 3u);
  int serial = 0;
  for (int round = 0; round < 2; ++round) {
    int holder = board.holder();
    ASSERT_GE(holder, 0);
    if (round == 1) {
      for (size_t i = 0; i < board.nodes.size(); ++i)
        if (static_cast<int>(i) != holder && board.nodes[i]->running())
          board.message("NODE8." + std::to_string(i + 1), "[before " + std::to_string(i + 1) + "]", ++serial);
    }
    kill(board.nodes[static_cast<size_t>(holder)]->pid(), SIGKILL);
    board.nodes[static_cast<size_t>(holder)]->wait_exit();
    std::vector<size_t> left;
    for (size_t i = 0; i < board.nodes.size(); ++i)
      if (board.nodes[i]->running()) left.push_back(i);
    auto body = [&](size_t i) { return "[round " + std::to_string(round) + " to " + std::to_string(i + 1) + "]"; };
    for (size_t i : left) board.message("NODE9." + std::to_string(i + 1), body(i), ++serial);
    for (size_t i : left) {
      std::string wanted = shown(9, false, body(i));
      std::string got = board.nodes[i]->read_until(wanted, 5000);
      EXPECT_NE(got.find(wanted), std::string::npos) << "node " << i + 1 << " in round " << round;
      if (round == 1) {
        std::string early = shown(8, false, "[before " + std::to_string(i + 1) + "]");
        EXPECT_NE((got + board.nodes[i]->read_for(300)).find(early), std::string::npos) << "node " << i + 1;
      }
    }
    EXPECT_TRUE(wait_for([&] { return board.holder() >= 0; })) << "a node took the watch over";
  }
  board.message("NODE9.255", "[to the last]", ++serial);
  std::string last;
  for (int round = 0; round < 100 && last.find("[to the last]") == std::string::npos; ++round)
    for (const auto& node : board.nodes)
      if (node->running()) last += node->read_for(20);
  EXPECT_NE(last.find(shown(9, true, "[to the last]")), std::string::npos);
  for (const auto& entry : fs::directory_iterator(board.tree.path("home"))) {
    std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.rfind("NODE", 0) != 0 && name.rfind("ZT", 0) != 0) << name << " left behind";
  }
}

// A place for the channels that others could write to is not used: each node watches alone, and
// messages still come.
TEST(HomeWatchPlace, OpenToOthersIsLeftAlone) {
  Bbs board({.drop = {.com = "COM1"}});
  board.add_node(2);
  std::string place = board.tree.path("home/.zolt-wake." + std::to_string(geteuid()));
  ASSERT_TRUE(fs::create_directory(place));
  fs::permissions(place, fs::perms::all);
  ZoltProcess one(board.call(1)), two(board.call(2));
  one.read_until(prompt);
  two.read_until(prompt);
  for (pid_t pid : {one.pid(), two.pid()}) {
    int watch = node_watch_fd(pid);
    EXPECT_GE(watch, 0) << "a node that watches alone";
    if (watch >= 0) close(watch);
  }
  EXPECT_TRUE(fs::is_empty(place));
  board.tree.write("home/.msg", "[to two]");
  fs::rename(board.tree.path("home/.msg"), board.tree.path("home/NODE1.2"));
  EXPECT_NE(two.read_until(shown(1, false, "[to two]")).find("[to two]"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(AsThisUserAndAsAnOrdinaryOne, HomeWatch, ::testing::Values(false, true),
                         [](const auto& row) { return row.param ? "AsNobody" : "AsThisUser"; });

}  // namespace
