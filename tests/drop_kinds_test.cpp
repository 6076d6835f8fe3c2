// The three kinds of drop file as hosts write them (DORINFOn.DEF, DOOR32.SYS, DOOR.SYS): what
// the caller is greeted with, the status line, the log and WHO agree; a DOOR32.SYS names the
// telnet socket that the call runs on; and the time left that it gives ends the call.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "bbs.h"
#include "dorinfo.h"
#include "telnet_client.h"

namespace {

const std::string prompt = "\r\nC:\\> ";
const std::string password = "Hunter2Secret";

std::string lf_only(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

// The first `count` lines of text.
std::string first_lines(const std::string& text, int count) {
  size_t end = 0;
  for (int line = 0; line < count && end != std::string::npos; ++line) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

Door32Lines door32(const std::string& comm_type, const std::string& handle) {
  return {.comm_type = comm_type,
          .handle = handle,
          .speed = "2400",
          .bbs = "Mystic BBS 1.12",
          .real_name = "Carl Real",
          .alias = "Carl Caller",
          .level = "50",
          .minutes = "60",
          .node = "1"};
}

// The text of door32(comm_type, handle) with a line changed.
std::string door32_changed(const std::string& comm_type, const std::string& handle, void (*change)(Door32Lines&)) {
  Door32Lines lines = door32(comm_type, handle);
  change(lines);
  return door32_text(lines);
}

DoorSysLines door_sys() {
  return {.com = "COM2:",
          .speed = "2400",
          .node = "1",
          .caller = "Carl Caller",
          .location = "Lewisville, Tx.",
          .password = password,
          .level = "50",
          .seconds = "3600",
          .minutes = "60",
          .sysop = "Sam Sysop",
          .alias = "Sam"};
}

// A call on the board whose only drop file is `file` in the home directory, named by
// ZOLT_DROP_FILE when `named` is given.
ZoltOptions call_with(const Bbs& bbs, const std::string& file, const std::string& text, const char* named) {
  std::remove(bbs.tree.path("home/dorinfo1.def").c_str());
  bbs.tree.write("home/" + file, text);
  ZoltOptions o = bbs.call();
  if (named != nullptr) o.env.push_back({"ZOLT_DROP_FILE", named});
  return o;
}

struct KindCase {
  const char* name;
  std::string file;  // its name in the home directory
  std::string text;
  bool named;  // by ZOLT_DROP_FILE rather than found in the search
  std::string status;  // the status line's names
  std::string who;     // WHO's line for the file, after "Node: "
};

void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

class DropKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(DropKinds, GreetingStatusLineLogAndWhoAgree) {
  const KindCase& c = GetParam();
  Bbs bbs;
  ZoltOptions o = call_with(bbs, c.file, c.text, c.named ? c.file.c_str() : nullptr);
  o.env.push_back({"ZOLT_SCREEN_DUMP", bbs.tree.path("dump.txt")});
  ZoltProcess zolt(o);
  std::string seen = zolt.read_until(prompt);
  EXPECT_EQ(seen.rfind(greeting_text(1, 2, 2400), 0), 0u) << seen;
  zolt.send("WHO\r");
  std::string who = zolt.read_until(prompt);
  EXPECT_NE(who.find("\r\nNode: " + c.who + "\r\n Found 1 active node(s)\r\n"), std::string::npos) << who;
  zolt.send("PAGE\rEXIT\r");
  seen += who + zolt.read_for(300);
  EXPECT_EQ(zolt.wait_exit(), 1);

  std::string dump = bbs.tree.read("dump.txt");
  EXPECT_EQ(dump.rfind(" ZOLT v0.0 - " + c.status + " Node: 1 Baud: 2400 ", 0), 0u) << dump;
  std::string log = bbs.tree.read("home/zt.log");
  EXPECT_NE(log.find(" | COM2 @  2400 | Paged\r\n"), std::string::npos) << log;
  std::string error = zolt.standard_error();
  for (const std::string* text : {&seen, &dump, &log, &error}) EXPECT_EQ(text->find(password), std::string::npos);
}

const std::string dorinfo = Bbs().options.drop.text();

INSTANTIATE_TEST_SUITE_P(
    Cases, DropKinds,
    ::testing::Values(
        KindCase{"DorinfoUpperCaseCrLf", "DORINFO1.DEF", dorinfo, false, "Carl Caller(Sam Sysop)",
                 "  1 - ZOLT TEST BBS - Sam Sysop"},
        KindCase{"DorinfoNamedLf", "dorinfo1.def", lf_only(dorinfo), true, "Carl Caller(Sam Sysop)",
                 "  1 - ZOLT TEST BBS - Sam Sysop"},
        // A serial call's port is the second line; ZOLT_LINK (the test's socket) still wins.
        KindCase{"Door32LowerCaseLf", "door32.sys", lf_only(door32_text(door32("1", "2"))), false,
                 "Carl Caller()", "  1 - Mystic BBS 1.12 - "},
        KindCase{"Door32UpperCaseCrLfNamed", "DOOR32.SYS", door32_text(door32("1", "2")), true, "Carl Caller()",
                 "  1 - Mystic BBS 1.12 - "},
        // Without a handle the real name is the caller's. Without its last line the file names
        // no node: it is this node's, and WHO shows it as node 0, as it shows a DORINFO.DEF.
        KindCase{"Door32NoHandleNoNode", "door32.sys",
                 first_lines(door32_changed("1", "2", [](Door32Lines& l) { l.alias = ""; }), 10),
                 false, "Carl Real()", "  0 - Mystic BBS 1.12 - "},
        KindCase{"DoorSysUpperCaseCrLf", "DOOR.SYS", door_sys_text(door_sys()), false, "Carl Caller(Sam Sysop)",
                 "  1 -  - Sam Sysop"},
        // Many hosts write only the first 20 or so lines: no sysop's name then.
        KindCase{"DoorSysLowerCaseLfFirst20Lines", "door.sys", lf_only(first_lines(door_sys_text(door_sys()), 20)),
                 false, "Carl Caller()", "  1 -  - "},
        KindCase{"DoorSysNamedFirst36Lines", "Door.Sys", first_lines(door_sys_text(door_sys()), 36), true,
                 "Carl Caller(Sam Sysop)", "  1 -  - Sam Sysop"}),
    [](const auto& row) { return std::string(row.param.name); });

struct RefusedCase {
  const char* name;
  std::string file;
  std::string text;
  const char* env;  // ZOLT_DROP_FILE, or nullptr
  std::string reason;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class DropRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(DropRefused, StartUpEndsWithTheReason) {
  const RefusedCase& c = GetParam();
  Bbs bbs;
  ZoltOptions o = call_with(bbs, c.file, c.text, c.env);
  std::string error;
  EXPECT_EQ(run_zolt(o, &error), 1);
  EXPECT_EQ(error, "zolt: " + c.reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DropRefused,
    ::testing::Values(
        RefusedCase{"DorinfoNamedDoor32", "DOOR32.SYS", dorinfo, "DOOR32.SYS",
                    "the drop file DOOR32.SYS is no DOOR32.SYS: its line 1 (the comm type) is not 0, 1 or 2"},
        RefusedCase{"Door32NamedDoorSys", "door.sys", door32_text(door32("2", "3")), "door.sys",
                    "the drop file door.sys is no DOOR.SYS: its line 1 is no COM port such as COM1:"},
        RefusedCase{"NoDropFileName", "caller.txt", dorinfo, "caller.txt",
                    "ZOLT_DROP_FILE: caller.txt is named as no drop file is (DORINFOn.DEF, DOOR32.SYS or DOOR.SYS)"},
        RefusedCase{"AnotherNodesDoor32", "door32.sys",
                    door32_changed("2", "3", [](Door32Lines& l) { l.node = "2"; }),
                    nullptr, "the drop file door32.sys is node 2's, not node 1's"},
        RefusedCase{"AnotherNodesDorinfo", "dorinfo2.def", dorinfo, "dorinfo2.def",
                    "the drop file dorinfo2.def is node 2's, not node 1's"},
        RefusedCase{"DoorSysWithoutTimeLeft", "DOOR.SYS", first_lines(door_sys_text(door_sys()), 17), nullptr,
                    "the drop file door.sys ends before its line 18 (the seconds left)"},
        RefusedCase{"Door32SpeedNoNumber", "door32.sys",
                    door32_changed("2", "3", [](Door32Lines& l) { l.speed = "fast"; }),
                    nullptr, "the drop file door32.sys holds no number in its line 3 (the speed)"}),
    [](const auto& row) { return std::string(row.param.name); });

// A connection accepted on a TCP port, as a host accepts its callers: the host's end and the
// caller's.
struct TcpCall {
  int host = -1, caller = -1;
  TcpCall() {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("can't listen");
    caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("connect");
    host = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
  }
  ~TcpCall() {
    if (caller >= 0) close(caller);
  }
};

// The host hands over the caller's socket as descriptor 5 and says so on line 2; nothing else
// names the link.
TEST(Door32Telnet, TheInheritedSocketCarriesAWholeCall) {
  Bbs bbs;
  ZoltOptions o = call_with(bbs, "door32.sys", door32_text(door32("2", "5")), nullptr);
  TcpCall tcp;
  o.link = ZoltOptions::Link::Served;
  o.served = tcp.host;
  o.served_at = 5;
  o.env.push_back({"ZOLT_CONSOLE", "none"});
  ZoltProcess zolt(o);
  TelnetClient client(tcp.caller);
  std::string greeting = client.see_until("C:\\> ");
  EXPECT_NE(greeting.find("Running on node 1 at COM1 at 2400 baud\r\n"), std::string::npos) << greeting;
  EXPECT_TRUE(client.will_echo) << "the link speaks telnet";
  client.type("DIR\r\n");
  std::string typed = client.see_until("C:\\> ");
  EXPECT_NE(typed.find(" Directory of C:\\*.* yields:"), std::string::npos) << typed;
  client.type("EXIT\r\n");
  EXPECT_EQ(zolt.wait_exit(), 1) << zolt.standard_error();
}

// The socket that line 2 names is not open: the reason names the drop file, not ZOLT_LINK.
TEST(Door32Telnet, ASocketThatIsNotThereIsTold) {
  Bbs bbs;
  ZoltOptions o = call_with(bbs, "door32.sys", door32_text(door32("2", "9")), nullptr);
  o.link = ZoltOptions::Link::None;
  std::string error;
  EXPECT_EQ(run_zolt(o, &error), 1) << error;
  EXPECT_EQ(error.rfind("zolt: the drop file door32.sys (line 2): ", 0), 0u) << error;
}

// Five minutes left on a clock that runs 200 times as fast: the warning at three minutes, the
// end at five, logged as the inactivity limit is, with its exit code.
TEST(DropTimeLeft, WarnsThenEndsTheCall) {
  Bbs bbs({.env = faketime_env("@1994-01-05 08:00:00 x200")});
  ZoltProcess zolt(
      call_with(bbs, "door32.sys", door32_changed("1", "2", [](Door32Lines& l) { l.minutes = "5"; }), nullptr));
  std::string seen = zolt.read_until(prompt);
  EXPECT_EQ(seen.find("minutes left"), std::string::npos) << seen;
  // The prompt is drawn again below the warning.
  seen = zolt.read_until(prompt, 4000);
  EXPECT_EQ(seen, "\r\nYour time is nearly up: 3 minutes left.\r\n\r\n" + prompt);
  EXPECT_EQ(zolt.read_until("\r\nYour time is up.\r\n", 4000), "\r\nYour time is up.\r\n");
  EXPECT_EQ(zolt.wait_exit(4000), 200);
  std::string log = bbs.tree.read("home/zt.log");
  ASSERT_EQ(log.size(), std::string("01-05-94 08:05:00 | COM2 @  2400 | User Time Limit\r\n").size()) << log;
  EXPECT_EQ(log.rfind("01-05-94 08:0", 0), 0u) << log;
  EXPECT_GE(log.substr(12, 5), "05:00") << log;
  EXPECT_EQ(log.substr(17), " | COM2 @  2400 | User Time Limit\r\n") << log;
}

}  // namespace
