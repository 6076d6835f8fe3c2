// Messages between nodes with several nodes idle on one home directory, all woken by every
// arrival: each message is shown once in all, whole, and its file is gone afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bbs.h"

namespace {

namespace fs = std::filesystem;

const std::string prompt = "\r\nC:\\> ";
const unsigned node_numbers[] = {1, 2, 3, 4, 5};

struct Message {
  std::string file;  // its name in the home directory
  unsigned from, to;
  std::string body;
  std::string shown() const {
    return "\r\nIncoming message from node " + std::to_string(from) + (to == 255 ? " to all" : "") + "\r\n" + body;
  }
};

enum class Lock { Ofd, Process };

// A message written in place under a write lock, in two halves with a pause between. The file
// is made unnamed, locked and then linked under its message name, so that it never stands there
// unlocked, not even between its creation and the lock.
class LockedWriter {
 public:
  LockedWriter(const TempTree& tree, const Message& m, Lock kind) : message_(m) {
    fd_ = open(tree.path("home").c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd_ < 0) return;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    bool locked = fcntl(fd_, kind == Lock::Ofd ? F_OFD_SETLK : F_SETLK, &lock) == 0;
    std::string proc = "/proc/self/fd/" + std::to_string(fd_);
    linked_ = locked &&
              linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, tree.path("home/" + m.file).c_str(), AT_SYMLINK_FOLLOW) == 0 &&
              write_part(0, m.body.size() / 2);
  }
  ~LockedWriter() {
    if (fd_ >= 0) close(fd_);
  }
  bool ready() const { return linked_; }
  bool finish() {
    bool written = write_part(message_.body.size() / 2, message_.body.size());
    close(fd_);
    fd_ = -1;
    return written;
  }

 private:
  bool write_part(size_t begin, size_t end) {
    return fd_ >= 0 && write(fd_, message_.body.data() + begin, end - begin) == static_cast<ssize_t>(end - begin);
  }
  Message message_;
  int fd_ = -1;
  bool linked_ = false;
};

// Written under a name that is no message name and renamed into place.
void write_renamed(const TempTree& tree, const Message& m, int serial) {
  std::string temporary = "home/out" + std::to_string(serial) + ".tmp";
  tree.write(temporary, m.body);
  fs::rename(tree.path(temporary), tree.path("home/" + m.file));
}

struct Nodes : Bbs {
  std::vector<std::unique_ptr<ZoltProcess>> zolt;
  std::vector<std::string> output;

  Nodes() : Bbs({.drop = {.com = "COM1"}}) {
    for (unsigned n : node_numbers) add_node(static_cast<int>(n));
    for (unsigned n : node_numbers) {
      zolt.push_back(std::make_unique<ZoltProcess>(call(static_cast<int>(n))));
      zolt.back()->read_until(prompt);
    }
    output.resize(zolt.size());
  }

  void gather(int ms) {
    for (size_t i = 0; i < zolt.size(); ++i) output[i] += zolt[i]->read_for(ms);
  }

  unsigned count(size_t node_index, const std::string& text) const {
    unsigned found = 0;
    for (size_t at = output[node_index].find(text); at != std::string::npos; at = output[node_index].find(text, at + 1))
      ++found;
    return found;
  }

  unsigned total(const Message& m) const {
    unsigned found = 0;
    for (size_t i = 0; i < zolt.size(); ++i) found += count(i, m.shown());
    return found;
  }

  // Until every message has been shown somewhere, then a while longer for any second showing.
  void gather_all(const std::vector<Message>& messages) {
    for (int round = 0; round < 300; ++round) {
      bool all = true;
      for (const Message& m : messages) all &= total(m) > 0;
      if (all) break;
      gather(20);
    }
    gather(300);
  }
};

std::string erased(std::string text, const std::string& piece) {
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) text.erase(at, piece.size());
  return text;
}

// The message files left in the home directory, and any file a node took and did not delete;
// not the spy sockets of the nodes still running.
std::vector<std::string> leftovers(const TempTree& tree) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(tree.path("home"))) {
    std::string name = entry.path().filename().string();
    if (name.rfind("dorinfo", 0) != 0 && name != "zt.log" && name.rfind(".zolt-spy.", 0) != 0 &&
        name.rfind(".zolt-wake.", 0) != 0) names.push_back(name);
  }
  return names;
}

TEST(NodeMessages, EachShownOnceByOneNodeAcrossIdleNodes) {
  Nodes nodes;
  std::vector<Message> renamed, locked;
  // Twenty broadcasts from running nodes and from one that runs none (9), kept apart by the
  // leading zeros of their names; some names in lower case.
  const unsigned senders[] = {3, 1, 9, 5, 2, 4};
  for (int i = 0; i < 20; ++i) {
    unsigned from = senders[i % 6];
    std::string zeros(static_cast<size_t>(i / 6), '0');
    std::string file = (i % 4 == 0 ? "node" : "NODE") + zeros + std::to_string(from) + ".255";
    Message m{file, from, 255, "[broadcast " + std::to_string(i) + " from " + std::to_string(from) + ": first half|second half]"};
    (i % 3 == 2 ? locked : renamed).push_back(m);
  }
  for (unsigned n : node_numbers) {
    unsigned from = n % 5 + 1;
    renamed.push_back({"NODE" + std::to_string(from) + "." + std::to_string(n), from, n,
                       "[direct to " + std::to_string(n) + " from " + std::to_string(from) + "]"});
    locked.push_back({"NODE9.00" + std::to_string(n), 9, n, "[direct to " + std::to_string(n) + ": first half|second half]"});
  }

  std::vector<std::unique_ptr<LockedWriter>> writers;
  for (size_t i = 0; i < locked.size(); ++i) {
    writers.push_back(std::make_unique<LockedWriter>(nodes.tree, locked[i], i % 2 == 0 ? Lock::Ofd : Lock::Process));
    ASSERT_TRUE(writers.back()->ready()) << locked[i].file;
  }
  for (size_t i = 0; i < renamed.size(); ++i) {
    write_renamed(nodes.tree, renamed[i], static_cast<int>(i));
    if (i % 4 == 3) nodes.gather(10);
  }
  nodes.gather(200);
  for (auto& writer : writers) {
    EXPECT_TRUE(writer->finish());
    nodes.gather(10);
  }

  std::vector<Message> all = renamed;
  all.insert(all.end(), locked.begin(), locked.end());
  nodes.gather_all(all);

  for (const Message& m : all) {
    EXPECT_EQ(nodes.total(m), 1u) << m.file << " " << m.body;
    for (size_t i = 0; i < nodes.zolt.size(); ++i) {
      if (nodes.count(i, m.shown()) == 0) continue;
      if (m.to == 255)
        EXPECT_NE(node_numbers[i], m.from) << m.body << " shown by its own sender";
      else
        EXPECT_EQ(node_numbers[i], m.to) << m.body << " shown by another node";
    }
  }
  // Nothing but whole messages and the prompts after them: no half of a message anywhere.
  for (size_t i = 0; i < nodes.zolt.size(); ++i) {
    std::string rest = nodes.output[i];
    for (const Message& m : all) rest = erased(rest, m.shown());
    EXPECT_EQ(erased(rest, "\r\n" + prompt), "") << "node " << node_numbers[i];
  }
  EXPECT_EQ(leftovers(nodes.tree), std::vector<std::string>{});
}

// Finished files linked in under a message name give no close and no rename under that name:
// a second link to a written file, an unnamed file written whole and then linked, and an empty
// file linked in whose first name goes at once.
TEST(NodeMessages, FilesLinkedIntoPlaceAreShown) {
  Nodes nodes;
  std::vector<Message> linked = {{"NODE2.1", 2, 1, "[linked beside its first name]"},
                                 {"NODE4.255", 4, 255, "[linked to all]"}};
  for (size_t i = 0; i < linked.size(); ++i) {
    std::string first = "home/first" + std::to_string(i) + ".tmp";
    nodes.tree.write(first, linked[i].body);
    ASSERT_EQ(link(nodes.tree.path(first).c_str(), nodes.tree.path("home/" + linked[i].file).c_str()), 0);
    nodes.gather(50);
    fs::remove(nodes.tree.path(first));
  }
  Message unnamed{"NODE3.2", 3, 2, "[written unnamed, then linked]"};
  int fd = open(nodes.tree.path("home").c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, unnamed.body.data(), unnamed.body.size()), static_cast<ssize_t>(unnamed.body.size()));
  std::string proc = "/proc/self/fd/" + std::to_string(fd);
  ASSERT_EQ(linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, nodes.tree.path("home/" + unnamed.file).c_str(), AT_SYMLINK_FOLLOW), 0);
  close(fd);
  linked.push_back(unnamed);
  // Empty, and its first name gone at once: no writer holds it, so it is whole.
  Message empty{"NODE5.2", 5, 2, ""};
  nodes.tree.write("home/first.tmp", "");
  ASSERT_EQ(link(nodes.tree.path("home/first.tmp").c_str(), nodes.tree.path("home/" + empty.file).c_str()), 0);
  fs::remove(nodes.tree.path("home/first.tmp"));
  linked.push_back(empty);

  nodes.gather_all(linked);
  for (const Message& m : linked) EXPECT_EQ(nodes.total(m), 1u) << m.file;
  EXPECT_EQ(nodes.count(0, linked[0].shown()), 1u);
  EXPECT_EQ(nodes.count(1, unnamed.shown()), 1u);
  EXPECT_EQ(leftovers(nodes.tree), std::vector<std::string>{});
}

}  // namespace
