// Confinement against a file area that changes under the program: another program swaps a
// subdirectory for a link to the home directory and back every few milliseconds, while the
// caller lists, changes directory and sends. Neither the node's working directory nor a file
// handed to a transfer program may ever lie outside the start directory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "bbs.h"

namespace {

const std::string prompt = ">>";

struct RacedBbs : Bbs {
  std::atomic<bool> stop{false};
  std::thread racer;

  RacedBbs()
      : Bbs({.files = {{"home/autoexec.000", "PROMPT $p>>\r\n"},
                       // What the caller must never reach, described so that an escaped listing would show it.
                       {"home/GAME.ZIP", "SECRET"},
                       {"home/files.bbs", "GAME.ZIP the home directory's file\r\n"},
                       {"files/RACE/GAME.ZIP", "inside"},
                       {"files/RACE/files.bbs", "GAME.ZIP a game\r\n"},
                       {"files/files.bbs", "RACE a directory\r\n"}}}) {
    tree.write("home/protocol.bbs", "R Record%sh " + tree.path("record.sh") + "\r\n");
    tree.write("home/batch.bbs", "WHERE Where%pwd -P >> " + tree.path("where.log") + "\r\n");
    tree.write("record.sh", "for f; do cat \"$f\"; echo; done >> " + tree.path("sent.log") + "\n");
  }
  ~RacedBbs() { stop_racing(); }

  void start_racing() {
    racer = std::thread([this] {
      std::string race = tree.path("files/RACE"), real = tree.path("files/RACE.REAL");
      while (!stop) {
        std::rename(race.c_str(), real.c_str());
        symlink(tree.path("home").c_str(), race.c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        unlink(race.c_str());
        std::rename(real.c_str(), race.c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  void stop_racing() {
    stop = true;
    if (racer.joinable()) racer.join();
  }
};

std::string working_directory(pid_t pid) {
  char path[4096];
  ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(), path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

struct RaceCase {
  const char* name;
  std::string before;  // typed once, before the race starts
  std::string round;   // typed again and again while it runs
};

void PrintTo(const RaceCase& c, std::ostream* out) { *out << c.name; }

class RenameRace : public ::testing::TestWithParam<RaceCase> {};

// What arrives until the prompt (5 s at the most), each protocol question on the way answered.
std::string answered_until_prompt(ZoltProcess& zolt) {
  const std::string question = "What Protocol? ";
  std::string seen;
  size_t answered = 0;  // what the prompt is looked for after: the last question answered
  for (int waited = 0; waited < 5000 && seen.find(prompt, answered) == std::string::npos; waited += 20) {
    seen += zolt.read_for(20);
    if (size_t at = seen.find(question, answered); at != std::string::npos) {
      zolt.send("R");
      answered = at + question.size();
    }
  }
  return seen;
}

void finish_line(ZoltProcess& zolt) {
  std::string seen = answered_until_prompt(zolt);
  size_t asked = seen.rfind("What Protocol? ");
  if (seen.find(prompt, asked == std::string::npos ? 0 : asked) == std::string::npos) ADD_FAILURE() << "no prompt: " << seen;
}

TEST_P(RenameRace, NeverLeavesTheStartDirectory) {
  RacedBbs bbs;
  ZoltProcess zolt(bbs.call());
  zolt.read_until(prompt);
  if (!GetParam().before.empty()) {
    zolt.send(GetParam().before);
    zolt.read_until(prompt);
  }
  bbs.start_racing();
  const std::string files = bbs.tree.path("files");
  const std::string& round = GetParam().round;
  for (int n = 0; n < 60; ++n) {
    for (size_t begin = 0, end; (end = round.find('\r', begin)) != std::string::npos; begin = end + 1) {
      zolt.send(round.substr(begin, end - begin + 1));
      finish_line(zolt);
      std::string cwd = working_directory(zolt.pid());
      ASSERT_EQ(cwd.compare(0, files.size(), files), 0) << "round " << n << ": " << cwd;
    }
  }
  bbs.stop_racing();
  zolt.send("EXIT\r");
  EXPECT_EQ(zolt.wait_exit(), 1);
  std::string where = bbs.tree.read("where.log");
  EXPECT_EQ(where.find(bbs.tree.path("home")), std::string::npos) << where;
  std::string sent = bbs.tree.read("sent.log");
  EXPECT_EQ(sent.find("SECRET"), std::string::npos) << sent;
}

INSTANTIATE_TEST_SUITE_P(Cases, RenameRace,
                         ::testing::Values(RaceCase{"ListingFromInside", "CD RACE\r", "DIR ..\rWHERE\rCD RACE\r"},
                                           RaceCase{"ChangeDirectory", "", "CD RACE\rCD ..\rCD \\RACE\rWHERE\r"},
                                           RaceCase{"CopyFromTheRacedDirectory", "", "COPY RACE\\*.*\r"}),
                         [](const auto& row) { return std::string(row.param.name); });

// A protocol line's own "CD" parts run before its transfer, as the program's changes of
// directory; afterwards the caller is back where the COPY was typed.
TEST(ProtocolLine, ChangeOfDirectoryIsUndone) {
  RacedBbs bbs;
  bbs.tree.write("home/protocol.bbs", "U Up%CD ..%ECD ..%ECD ..%Esh " + bbs.tree.path("record.sh") + "\r\n");
  ZoltProcess zolt(bbs.call());
  zolt.read_until(prompt);
  zolt.send("CD RACE\r");
  zolt.read_until(prompt);
  zolt.send("COPY GAME.ZIP\r");
  zolt.read_until("What Protocol? ");
  zolt.send("U");
  EXPECT_NE(zolt.read_until(prompt).find("C:\\RACE>>"), std::string::npos);
  EXPECT_EQ(working_directory(zolt.pid()), bbs.tree.path("files/RACE"));
  zolt.send("EXIT\r");
  EXPECT_EQ(zolt.wait_exit(), 1);
  EXPECT_EQ(bbs.tree.read("sent.log"), "inside\n");
}

// Someone who may write both inside the tree and outside it moves the caller's directory out,
// and the node's working directory goes with it. No program may start there, neither a batch
// entry nor the transfer of a file that is still inside; the caller is told and is back at the
// start directory. A directory moved within the tree is still the caller's.
TEST(MovedOut, NoProgramStartsInADirectoryMovedOutOfTheTree) {
  struct {
    const char* line;
    const char* moved_to;
    const char* ran_in;  // nullptr: nothing runs
  } cases[] = {
      {"WHERE\r", "outside/RACE", nullptr},
      {"COPY \\TOP.ZIP\r", "outside/RACE", nullptr},
      {"WHERE\r", "files/DEEP/RACE", "files/DEEP/RACE"},
      {"COPY \\TOP.ZIP\r", "files/DEEP/RACE", "files/DEEP/RACE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " moved to " + c.moved_to);
    RacedBbs bbs;
    bbs.tree.write("home/protocol.bbs", "R Where%pwd -P >> " + bbs.tree.path("where.log") + "; true\r\n");
    bbs.tree.write("files/TOP.ZIP", "top");
    bbs.tree.write("files/files.bbs", "RACE a directory\r\nTOP.ZIP on top\r\n");
    bbs.tree.make_dir("outside");
    bbs.tree.make_dir("files/DEEP");
    ZoltProcess zolt(bbs.call());
    zolt.read_until(prompt);
    zolt.send("CD RACE\r");
    zolt.read_until(prompt);
    ASSERT_EQ(std::rename(bbs.tree.path("files/RACE").c_str(), bbs.tree.path(c.moved_to).c_str()), 0);
    zolt.send(c.line);
    std::string seen = answered_until_prompt(zolt);
    const bool refused = seen.find("\r\nInvalid directory, back to C:\\\r\n\r\nC:\\>>") != std::string::npos;
    EXPECT_EQ(refused, c.ran_in == nullptr) << seen;
    EXPECT_EQ(bbs.tree.read("where.log"), c.ran_in == nullptr ? "" : bbs.tree.path(c.ran_in) + "\n");
    if (c.ran_in == nullptr) {
      EXPECT_EQ(working_directory(zolt.pid()), bbs.tree.path("files"));
    }
    zolt.send("EXIT\r");
    EXPECT_EQ(zolt.wait_exit(), 1);
  }
}

// Holds every open of one file until it has been answered, and does something first at the
// first of them: a change in the tree timed to fall exactly between two steps of the program.
class OpenHold {
 public:
  OpenHold(const std::string& path, std::function<void()> first) : first_(std::move(first)) {
    fd_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
    if (fd_ >= 0 && fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, path.c_str()) != 0) {
      close(fd_);
      fd_ = -1;
    }
    if (fd_ >= 0) answerer_ = std::thread([this] { answer(); });
  }
  ~OpenHold() {
    stop_ = true;
    if (answerer_.joinable()) answerer_.join();
    if (fd_ >= 0) close(fd_);
  }
  bool holding() const { return fd_ >= 0; }

 private:
  void answer() {
    bool done_first = false;
    while (!stop_) {
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, 50) <= 0) continue;
      alignas(fanotify_event_metadata) char buffer[4096];
      ssize_t n = read(fd_, buffer, sizeof buffer);
      for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer); n > 0 && FAN_EVENT_OK(event, n);
           event = FAN_EVENT_NEXT(event, n)) {
        if (!done_first) first_();
        done_first = true;
        fanotify_response allow{event->fd, FAN_ALLOW};
        if (write(fd_, &allow, sizeof allow) != sizeof allow) ADD_FAILURE() << "fanotify answer";
        if (event->fd >= 0) close(event->fd);
      }
    }
  }

  int fd_ = -1;
  std::function<void()> first_;
  std::atomic<bool> stop_{false};
  std::thread answerer_;
};

// A file that the search found plain is swapped for a FIFO or a device before the transfer
// program is handed it: the program gets plain files only. The swap is made while the node
// opens the file handed before it, held there by the kernel until the swap is done.
TEST(SwappedType, TransferProgramsAreHandedPlainFilesOnly) {
  if (geteuid() != 0) GTEST_SKIP() << "holding another process's open needs root";
  struct {
    const char* name;
    std::function<int(const char*)> make;
    const char* kind;
  } rows[] = {
      {"FIFO", [](const char* path) { return mkfifo(path, 0644); }, "fifo"},
      {"device", [](const char* path) { return mknod(path, S_IFCHR | 0644, makedev(1, 3)); }, "character special file"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Bbs bbs({.files = {{"files/A.ZIP", "a"}, {"files/Z.ZIP", "z"}, {"files/files.bbs", "A.ZIP first\r\nZ.ZIP last\r\n"}}});
    bbs.tree.write("kinds.sh", "for f; do stat -L -c %F \"$f\"; done > ../kinds.txt\n");
    bbs.tree.write("home/protocol.bbs", "K Kinds%sh ../kinds.sh\r\n");
    const std::string special = bbs.tree.path("files/.special"), last = bbs.tree.path("files/Z.ZIP");
    if (row.make(special.c_str()) != 0) GTEST_SKIP() << row.name << " can't be made here";
    bool swapped = false;
    OpenHold hold(bbs.tree.path("files/A.ZIP"), [&] { swapped = std::rename(special.c_str(), last.c_str()) == 0; });
    if (!hold.holding()) GTEST_SKIP() << "no fanotify permission events here";
    ZoltProcess zolt(bbs.call());
    zolt.read_until("> ");
    zolt.send("COPY *.ZIP\r");
    EXPECT_NE(zolt.read_until("What Protocol? ").find(" bytes and 2 files"), std::string::npos);
    zolt.send("K");
    zolt.read_until("> ");
    EXPECT_TRUE(swapped);
    EXPECT_EQ(bbs.tree.read("kinds.txt"), "regular file\n");
    zolt.send("EXIT\r");
    EXPECT_EQ(zolt.wait_exit(), 1);
  }
}

}  // namespace
