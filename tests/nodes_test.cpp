// WHO and the messages between nodes, through the real binary and real files in the home directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bbs.h"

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

struct MessageCase {
  const char* name;
  std::string file;         // in the home directory
  std::string body;
  std::string shown;        // what the caller gets; empty: nothing
  bool taken;
  bool before_start = false;  // already there when the node starts
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class MessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(MessageTest, DeliveredAtThePrompt) {
  const MessageCase& c = GetParam();
  Bbs bbs(node(7));
  auto put_in_place = [&] {
    bbs.tree.write("home/" + c.file + ".tmp", c.body);
    std::filesystem::rename(bbs.tree.path("home/" + c.file + ".tmp"), bbs.tree.path("home/" + c.file));
  };
  if (c.before_start) put_in_place();
  ZoltProcess zolt(bbs.call());
  if (c.before_start) {
    // Shown as soon as the first prompt is up, without waiting for anything else to arrive.
    std::string after_greeting = "for accepted commands\r\n" + prompt + c.shown + "\r\n" + prompt;
    std::string got = zolt.read_until(after_greeting, 5000);
    EXPECT_EQ(got.substr(got.size() - std::min(got.size(), after_greeting.size())), after_greeting);
  } else {
    zolt.read_until(prompt);
    put_in_place();
    if (c.shown.empty()) {
      EXPECT_EQ(zolt.read_for(2500), "");
    } else {
      EXPECT_EQ(zolt.read_until(prompt, 5000), c.shown + "\r\n" + prompt);
    }
  }
  EXPECT_EQ(std::filesystem::exists(bbs.tree.path("home/" + c.file)), !c.taken);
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
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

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

// A writer that holds a write lock while it writes is waited for; its close brings the message.
TEST(Messages, LockedFileWaitsForItsWriter) {
  Bbs bbs(node(7));
  ZoltProcess zolt(bbs.call());
  zolt.read_until(prompt);
  int fd = open(bbs.tree.path("home/NODE2.7").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
  ASSERT_EQ(write(fd, "half", 4), 4);
  EXPECT_EQ(zolt.read_for(1500), "") << "nothing is shown while the writer holds the file";
  ASSERT_EQ(write(fd, " done", 5), 5);
  close(fd);
  EXPECT_EQ(zolt.read_until(prompt, 2000), "\r\nIncoming message from node 2\r\nhalf done\r\n" + prompt);
}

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

}  // namespace
