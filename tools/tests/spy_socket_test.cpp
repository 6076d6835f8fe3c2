// A node's spy socket through the real binary: who may reach it, when it is there, and a spy
// that never reads.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <string>
#include <thread>

#include "spy_connect.h"
#include "spy_support.h"

namespace {

mode_t mode_of(const std::string& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return info.st_mode;
}

TEST(SpySocket, IsThisUsersAloneAndAnswersWithTheScreen) {
  HeadlessNode node;
  node.prompt();
  std::string path = node.socket_path();
  EXPECT_TRUE(S_ISSOCK(mode_of(path)));
  EXPECT_EQ(mode_of(path) & 07777, 0600u);
  struct stat info {};
  lstat(path.c_str(), &info);
  EXPECT_EQ(info.st_uid, geteuid());
  RawSpy spy(path);
  ASSERT_TRUE(spy.connected()) << std::strerror(spy.error());
  EXPECT_TRUE(spy.wait_for(node.dump()));
}

struct Ending {
  const char* name;
  std::string typed;  // by the caller, or
  int signal;         // sent to the node, or the line closed when both are empty
};

class SpySocketAtExit : public ::testing::TestWithParam<Ending> {};

// Every way a call ends takes the socket away, and a spy attached sees the node close.
TEST_P(SpySocketAtExit, IsRemoved) {
  const Ending& ending = GetParam();
  HeadlessNode node;
  node.prompt();
  RawSpy spy(node.socket_path());
  ASSERT_TRUE(spy.connected());
  if (!ending.typed.empty()) node.zolt.send(ending.typed);
  else if (ending.signal != 0) kill(node.zolt.pid(), ending.signal);
  else node.zolt.close_peer();
  EXPECT_NE(node.zolt.wait_exit(), -1);
  EXPECT_FALSE(path_exists(node.socket_path()));
  bool closed = false;
  for (int tries = 0; tries < 100 && !closed; ++tries) closed = !spy.read_all(50);
  EXPECT_TRUE(closed) << "the spy sees the node go";
}

INSTANTIATE_TEST_SUITE_P(Endings, SpySocketAtExit,
                         ::testing::Values(Ending{"Exit", "EXIT\r", 0}, Ending{"LineClosed", "", 0},
                                           Ending{"HangUpSignal", "", SIGHUP}, Ending{"Terminated", "", SIGTERM}),
                         [](const auto& row) { return std::string(row.param.name); });

// A node killed outright leaves its socket; the next call on that node takes the place over.
TEST(SpySocket, StaleOneIsReplaced) {
  Bbs bbs;
  std::string path = bbs.tree.path("home/.zolt-spy.1");
  {
    ZoltProcess zolt(bbs.call());
    zolt.take_until("C:\\> ");
    kill(zolt.pid(), SIGKILL);
    zolt.wait_exit();
  }
  ASSERT_TRUE(S_ISSOCK(mode_of(path))) << "left behind";
  RawSpy refused(path);
  EXPECT_EQ(refused.error(), ECONNREFUSED);
  ZoltProcess zolt(bbs.call());
  zolt.take_until("C:\\> ");
  RawSpy spy(path);
  ASSERT_TRUE(spy.connected()) << std::strerror(spy.error());
  EXPECT_TRUE(spy.read_all(2000));
  EXPECT_GT(spy.messages(), 0);
}

// A second node started on a number that a live node has never takes its socket over.
TEST(SpySocket, LiveOneIsNotTakenOver) {
  HeadlessNode first;
  first.prompt();
  struct stat before {};
  ASSERT_EQ(lstat(first.socket_path().c_str(), &before), 0);
  ZoltProcess second(first.bbs.call());
  second.take_until("C:\\> ");
  struct stat after {};
  ASSERT_EQ(lstat(first.socket_path().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  RawSpy spy(first.socket_path());
  ASSERT_TRUE(spy.connected());
  EXPECT_EQ(spy.peer_pid(), first.zolt.pid());
  EXPECT_TRUE(second.running());
}

TEST(SpySocket, OffMeansNone) {
  HeadlessNode node({.env = {{"ZOLT_SPY", "off"}}});
  node.prompt();
  EXPECT_FALSE(path_exists(node.socket_path()));
  std::string home = shell_quoted(node.home());
  std::string said = run(shell_quoted(ZOLT_SPY_BINARY) + " --home " + home + " 1 2>&1; echo rc=$?");
  EXPECT_NE(said.find("node 1 offers no screen"), std::string::npos) << said;
  EXPECT_NE(said.find("rc=1"), std::string::npos) << said;
}

// A home directory whose path is too long for a socket address: the socket goes to a directory
// of this user's own under /tmp, where zolt-spy finds it from the home directory alone.
TEST(SpySocket, LongHomeFallsBackToAPrivateDirectory) {
  Bbs bbs;
  std::string home = bbs.tree.path(std::string(60, 'h') + "/" + std::string(60, 'o'));
  bbs.tree.make_dir(std::string(60, 'h') + "/" + std::string(60, 'o'));
  std::ofstream(home + "/dorinfo1.def") << bbs.options.drop.text();
  ZoltOptions call = bbs.call();
  call.cwd = home;
  ZoltProcess zolt(call);
  zolt.take_until("C:\\> ");
  struct stat info {};
  ASSERT_EQ(stat(home.c_str(), &info), 0);
  char path[200];
  std::snprintf(path, sizeof path, "/tmp/zolt-%u/spy-%llx-%llx.1", static_cast<unsigned>(geteuid()),
                static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino));
  EXPECT_FALSE(path_exists(home + "/.zolt-spy.1"));
  ASSERT_TRUE(S_ISSOCK(mode_of(path))) << path;
  EXPECT_EQ(mode_of(std::string(path).substr(0, std::string(path).rfind('/'))) & 07777, 0700u);
  // zolt-web's wall finds the node by that socket's name too.
  EXPECT_TRUE(spy_sockets_present(home)[1]);
  SpyWindow spy(bbs.tree, home, 1);
  EXPECT_NE(spy.wait_for("C:\\>").find(" ZOLT v0.0 - Carl Caller"), std::string::npos) << spy.error_output();
  spy.keys("C-]");
  EXPECT_EQ(spy.exit_code(), 0);
  zolt.send("EXIT\r");
  zolt.wait_exit();
  EXPECT_FALSE(path_exists(path));
}

struct RuntimeDirCase {
  const char* name;
  mode_t mode;   // of the directory that XDG_RUNTIME_DIR names
  bool used;     // the socket goes there; otherwise to this user's directory under /tmp
};

void PrintTo(const RuntimeDirCase& c, std::ostream* os) { *os << c.name; }

class RuntimeDir : public ::testing::TestWithParam<RuntimeDirCase> {};

// With a home directory too long for a socket address, the socket goes to XDG_RUNTIME_DIR only
// when nobody but this user may enter that directory.
TEST_P(RuntimeDir, IsUsedOnlyWhenPrivate) {
  const RuntimeDirCase& c = GetParam();
  Bbs bbs;
  std::string long_dir = std::string(60, 'h') + "/" + std::string(60, 'o');
  bbs.tree.make_dir(long_dir);
  bbs.tree.make_dir("run");
  ASSERT_EQ(chmod(bbs.tree.path("run").c_str(), c.mode), 0);
  std::string home = bbs.tree.path(long_dir);
  std::ofstream(home + "/dorinfo1.def") << bbs.options.drop.text();
  ZoltOptions call = bbs.call();
  call.cwd = home;
  call.env.push_back({"XDG_RUNTIME_DIR", bbs.tree.path("run")});
  ZoltProcess zolt(call);
  zolt.take_until("C:\\> ");
  struct stat info {};
  ASSERT_EQ(stat(home.c_str(), &info), 0);
  char name[80];
  std::snprintf(name, sizeof name, "spy-%llx-%llx.1", static_cast<unsigned long long>(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  std::string in_run = bbs.tree.path("run/zolt-") + name;
  std::string in_tmp = "/tmp/zolt-" + std::to_string(geteuid()) + "/" + name;
  EXPECT_EQ(S_ISSOCK(mode_of(in_run)), c.used);
  EXPECT_EQ(S_ISSOCK(mode_of(in_tmp)), !c.used);
  zolt.send("EXIT\r");
  zolt.wait_exit();
}

INSTANTIATE_TEST_SUITE_P(Modes, RuntimeDir,
                         ::testing::Values(RuntimeDirCase{"Private", 0700, true},
                                           RuntimeDirCase{"GroupMayEnter", 0750, false},
                                           RuntimeDirCase{"OthersMayRead", 0755, false},
                                           RuntimeDirCase{"OthersMayEnter", 0701, false}),
                         [](const auto& row) { return std::string(row.param.name); });

// A spy that is connected but never reads while the node types a big file, itself or through a
// program, holds nothing up: the output reaches the caller whole while another spy keeps up, and
// once the stalled spy reads it is sent the screen as it is then, whole.
struct BigOutput {
  const char* name;
  const char* command;
};

class StalledSpy : public ::testing::TestWithParam<BigOutput> {};

TEST_P(StalledSpy, HoldsNothingUpAndIsRepaintedWhole) {
  HeadlessNode node({.files = {{"files/files.bbs", "BIG.TXT A big file\r\n"},
                               {"files/BIG.TXT", numbered_lines("a line of a file big enough to scroll", 200000)},
                               {"home/batch.bbs", "XCAT Cat it%cat BIG.TXT\r\n"}}});
  node.prompt();
  RawSpy stalled(node.socket_path());
  RawSpy reading(node.socket_path());
  ASSERT_TRUE(stalled.connected() && reading.connected());
  ASSERT_TRUE(stalled.read_all(2000) && reading.read_all(2000));
  int stalled_before = stalled.messages();
  std::atomic<bool> typing{true};
  std::thread reader([&] {
    while (typing) reading.read_all(10);
  });
  node.zolt.send(GetParam().command);
  // The caller reads slowly, so that the text takes long enough for many pictures to be made.
  std::string typed;
  for (int rounds = 0; rounds < 6000 && typed.find("C:\\> ", typed.size() > 64 ? typed.size() - 64 : 0) == std::string::npos;
       ++rounds) {
    pause_ms(20);
    typed += node.zolt.read_for(1);
  }
  typing = false;
  reader.join();
  // A program's LF reaches the caller as CR LF, after the file's own CR.
  EXPECT_NE(typed.find("scroll 200000\r"), std::string::npos) << "the caller got all of it";
  EXPECT_TRUE(node.zolt.running());
  Screen now = node.dump();
  EXPECT_TRUE(reading.wait_for(now));
  ASSERT_TRUE(stalled.read_all(0));
  int held = stalled.messages() - stalled_before;
  EXPECT_LT(held, reading.messages() / 2) << "pictures were dropped for the stalled spy";
  EXPECT_TRUE(stalled.wait_for(now)) << "then it catches up with the whole screen";
  node.zolt.send("DIR\r");
  node.prompt();
  EXPECT_TRUE(stalled.wait_for(node.dump())) << "and is sent what follows";
}

INSTANTIATE_TEST_SUITE_P(Writers, StalledSpy,
                         ::testing::Values(BigOutput{"Type", "TYPE BIG.TXT\r"}, BigOutput{"Program", "XCAT\r"}),
                         [](const auto& row) { return std::string(row.param.name); });

// Child exit codes of another_user_connects.
enum Reached { Refused = 10, TurnedAway = 11, Answered = 12, Failed = 13 };

// From a child that has become nobody: whether the node's socket let it in and answered.
int another_user_connects(const std::string& path) {
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(Failed);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(errno == EACCES ? Refused : Failed);
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) _exit(Failed);
    char byte;
    _exit(recv(fd, &byte, 1, 0) == 0 ? TurnedAway : Answered);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : Failed;
}

// The socket's mode keeps another user out; and should it be opened up, the node itself turns
// away a peer that is not its own user.
TEST(SpySocket, AnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
  HeadlessNode node;
  node.prompt();
  for (const std::string& dir : {node.bbs.tree.root(), node.home()}) chmod(dir.c_str(), 0711);
  EXPECT_EQ(another_user_connects(node.socket_path()), Refused);
  chmod(node.socket_path().c_str(), 0666);
  EXPECT_EQ(another_user_connects(node.socket_path()), TurnedAway);
  RawSpy own(node.socket_path());
  EXPECT_TRUE(own.wait_for(node.dump())) << "this user's spy is still let in";
  EXPECT_TRUE(node.zolt.running());
}

// A socket in the node's place whose listener is another user (one that got a socket file of
// this user's there) is not a node: zolt-spy would send it the sysop's keys, and refuses.
TEST(SpySocket, SpyRefusesAListenerOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
  TempTree tree;
  tree.make_dir("home");
  tree.make_dir("theirs");
  chmod(tree.root().c_str(), 0711);
  chmod(tree.path("theirs").c_str(), 0777);
  std::string theirs = tree.path("theirs/listener"), ours = tree.path("home/.zolt-spy.1");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t listener = fork();
  if (listener == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, theirs.c_str(), sizeof address.sun_path - 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) _exit(1);
    (void)!write(ready[1], "r", 1);
    // It answers as a node would, so that a spy that took it would go on to send keys.
    for (int peer; (peer = accept(fd, nullptr, nullptr)) >= 0;) {
      SpyPicture picture;
      (void)!send(peer, &picture, sizeof picture, MSG_NOSIGNAL);
    }
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(rename(theirs.c_str(), ours.c_str()), 0);
  ASSERT_EQ(lchown(ours.c_str(), 0, 0), 0);
  std::string said =
      run("setsid -w timeout 10 " + shell_quoted(ZOLT_SPY_BINARY) + " --home " + shell_quoted(tree.path("home")) + " 1 2>&1 </dev/null; echo rc=$?");
  kill(listener, SIGKILL);
  waitpid(listener, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_NE(said.find("is another user's"), std::string::npos) << said;
  EXPECT_NE(said.find("rc=1"), std::string::npos) << said;
}

}  // namespace
