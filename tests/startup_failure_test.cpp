// Start-up failures tell the sysop why: one line on standard error, or in zt.log when standard
// error is the caller's own line. The caller is sent what it always was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "bbs.h"

namespace {

const std::string usage =
    "ZOLT <node> <sysop password> <start directory>\n<node> is 0-255\n"
    "<sysop password> is any sequence of characters up to 128 long.\n"
    "<start directory> is in drive:\\directory format(no trailing slash).\n";

const std::string cant_change = "\r\nCan't change to start directory!\r\n";

// A BBS that would otherwise start: C: at the tree, start C:\FILES.
const BbsOptions board = {.dirs = {"files/sub"}};

// What once was read as some other node's number, or taken for node 0 or 255.
std::string node_refused(const std::string& argument) {
  return "zolt: the node argument \"" + argument + "\" is not a node number from 0 to 255\n";
}

const std::string home_look_refused = "zolt: ZOLT_HOME_LOOK: must be a number of seconds from 1 to 3600\n";

struct FailureCase {
  const char* name;
  // Changes the call of the board.
  std::function<void(const Bbs&, ZoltOptions&)> change;
  std::function<std::string(const Bbs&)> error;  // standard error, whole
  std::string caller;                             // what the link carries, whole
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class StartupFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StartupFailure, SaysWhyOnStandardError) {
  const FailureCase& c = GetParam();
  Bbs bbs(board);
  ZoltOptions o = bbs.call();
  c.change(bbs, o);
  ZoltProcess zolt(o);
  EXPECT_EQ(zolt.wait_exit(), 1);
  EXPECT_EQ(zolt.standard_error(), c.error(bbs));
  EXPECT_EQ(zolt.read_for(200), c.caller);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupFailure,
    ::testing::Values(
        // No console: the usage reaches the sysop on standard error all the same.
        FailureCase{"TwoArguments", [](const Bbs&, ZoltOptions& o) { o.args = {"1", "secret"}; },
                    [](const Bbs&) { return "zolt: 3 arguments are needed, 2 were given\n" + usage; }, ""},
        FailureCase{"FourArguments", [](const Bbs&, ZoltOptions& o) { o.args.push_back("extra"); },
                    [](const Bbs&) { return "zolt: 3 arguments are needed, 4 were given\n" + usage; }, ""},
        FailureCase{"NoArguments", [](const Bbs&, ZoltOptions& o) { o.args.clear(); },
                    [](const Bbs&) { return "zolt: 3 arguments are needed, 0 were given\n" + usage; }, ""},
        FailureCase{"DropFileMissing", [](const Bbs&, ZoltOptions& o) { o.args[0] = "2"; },
                    [](const Bbs& b) {
                      return "zolt: the drop file dorinfo2.def can't be opened in " + b.tree.path("home") +
                             ": No such file or directory, and there is no door32.sys or door.sys\n";
                    },
                    ""},
        // Only a user that the file's mode keeps out sees it refused: root reads it all the same.
        FailureCase{"DropFileUnreadable",
                    [](const Bbs& b, ZoltOptions& o) {
                      chmod(b.tree.path("home/dorinfo1.def").c_str(), 0);
                      if (getuid() != 0) return;
                      chmod(b.tree.root().c_str(), 0755);
                      chmod(b.tree.path("home").c_str(), 0755);
                      o.user = 65534;
                    },
                    [](const Bbs& b) {
                      return "zolt: the drop file dorinfo1.def can't be opened in " + b.tree.path("home") +
                             ": Permission denied\n";
                    },
                    ""},
        FailureCase{"DropFileIsADirectory",
                    [](const Bbs& b, ZoltOptions& o) {
                      b.tree.make_dir("home/dorinfo3.def");
                      o.args[0] = "3";
                    },
                    [](const Bbs& b) {
                      return "zolt: the drop file dorinfo3.def can't be opened in " + b.tree.path("home") +
                             ": it is not a regular file\n";
                    },
                    ""},
        FailureCase{"HomeRemoteNeitherAutoNorOnNorOff",
                    [](const Bbs&, ZoltOptions& o) { o.env.push_back({"ZOLT_HOME_REMOTE", "nfs"}); },
                    [](const Bbs&) { return std::string("zolt: ZOLT_HOME_REMOTE: must be auto, on or off\n"); }, ""},
        FailureCase{"HomeLookZero", [](const Bbs&, ZoltOptions& o) { o.env.push_back({"ZOLT_HOME_LOOK", "0"}); },
                    [](const Bbs&) { return home_look_refused; }, ""},
        FailureCase{"HomeLookPastAnHour", [](const Bbs&, ZoltOptions& o) { o.env.push_back({"ZOLT_HOME_LOOK", "3601"}); },
                    [](const Bbs&) { return home_look_refused; }, ""},
        FailureCase{"HomeLookWithAUnit", [](const Bbs&, ZoltOptions& o) { o.env.push_back({"ZOLT_HOME_LOOK", "2s"}); },
                    [](const Bbs&) { return home_look_refused; }, ""},
        FailureCase{"NodeThatIsNoNumber", [](const Bbs&, ZoltOptions& o) { o.args[0] = "abc"; },
                    [](const Bbs&) { return node_refused("abc"); }, ""},
        FailureCase{"NodePast255", [](const Bbs&, ZoltOptions& o) { o.args[0] = "256"; },
                    [](const Bbs&) { return node_refused("256"); }, ""},
        FailureCase{"NodeBelowZero", [](const Bbs&, ZoltOptions& o) { o.args[0] = "-1"; },
                    [](const Bbs&) { return node_refused("-1"); }, ""},
        FailureCase{"NodeEmpty", [](const Bbs&, ZoltOptions& o) { o.args[0] = ""; },
                    [](const Bbs&) { return node_refused(""); }, ""},
        FailureCase{"NodeAfterABlank", [](const Bbs&, ZoltOptions& o) { o.args[0] = " 1"; },
                    [](const Bbs&) { return node_refused(" 1"); }, ""},
        FailureCase{"NodeWithATail", [](const Bbs&, ZoltOptions& o) { o.args[0] = "1x"; },
                    [](const Bbs&) { return node_refused("1x"); }, ""},
        // "SYSOP" and a blank would match an empty password; a longer one was cut short.
        FailureCase{"PasswordEmpty", [](const Bbs&, ZoltOptions& o) { o.args[1] = ""; },
                    [](const Bbs&) { return std::string("zolt: the sysop password is empty\n"); }, ""},
        FailureCase{"PasswordPast128", [](const Bbs&, ZoltOptions& o) { o.args[1] = std::string(129, 'p'); },
                    [](const Bbs&) { return std::string("zolt: the sysop password is longer than 128 characters\n"); }, ""},
        FailureCase{"PasswordFromTheEnvironmentPast128",
                    [](const Bbs&, ZoltOptions& o) {
                      o.args[1] = "-";
                      o.env.push_back({"ZOLT_PASSWORD", std::string(200, 'p')});
                    },
                    [](const Bbs&) { return std::string("zolt: the sysop password is longer than 128 characters\n"); }, ""},
        FailureCase{"PasswordFromTheEnvironmentEmpty",
                    [](const Bbs&, ZoltOptions& o) {
                      o.args[1] = "-";
                      o.env.push_back({"ZOLT_PASSWORD", ""});
                    },
                    [](const Bbs&) { return std::string("zolt: the sysop password is empty\n"); }, ""},
        FailureCase{"LinkDescriptorNotOpen",
                    [](const Bbs&, ZoltOptions& o) {
                      o.link = ZoltOptions::Link::None;
                      o.env.push_back({"ZOLT_LINK", "fd:99"});
                    },
                    [](const Bbs&) { return std::string("zolt: ZOLT_LINK: descriptor 99 is not open: Bad file descriptor\n"); },
                    ""},
        FailureCase{"ScreenDumpInNoDirectory",
                    [](const Bbs& b, ZoltOptions& o) { o.env.push_back({"ZOLT_SCREEN_DUMP", b.tree.path("gone/screen")}); },
                    [](const Bbs& b) {
                      return "zolt: ZOLT_SCREEN_DUMP: " + b.tree.path("gone/screen") +
                             " can't be written: No such file or directory\n";
                    },
                    ""},
        // A relative path is taken from the home directory, where it was given, not wherever
        // the call happens to end.
        FailureCase{"ScreenDumpOnADirectory",
                    [](const Bbs&, ZoltOptions& o) { o.env.push_back({"ZOLT_SCREEN_DUMP", "../files"}); },
                    [](const Bbs& b) {
                      return "zolt: ZOLT_SCREEN_DUMP: " + b.tree.path("home") + "/../files can't be written: Is a directory\n";
                    },
                    ""},
        // Run by its path in the caller's directory of the moment, it would never be found.
        FailureCase{"RelativeComspec", [](const Bbs&, ZoltOptions& o) { o.env.push_back({"COMSPEC", "sh"}); },
                    [](const Bbs&) { return std::string("zolt: COMSPEC: must be the absolute path of the command interpreter\n"); },
                    ""},

        FailureCase{"StartDirectoryMissing", [](const Bbs&, ZoltOptions& o) { o.args[2] = "C:\\FILES\\GONE"; },
                    [](const Bbs&) { return std::string("zolt: the start directory C:\\FILES\\GONE can't be entered\n"); },
                    greeting_text() + cant_change},
        // A host path is named as given and in the DOS form it was turned into.
        FailureCase{"StartDirectoryIsAFile",
                    [](const Bbs& b, ZoltOptions& o) {
                      b.tree.write("files/plain.txt", "x");
                      o.args[2] = b.tree.path("files/plain.txt");
                    },
                    [](const Bbs& b) {
                      return "zolt: the start directory " + b.tree.path("files/plain.txt") + " (C:\\FILES\\PLAIN.TXT) can't be entered\n";
                    },
                    greeting_text() + cant_change},
        FailureCase{"StartDirectoryOnAnotherDrive",
                    [](const Bbs& b, ZoltOptions& o) {
                      o.env.push_back({"ZOLT_DRIVE_D", b.tree.path("files")});
                      o.args[2] = "D:\\SUB";
                    },
                    [](const Bbs&) {
                      return std::string("zolt: the start directory D:\\SUB is on drive D:, not on the home directory's drive C:\n");
                    },
                    greeting_text() + cant_change},
        FailureCase{"DriveThatDoesNotExist",
                    [](const Bbs& b, ZoltOptions& o) { o.env.push_back({"ZOLT_DRIVE_D", b.tree.path("none")}); },
                    [](const Bbs& b) {
                      return "zolt: ZOLT_DRIVE_D: " + b.tree.path("none") + " names no directory: No such file or directory\n";
                    },
                    ""},
        // A CR LF would end zt.log's line and start a forged one of its own.
        FailureCase{"StartDirectoryWithALineEnd",
                    [](const Bbs&, ZoltOptions& o) { o.args[2] = "C:\\FILES\r\n01-01-94 00:00:00 | COM1 @  2400 | Sysop status granted"; },
                    [](const Bbs&) { return std::string("zolt: the start directory argument holds a control character\n"); },
                    ""},
        FailureCase{"NodeWithAControlCharacter", [](const Bbs&, ZoltOptions& o) { o.args[0] = "1\x1b[2J"; },
                    [](const Bbs&) { return std::string("zolt: the node argument holds a control character\n"); }, ""},
        // Read in two, its rest would be taken for line 2 and every line after it would move: the
        // speed read from the wrong line made the call local, and the caller got nothing.
        FailureCase{"DropFileLineTooLongToReadWhole",
                    [](const Bbs& b, ZoltOptions&) {
                      std::string lines = DropFile{}.text();
                      b.tree.write("home/dorinfo1.def", std::string(127, 'B') + lines.substr(lines.find("\r\n")));
                    },
                    [](const Bbs&) {
                      return std::string("zolt: line 1 of the drop file dorinfo1.def is longer than 126 characters\n");
                    },
                    ""},
        FailureCase{"DriveThatIsAFile",
                    [](const Bbs& b, ZoltOptions& o) { o.env.push_back({"ZOLT_DRIVE_E", b.tree.path("home/dorinfo1.def")}); },
                    [](const Bbs& b) {
                      return "zolt: ZOLT_DRIVE_E: " + b.tree.path("home/dorinfo1.def") + " names no directory: it is not a directory\n";
                    },
                    "" }),
    [](const auto& row) { return std::string(row.param.name); });

// A BBS that hands the door its caller's socket as standard error too: the reason goes to
// zt.log, and the caller gets only what it always did.
struct SharedLineCase {
  const char* name;
  std::vector<std::string> args;
  std::string caller;
  std::function<std::string(const Bbs&)> logged;  // the end of the zt.log line
  std::vector<std::pair<std::string, std::string>> env = {};
  // The line is a terminal that is also the controlling one, and the console is left to the
  // program: before the drop file is read, a console drawn there would reach the caller too.
  bool terminal = false;
};

void PrintTo(const SharedLineCase& c, std::ostream* os) { *os << c.name; }

class StartupFailureOnSharedLine : public ::testing::TestWithParam<SharedLineCase> {};

TEST_P(StartupFailureOnSharedLine, LogsWhy) {
  const SharedLineCase& c = GetParam();
  Bbs bbs(board);
  ZoltOptions o = bbs.call();
  o.args = c.args;
  o.env.insert(o.env.end(), c.env.begin(), c.env.end());
  o.error_on_link = true;
  PtyLine line;
  if (c.terminal) {
    o.link = ZoltOptions::Link::Terminal;
    o.terminal = line.slave();
    o.program_picks_console = true;
  }
  ZoltProcess zolt(o);
  EXPECT_EQ(zolt.wait_exit(), 1);
  EXPECT_EQ(c.terminal ? line.read_until("", 300) : zolt.read_for(200), c.caller);
  std::string log = bbs.tree.read("home/zt.log");
  std::string logged = c.logged(bbs);
  EXPECT_EQ(log.size() > logged.size() ? log.substr(log.size() - logged.size()) : log, logged);
  EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line: " << log;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupFailureOnSharedLine,
    ::testing::Values(
        SharedLineCase{"WrongArguments", {"1"}, "",
                       [](const Bbs&) {
                         return std::string(" | COM1 @     0 | Start-up failed: 3 arguments are needed, 1 was given\r\n");
                       }},
        SharedLineCase{"WrongArgumentsOnTheCallersTerminal", {"1"}, "",
                       [](const Bbs&) {
                         return std::string(" | COM1 @     0 | Start-up failed: 3 arguments are needed, 1 was given\r\n");
                       },
                       {}, true},
        SharedLineCase{"BadSetting", {"1", "secret", "C:\\FILES"}, "",
                       [](const Bbs&) { return std::string(" | COM1 @     0 | Start-up failed: ZOLT_VIDEO_MODE: must be 3 or 7\r\n"); },
                       {{"ZOLT_VIDEO_MODE", "13"}}},
        SharedLineCase{"StartDirectoryWithALineEnd", {"1", "secret", "C:\\FILES\r\nforged"}, "",
                       [](const Bbs&) {
                         return std::string(
                             " | COM1 @     0 | Start-up failed: the start directory argument holds a control character\r\n");
                       }},
        SharedLineCase{"DropFileMissing", {"2", "secret", "C:\\FILES"}, "",
                       [](const Bbs& b) {
                         return " | COM1 @     0 | Start-up failed: the drop file dorinfo2.def can't be opened in " +
                                b.tree.path("home") + ": No such file or directory, and there is no door32.sys or door.sys\r\n";
                       }},
        SharedLineCase{"StartDirectoryMissing", {"1", "secret", "C:\\FILES\\GONE"}, greeting_text() + cant_change,
                       [](const Bbs&) {
                         return std::string(
                             " | COM2 @  2400 | Start-up failed: the start directory C:\\FILES\\GONE can't be entered\r\n");
                       }}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
