// A home directory that two machines share, played on one host: the nodes of one side reach it
// through a FUSE view, those of the other side directly, so that what one side writes wakes no
// watch of the other, as on NFS. A node of a remote home also looks for its messages at an
// interval; one of a local home still sleeps until a message of its own arrives.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bbs.h"
#include "node_idle.h"
#include "other_machine.h"
#include "process_usage.h"

namespace {

namespace fs = std::filesystem;

const std::string prompt = "\r\nC:\\> ";

std::string shown(unsigned from, bool to_all, const std::string& body) {
  return "\r\nIncoming message from node " + std::to_string(from) + (to_all ? " to all" : "") + "\r\n" + body;
}

enum class Side { Direct, View };

// How the nodes' place of this machine names a home: its device and inode as seen here.
std::string place_id(const std::string& home) {
  struct stat info {};
  if (stat(home.c_str(), &info) != 0) return "unknown";
  char id[48];
  std::snprintf(id, sizeof id, "%llx-%llx", static_cast<unsigned long long>(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  return id;
}

// The board, with the home directory's second machine. The nodes' runtime directory is a tree
// of its own, outside every drive as it would be, so that their places of this machine go with
// it.
struct TwoMachines : Bbs {
  TwoMachines() : Bbs({.drop = {.com = "COM1"}}), other(tree.path("home"), tree.path("view")) {
    chmod(runtime.root().c_str(), 0700);
  }

  std::string home(Side side) const { return tree.path(side == Side::View ? "view" : "home"); }

  ZoltProcess& start(Side side, int node, const std::vector<std::pair<std::string, std::string>>& env) {
    add_node(node);
    ZoltOptions o = call(node);
    o.cwd = home(side);
    o.env.push_back({"XDG_RUNTIME_DIR", runtime.root()});
    // External programs' scratch space, which the node may use too, away from the runtime tree.
    o.env.push_back({"TMPDIR", tree.root()});
    o.env.insert(o.env.end(), env.begin(), env.end());
    nodes.push_back(std::make_unique<ZoltProcess>(o));
    nodes.back()->read_until(prompt);
    return *nodes.back();
  }

  // Written as the writers of messages are told to: under another name, then renamed into place.
  void message(Side side, const std::string& name, const std::string& body) {
    std::string temporary = home(side) + "/.msg" + std::to_string(++serial);
    {
      std::FILE* file = std::fopen(temporary.c_str(), "wb");
      ASSERT_NE(file, nullptr) << temporary;
      std::fwrite(body.data(), 1, body.size(), file);
      ASSERT_EQ(std::fclose(file), 0);
    }
    fs::rename(temporary, home(side) + "/" + name);
  }

  OtherMachine other;
  TempTree runtime;
  int serial = 0;
  std::vector<std::unique_ptr<ZoltProcess>> nodes;  // ended before the view goes
};

TEST(HomeRemote, MessageFromTheOtherMachineIsShownWithinTheInterval) {
  NEED_OTHER_MACHINE();
  TwoMachines board;
  ZoltProcess& node = board.start(Side::View, 2, {{"ZOLT_HOME_LOOK", "1"}});
  ASSERT_TRUE(wait_node_idle(node.pid()));
  board.message(Side::Direct, "NODE1.2", "[from the other machine]");
  std::string wanted = shown(1, false, "[from the other machine]");
  // A second of interval, and as much again for a loaded machine.
  EXPECT_NE(node.read_until(wanted, 2000).find(wanted), std::string::npos);
  EXPECT_FALSE(fs::exists(board.tree.path("home/NODE1.2")));
}

// Told that only this machine writes its home, a node of the view makes no looks: a message from
// the other side waits for a search that something of its own machine brings, which is also
// what shows that the look, not the watch, brought the message above.
TEST(HomeRemote, SetOffTheOtherMachinesMessagesWaitForTheNextSearch) {
  NEED_OTHER_MACHINE();
  TwoMachines board;
  ZoltProcess& node = board.start(Side::View, 2, {{"ZOLT_HOME_REMOTE", "off"}, {"ZOLT_HOME_LOOK", "1"}});
  ASSERT_TRUE(wait_node_idle(node.pid()));
  board.message(Side::Direct, "NODE1.2", "[from the other machine]");
  EXPECT_EQ(node.read_for(2500), "");
  board.message(Side::View, "NODE3.2", "[from this machine]");
  std::string seen = node.read_until(shown(3, false, "[from this machine]"));
  EXPECT_NE(seen.find(shown(1, false, "[from the other machine]")), std::string::npos) << seen;
}

// Two nodes on each side, every one looking every second, race for broadcasts written on both
// sides: each is shown by exactly one node other than its sender, and no file is left.
TEST(HomeRemote, BroadcastIsShownOnceAcrossTheMachines) {
  NEED_OTHER_MACHINE();
  TwoMachines board;
  const std::vector<std::pair<std::string, std::string>> looking = {{"ZOLT_HOME_REMOTE", "on"},
                                                                    {"ZOLT_HOME_LOOK", "1"}};
  board.start(Side::Direct, 1, looking);
  board.start(Side::Direct, 2, looking);
  board.start(Side::View, 3, looking);
  board.start(Side::View, 4, looking);
  constexpr int count = 24;
  for (int n = 0; n < count; ++n) {
    board.message(n % 2 == 0 ? Side::Direct : Side::View, "NODE9.255",
                  "[broadcast " + std::to_string(n) + "]");
    // The next one only once this one is taken, so that each is raced for under the same name.
    ASSERT_TRUE(wait_for([&] { return !fs::exists(board.tree.path("home/NODE9.255")); }, 5000)) << n;
  }
  std::vector<std::string> output(board.nodes.size());
  auto all_shown = [&] {
    for (size_t i = 0; i < board.nodes.size(); ++i) output[i] += board.nodes[i]->read_for(20);
    std::string together;
    for (const std::string& o : output) together += o;
    return together.find(shown(9, true, "[broadcast " + std::to_string(count - 1) + "]")) != std::string::npos;
  };
  ASSERT_TRUE(wait_for(all_shown, 5000));
  for (size_t i = 0; i < board.nodes.size(); ++i) output[i] += board.nodes[i]->read_for(300);
  for (int n = 0; n < count; ++n) {
    std::string wanted = shown(9, true, "[broadcast " + std::to_string(n) + "]");
    int times = 0;
    for (const std::string& o : output)
      for (size_t at = o.find(wanted); at != std::string::npos; at = o.find(wanted, at + 1)) ++times;
    EXPECT_EQ(times, 1) << "broadcast " << n;
  }
  for (const auto& entry : fs::directory_iterator(board.tree.path("home"))) {
    std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.rfind("NODE", 0) != 0 && name.rfind("ZT", 0) != 0) << name << " left behind";
  }
}

// The nodes of the view elect their watcher among themselves, in a place of this machine's
// (named by the home as the view shows it): a message written on their side reaches the node
// that does not watch at once, long before its next look.
TEST(HomeRemote, NodesOfOneMachineShareOneWatchInAPlaceOfTheirOwn) {
  NEED_OTHER_MACHINE();
  TwoMachines board;
  const std::vector<std::pair<std::string, std::string>> slow = {{"ZOLT_HOME_LOOK", "60"}};
  ZoltProcess& three = board.start(Side::View, 3, slow);
  ZoltProcess& four = board.start(Side::View, 4, slow);
  int watching = 0;
  for (pid_t pid : {three.pid(), four.pid()}) {
    int watch = node_watch_fd(pid);
    if (watch >= 0) ++watching, close(watch);
  }
  EXPECT_EQ(watching, 1);
  std::string id = place_id(board.home(Side::View));
  std::string place = board.runtime.path("zolt-wake-" + id);
  EXPECT_TRUE(fs::exists(place + "/lock")) << place;
  EXPECT_FALSE(fs::exists(board.tree.path("home/.zolt-wake." + std::to_string(geteuid()))));
  for (auto [node, number] : {std::pair<ZoltProcess*, int>{&three, 3}, {&four, 4}}) {
    board.message(Side::View, "NODE1." + std::to_string(number), "[to " + std::to_string(number) + "]");
    std::string wanted = shown(1, false, "[to " + std::to_string(number) + "]");
    EXPECT_NE(node->read_until(wanted, 3000).find(wanted), std::string::npos) << "node " << number;
  }
}

// A runtime directory that others may enter is not used for the place; the node goes on to the
// next one.
TEST(HomeRemote, RuntimeDirectoryOpenToOthersIsPassedOver) {
  NEED_OTHER_MACHINE();
  TwoMachines board;
  chmod(board.runtime.root().c_str(), 0777);
  ZoltProcess& node = board.start(Side::View, 3, {});
  ASSERT_TRUE(node.running());
  EXPECT_TRUE(fs::is_empty(board.runtime.root()));
  std::string id = place_id(board.home(Side::View));
  std::string fallback = "/tmp/zolt-" + std::to_string(geteuid()) + "/wake-" + id;
  EXPECT_TRUE(fs::exists(fallback + "/lock")) << fallback;
  board.nodes.clear();
  fs::remove_all(fallback);
}

// Idle at the prompt for a few seconds: a node of a local home never wakes, one of a remote home
// (found so or set so) wakes for each look.
struct LookCase {
  const char* name;
  Side side;
  const char* remote;  // ZOLT_HOME_REMOTE, "" for unset
  bool looks;
};

void PrintTo(const LookCase& c, std::ostream* os) { *os << c.name; }

class HomeLooks : public ::testing::TestWithParam<LookCase> {};

TEST_P(HomeLooks, WakeUpsAtThePrompt) {
  NEED_OTHER_MACHINE();
  const LookCase& c = GetParam();
  TwoMachines board;
  std::vector<std::pair<std::string, std::string>> env = {{"ZOLT_HOME_LOOK", "1"}};
  if (*c.remote != '\0') env.push_back({"ZOLT_HOME_REMOTE", c.remote});
  ZoltProcess& node = board.start(c.side, 2, env);
  // The other machine's node looks meanwhile, which must not wake one of this side.
  if (c.side == Side::Direct) board.start(Side::View, 3, {{"ZOLT_HOME_LOOK", "1"}});
  ASSERT_TRUE(wait_node_idle(node.pid()));
  Usage before = usage_of(node.pid());
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  long long wakes = usage_of(node.pid()).wakes - before.wakes;
  if (c.looks)
    EXPECT_GE(wakes, 3) << "a look every second";
  else
    EXPECT_EQ(wakes, 0);
  EXPECT_EQ(node.read_for(100), "") << "the looks send nothing";
}

INSTANTIATE_TEST_SUITE_P(Cases, HomeLooks,
                         ::testing::Values(LookCase{"LocalHome", Side::Direct, "", false},
                                           LookCase{"LocalHomeSetOn", Side::Direct, "on", true},
                                           LookCase{"RemoteHome", Side::View, "", true},
                                           LookCase{"RemoteHomeSetOff", Side::View, "off", false}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
