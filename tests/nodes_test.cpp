// WHO and the messages between nodes, through the real binary and real files in the home directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bbs.h"
#include "node_idle.h"
#include "syscall_kill.h"

namespace {

const std::string prompt = "\r\nC:\\> ";

// That node, on COM1.
BbsOptions node(int number) { return {.node = number, .drop = {.com = "COM1"}}; }

TEST(Who, ListsEveryDropFile) {
  Bbs bbs(node(1));
  bbs.tree.write("home/DORINFO2.DEF", "Test Board\r\nFirst\r\nLast\r\nCOM2\r\n");
  bbs.tree.write("home/dorinfo.def", "Old Board\nA\nB\n");
  bbs.tree.write("home/dorinfo12.def", "Short\r\nOnly\r\n");
  ZoltProcess zolt(bbs.call());
  zolt.read_until(prompt);
  zolt.send("WHO\r");
  EXPECT_EQ(zolt.read_until(prompt),
            "WHO\r\n"
            "\r\nNode:   0 - Old Board - A B"
            "\r\nNode:   1 - ZOLT TEST BBS - Sam Sysop"
            "\r\nNode:   2 - Test Board - First Last"
            "\r\nNode:  12 - Short - Only "
            "\r\n Found 4 active node(s)\r\n" +
                prompt);
}

// Drop file names longer than 8.3 are listed too, each under the number in its name (0 when
// it has none), in the order of those numbers; names that only look alike are not drop files.
TEST(Who, ListsDropFilesWhateverTheLengthOfTheirNames) {
  struct DropCase {
    const char* file;
    const char* text;
    const char* line;  // empty: not listed
  };
  const DropCase cases[] = {
      {"DORINFO255.DEF", "Far Board\nF\nL\n", "\r\nNode: 255 - Far Board - F L"},
      {"DORINFO12.DEF", "Twelve\nT\nW\n", "\r\nNode:  12 - Twelve - T W"},
      {"dorinfo0042.def", "Zeros\nZ\nZ\n", "\r\nNode:  42 - Zeros - Z Z"},
      {"DORINFOX.DEF", "Lettered\nX\nY\n", "\r\nNode:   0 - Lettered - X Y"},
      {"DORINFO.DEF", "Bare\nB\nC\n", "\r\nNode:   0 - Bare - B C"},
      {"dorinfo5.defx", "Other\nO\nO\n", ""},
      {"XDORINFO6.DEF", "Other\nO\nO\n", ""},
      {"DORINFO7.TXT", "Other\nO\nO\n", ""},
  };
  Bbs bbs(node(1));
  for (const DropCase& c : cases) bbs.tree.write(std::string("home/") + c.file, c.text);
  ZoltProcess zolt(bbs.call());
  zolt.read_until(prompt);
  zolt.send("WHO\r");
  EXPECT_EQ(zolt.read_until(prompt),
            std::string("WHO\r\n") + cases[4].line + cases[3].line + "\r\nNode:   1 - ZOLT TEST BBS - Sam Sysop" +
                cases[1].line + cases[2].line + cases[0].line + "\r\n Found 6 active node(s)\r\n" + prompt);
}

// How a message file comes to its name.
enum class Placed {
  Renamed,        // written under another name and renamed
  Symlink,        // a symlink to a file holding the body, renamed into place
  LinkedAndGone,  // a second link to a written file, whose first name is removed at once
};

struct MessageCase {
  const char* name;
  std::string file;         // in the home directory
  std::string body;
  std::string shown;        // what the caller gets; empty: nothing
  bool taken;
  bool before_start = false;  // already there when the node starts
  Placed placed = Placed::Renamed;
};

void place_message(const TempTree& tree, const MessageCase& c) {
  std::string first = tree.path("home/" + c.file + ".tmp"), final_name = tree.path("home/" + c.file);
  if (c.placed == Placed::Symlink) {
    tree.write("secret.txt", c.body);
    std::filesystem::create_symlink(tree.path("secret.txt"), first);
  } else {
    tree.write("home/" + c.file + ".tmp", c.body);
  }
  if (c.placed == Placed::LinkedAndGone) {
    ASSERT_EQ(link(first.c_str(), final_name.c_str()), 0);
    ASSERT_EQ(unlink(first.c_str()), 0);
  } else {
    std::filesystem::rename(first, final_name);
  }
}

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class MessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(MessageTest, DeliveredAtThePrompt) {
  const MessageCase& c = GetParam();
  Bbs bbs(node(7));
  if (c.before_start) place_message(bbs.tree, c);
  ZoltProcess zolt(bbs.call());
  if (c.before_start && c.shown.empty()) {
    zolt.read_until(prompt);
    EXPECT_EQ(zolt.read_for(1500), "");
  } else if (c.before_start) {
    // Shown as soon as the first prompt is up, without waiting for anything else to arrive.
    std::string after_greeting = "for accepted commands\r\n" + prompt + c.shown + "\r\n" + prompt;
    std::string got = zolt.read_until(after_greeting, 5000);
    EXPECT_EQ(got.substr(got.size() - std::min(got.size(), after_greeting.size())), after_greeting);
  } else {
    zolt.read_until(prompt);
    place_message(bbs.tree, c);
    if (c.shown.empty()) {
      EXPECT_EQ(zolt.read_for(2500), "");
    } else {
      EXPECT_EQ(zolt.read_until(prompt, 5000), c.shown + "\r\n" + prompt);
    }
  }
  EXPECT_EQ(std::filesystem::is_symlink(bbs.tree.path("home/" + c.file)) ||
                std::filesystem::exists(bbs.tree.path("home/" + c.file)),
            !c.taken);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MessageTest,
    ::testing::Values(
        MessageCase{"ToThisNode", "NODE3.7", "Hello seven\r\n", "\r\nIncoming message from node 3\r\nHello seven\r\n", true},
        MessageCase{"LeadingZeros", "node3.007", "hi", "\r\nIncoming message from node 3\r\nhi", true},
        MessageCase{"ToAll", "NODE3.255", "all", "\r\nIncoming message from node 3 to all\r\nall", true},
        MessageCase{"OwnBroadcastStays", "NODE7.255", "mine", "", false},
        MessageCase{"OtherNodeStays", "NODE3.8", "not yours", "", false},
        MessageCase{"NotAMessageName", "NODELIST.7", "list", "", false},
        MessageCase{"EmptyBody", "NODE4.7", "", "\r\nIncoming message from node 4\r\n", true},
        MessageCase{"BodyEndsAtNul", "NODE4.7", std::string("shown\0hidden", 12), "\r\nIncoming message from node 4\r\nshown", true},
        MessageCase{"LongBodyShownWhole", "NODE5.7", std::string(300, 'm'),
                    "\r\nIncoming message from node 5\r\n" + std::string(300, 'm'), true},
        // Taken by this node in an earlier run that ended before it was shown.
        MessageCase{"TakenBroadcastLeftBehind", "zta00030.007", "left", "\r\nIncoming message from node 3 to all\r\nleft", true},
        MessageCase{"TakenMessageLeftBehind", "ZTD01201.007", "kept", "\r\nIncoming message from node 120\r\nkept", true},
        MessageCase{"TakenByAnotherNodeStays", "zta00030.008", "theirs", "", false},
        MessageCase{"WaitingAtStart", "NODE3.7", "early", "\r\nIncoming message from node 3\r\nearly", true, true},
        MessageCase{"TakenLeftBehindAtStart", "ZTD01201.007", "kept", "\r\nIncoming message from node 120\r\nkept", true,
                    true},
        // A link in a message's place would show the caller whatever file the node may read.
        MessageCase{"SymlinkIsNoMessage", "NODE2.7", "secret", "", false, false, Placed::Symlink},
        MessageCase{"SymlinkAtStartIsNoMessage", "NODE2.7", "secret", "", false, true, Placed::Symlink},
        MessageCase{"SymlinkUnderClaimNameIsNoMessage", "ztd00020.007", "secret", "", false, false, Placed::Symlink},
        MessageCase{"LinkedWhoseFirstNameWentAtOnce", "NODE2.7", "linked", "\r\nIncoming message from node 2\r\nlinked",
                    true, false, Placed::LinkedAndGone}),
    [](const auto& row) { return std::string(row.param.name); });

// A home directory reached through a symlink (an absolute one, inside the drive) takes the
// confined walk by hand, which follows no symlink in a message's place either.
TEST(Messages, SymlinkIsNoMessageInALinkedHome) {
  Bbs bbs(node(7));
  bbs.tree.symlink(bbs.tree.path("home"), "linked");
  ZoltOptions call = bbs.call();
  call.cwd = bbs.tree.path("linked");
  call.env.push_back({"PWD", call.cwd});
  ZoltProcess zolt(call);
  zolt.read_until(prompt);
  place_message(bbs.tree, {"Symlink", "NODE2.7", "secret", "", false, false, Placed::Symlink});
  EXPECT_EQ(zolt.read_for(2500), "");
  EXPECT_TRUE(std::filesystem::is_symlink(bbs.tree.path("home/NODE2.7")));
}

TEST(Messages, TypedTextStaysAheadOfTheMessageAndTheLineIsDropped) {
  Bbs bbs(node(7));
  ZoltProcess zolt(bbs.call());
  zolt.read_until(prompt);
  zolt.send("DI");
  EXPECT_EQ(zolt.read_until("DI"), "DI");
  bbs.tree.write("home/NODE1.7", "ping");  // created, written and closed, not renamed in
  EXPECT_EQ(zolt.read_until(prompt), "\r\nIncoming message from node 1\r\nping\r\n" + prompt);
  zolt.send("EXIT\r");
  EXPECT_EQ(zolt.wait_exit(), 1);
}

// A writer that makes its file in place, holding the write lock that writers are asked to hold
// when `locked`; -1 when the file or the lock can't be had.
int open_writer(const std::string& path, bool locked) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fd >= 0 && locked && fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

class InPlaceWriter : public ::testing::TestWithParam<bool> {};

// A writer that makes the file under its message name is waited for, with or without the write
// lock that the writers are asked to hold: its close brings the message.
TEST_P(InPlaceWriter, IsWaitedFor) {
  Bbs bbs(node(7));
  ZoltProcess zolt(bbs.call());
  zolt.read_until(prompt);
  ASSERT_TRUE(wait_node_idle(zolt.pid()));
  int fd = open_writer(bbs.tree.path("home/NODE2.7"), GetParam());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "half", 4), 4);
  EXPECT_EQ(zolt.read_for(1500), "") << "nothing is shown while the writer holds the file";
  ASSERT_EQ(write(fd, " done", 5), 5);
  close(fd);
  EXPECT_EQ(zolt.read_until(prompt, 2000), "\r\nIncoming message from node 2\r\nhalf done\r\n" + prompt);
}

// A file under this node's claim name that a writer still holds (one that a rename moved while
// it was written) waits for its writer, though another message wakes the node meanwhile.
TEST(Messages, HeldClaimWaitsForItsWriterWhileOthersAreShown) {
  Bbs bbs(node(7));
  ZoltProcess zolt(bbs.call());
  zolt.read_until(prompt);
  ASSERT_TRUE(wait_node_idle(zolt.pid()));
  int fd = open_writer(bbs.tree.path("home/ztd00020.007"), true);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "half", 4), 4);
  bbs.tree.write("home/out.tmp", "other");
  std::filesystem::rename(bbs.tree.path("home/out.tmp"), bbs.tree.path("home/NODE4.7"));
  EXPECT_EQ(zolt.read_until(prompt), "\r\nIncoming message from node 4\r\nother\r\n" + prompt);
  EXPECT_EQ(zolt.read_for(1000), "") << "nothing of the held file is shown";
  ASSERT_EQ(write(fd, " done", 5), 5);
  close(fd);
  EXPECT_EQ(zolt.read_until(prompt), "\r\nIncoming message from node 2\r\nhalf done\r\n" + prompt);
}

INSTANTIATE_TEST_SUITE_P(Lock, InPlaceWriter, ::testing::Values(true, false),
                         [](const auto& row) { return row.param ? "Locked" : "Unlocked"; });

// A message whose file can't be deleted is shown once, not again at the next poll, and does
// not hold up the next one from the same sender.
TEST(Messages, ReadOnlyMessageShownOnce) {
  Bbs bbs(node(7));
  ZoltProcess zolt(bbs.call());
  zolt.read_until(prompt);
  for (const char* body : {"first", "second"}) {
    bbs.tree.write("home/out.tmp", body);
    std::filesystem::permissions(bbs.tree.path("home/out.tmp"), std::filesystem::perms::owner_read);
    std::filesystem::rename(bbs.tree.path("home/out.tmp"), bbs.tree.path("home/NODE3.7"));
    EXPECT_EQ(zolt.read_until(prompt), "\r\nIncoming message from node 3\r\n" + std::string(body) + "\r\n" + prompt);
    EXPECT_FALSE(std::filesystem::exists(bbs.tree.path("home/NODE3.7")));
  }
  bbs.tree.write("home/NODE4.7", "third");
  EXPECT_EQ(zolt.read_until(prompt), "\r\nIncoming message from node 4\r\nthird\r\n" + prompt);
}

// The steps by which a node takes a message and shows it, each a place where it may die.
// LineLost: not killed, but the caller's line goes just as the text is to be sent.
enum class Step { BeforeClaim, Claimed, ClaimOpened, BeforeSending, Sent, BeforeDelete, Deleted, LineLost };

struct KillCase {
  const char* name;
  Step step;
  bool sent_before;  // the caller had the text (whole, or at Sent its start) before the node died
  bool shown_next;   // the node's next run shows it
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class MessageKilled : public ::testing::TestWithParam<KillCase> {};

// Killed outright at any step, or its line lost while it sends, the node loses no message: what
// its caller has not been sent is shown by its next run, from the file it was claimed under.
TEST_P(MessageKilled, AtAStepOfTheClaimLosesNothing) {
  const KillCase& c = GetParam();
  const std::string shown = "\r\nIncoming message from node 3\r\nHello seven\r\n";
  const std::string claim = "ztd00030.007";
  Bbs bbs(node(7));
  std::string first_run;
  {
    ZoltProcess zolt(bbs.call());
    zolt.read_until(prompt);
    auto claim_at = [&](const SeenCall& call, int dir_arg, int path_arg) {
      std::string path = call.path(dir_arg, path_arg);
      std::string name = path.substr(path.rfind('/') + 1);
      for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      return name == claim;
    };
    bool claimed = false;
    SyscallKill killer(zolt.pid(), [&](const SeenCall& call) {
      switch (call.number) {
        case SYS_renameat2:
          if (!claim_at(call, 2, 3)) return false;
          if (!call.entering) claimed = true;
          return call.entering ? c.step == Step::BeforeClaim : c.step == Step::Claimed;
        case SYS_openat:
        case SYS_openat2:
          return !call.entering && call.result >= 0 && c.step == Step::ClaimOpened && claim_at(call, 0, 1);
        case SYS_write:
        case SYS_sendto:
          // The caller's line is descriptor 3.
          if (!claimed || call.args[0] != 3) return false;
          if (call.entering && c.step == Step::LineLost) zolt.close_peer();
          return call.entering ? c.step == Step::BeforeSending : c.step == Step::Sent;
        case SYS_unlinkat:
          if (!claim_at(call, 0, 1)) return false;
          return call.entering ? c.step == Step::BeforeDelete : c.step == Step::Deleted;
        default:
          return false;
      }
    });
    if (!killer.attached()) GTEST_SKIP() << "no ptrace here";
    bbs.tree.write("home/out.tmp", "Hello seven\r\n");
    std::filesystem::rename(bbs.tree.path("home/out.tmp"), bbs.tree.path("home/NODE3.7"));
    bool lost = c.step == Step::LineLost;
    ASSERT_EQ(killer.killed(10000), !lost);
    if (!lost) first_run = zolt.read_until("\x01never\x01", 3000);
    EXPECT_EQ(zolt.wait_exit(), lost ? 200 : 128 + SIGKILL);
  }
  if (c.step == Step::Sent)
    EXPECT_TRUE(!first_run.empty() && shown.rfind(first_run, 0) == 0) << first_run;
  else
    EXPECT_EQ(first_run, c.sent_before ? shown : "");

  ZoltProcess next(bbs.call());
  next.take_until(prompt);  // the message may come in the same read as the prompt
  EXPECT_EQ(next.read_until(prompt, c.shown_next ? 5000 : 1500), c.shown_next ? shown + "\r\n" + prompt : "");
  EXPECT_FALSE(std::filesystem::exists(bbs.tree.path("home/NODE3.7")));
  EXPECT_FALSE(std::filesystem::exists(bbs.tree.path("home/" + claim)));
}

INSTANTIATE_TEST_SUITE_P(Steps, MessageKilled,
                         ::testing::Values(KillCase{"BeforeClaim", Step::BeforeClaim, false, true},
                                           KillCase{"Claimed", Step::Claimed, false, true},
                                           KillCase{"ClaimOpened", Step::ClaimOpened, false, true},
                                           KillCase{"BeforeSending", Step::BeforeSending, false, true},
                                           KillCase{"Sent", Step::Sent, true, true},
                                           KillCase{"BeforeDelete", Step::BeforeDelete, true, true},
                                           KillCase{"Deleted", Step::Deleted, true, false},
                                           KillCase{"LineLostWhileSending", Step::LineLost, false, true}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
