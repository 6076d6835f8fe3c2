// TYPE and COPY through the real binary; COPY sends with lrzsz's sz to a real rz on our end.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "bbs.h"

namespace {

const std::string prompt = "\r\nC:\\> ";

struct SendingBbs : Bbs {
  SendingBbs()
      : Bbs({.files = {{"files/files.bbs", "README.TXT  Read me first\r\nART.ANS     Colours\r\nODD'NAME.TXT Quote\r\n"},
                       {"files/README.TXT", "Line1\r\nLine2\n"},
                       {"files/ART.ANS", "\x1b[1;31mred\x1b[0m\x1a after the end"},
                       {"files/SECRET.TXT", "not described"},
                       {"home/protocol.bbs", "Z Zmodem   %sz -q\r\nX Broken%\r\n"}}}) {}
  // A protocol M whose command (and "sh ../mark.sh" before it) leaves "ran" in mark.txt.
  void marking_protocol(const std::string& arguments = "") const {
    tree.write("mark.sh", "echo ran > ../mark.txt\n");
    tree.write("home/protocol.bbs", "M Mark%sh ../mark.sh" + arguments + "\r\n");
  }
};

std::string display_part(const std::string& got) {
  size_t start = got.find("\x1b[2J");
  return start == std::string::npos ? "no display: " + got : got.substr(start);
}

TEST(TypeCommand, ShowsEachFileAfterItsListingEveryByteAsStored) {
  SendingBbs bbs;
  ZoltProcess zolt(bbs.call());
  zolt.read_until(prompt);
  zolt.send("TYPE *.ANS\r");
  std::string got = zolt.read_until(prompt);
  EXPECT_EQ(got.rfind("TYPE *.ANS\r\n\r\nChecking for files to copy...\r\n\r\n Directory of C:\\*.ANS yields:\r\n", 0), 0u) << got;
  EXPECT_EQ(display_part(got), "\x1b[2J\x0c" "Displaying ART.ANS\r\n" "\x1b[1;31mred\x1b[0m\x1a after the end\x1b[0;37;40m" + prompt);
  zolt.send("type \\readme.txt\r");
  EXPECT_EQ(display_part(zolt.read_until(prompt)),
            "\x1b[2J\x0c" "Displaying \\README.TXT\r\nLine1\r\nLine2\r\n\x1b[0;37;40m" + prompt)
      << "the display name keeps the typed text before the name";
  // A line far longer than the runs the text goes out in, its CRs dropped on the way.
  std::string wide;
  for (int i = 0; i < 5000; ++i) wide += "wide\r";
  bbs.tree.write("files/WIDE.TXT", wide + "\n");
  bbs.tree.write("files/files.bbs", "WIDE.TXT  One long line\r\n");
  zolt.send("TYPE WIDE.TXT\r");
  std::string all_wide;
  for (int i = 0; i < 5000; ++i) all_wide += "wide";
  EXPECT_EQ(display_part(zolt.read_until(prompt)),
            "\x1b[2J\x0c" "Displaying WIDE.TXT\r\n" + all_wide + "\r\n\x1b[0;37;40m" + prompt);
}

TEST(TypeCommand, UndescribedFileIsNotThere) {
  SendingBbs bbs;
  ZoltProcess zolt(bbs.call());
  zolt.read_until(prompt);
  zolt.send("TYPE SECRET.TXT\r");
  std::string got = zolt.read_until(prompt);
  EXPECT_NE(got.find(" Found Totals       0 bytes and 0 files\r\nCan't send what's not there\r\n" + prompt), std::string::npos)
      << got;
  EXPECT_EQ(got.find("Displaying"), std::string::npos);
}

// The pause comes only with "| MORE", and the pipe is cut off the name that is logged and shown.
TEST(TypeCommand, PipeToMorePagesTheDisplay) {
  SendingBbs bbs;
  const std::string text = numbered_lines("line", 40);
  bbs.tree.write("files/LONG.TXT", text);
  bbs.tree.write("files/files.bbs", "LONG.TXT  Forty lines\r\n");
  const std::string more = "-- More --";
  const std::string end = "line 40\r\n\x1b[0;37;40m" + prompt;
  ZoltProcess zolt(bbs.call());
  zolt.read_until(prompt);
  zolt.send("TYPE LONG.TXT | MORE\r");
  std::string first = zolt.read_until(more);
  ASSERT_NE(first.find(more), std::string::npos) << first;
  EXPECT_NE(first.find("Displaying LONG.TXT\r\nline 1\r\n"), std::string::npos) << first;
  EXPECT_NE(first.find("line 20\r\n"), std::string::npos) << "a screenful comes first: " << first;
  EXPECT_EQ(first.find("line 40"), std::string::npos) << first;
  EXPECT_EQ(zolt.read_for(300), "") << "the pause holds the rest";
  zolt.send(" ");
  std::string rest = zolt.read_until(prompt);
  EXPECT_EQ(rest.substr(rest.size() - std::min(rest.size(), end.size())), end);
  zolt.send("TYPE LONG.TXT\r");
  std::string unpaged = zolt.read_until(prompt, 3000);
  EXPECT_EQ(unpaged.find(more), std::string::npos) << unpaged;
  EXPECT_NE(unpaged.find(end), std::string::npos) << unpaged;
  std::string log = bbs.tree.read("home/zt.log");
  EXPECT_NE(log.find("| TYPE: LONG.TXT\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("MORE"), std::string::npos) << log;
}

// Keys that come in one write with the key that ends a pause are heard before the next one: a
// Ctrl-C ends the text right there, and a Ctrl-S hold ended by a Ctrl-C leaves the next Ctrl-C
// to end it.
TEST(TypeCommand, KeysBehindThePauseKeyAreHeardBeforeTheNextPause) {
  SendingBbs bbs;
  std::string text;
  for (int line = 1; line <= 80; ++line) text += "L" + std::to_string(line) + "\r\n";
  bbs.tree.write("files/L.TXT", text);
  bbs.tree.write("files/files.bbs", "L.TXT  Short lines\r\n");
  const std::string more = "-- More --";
  ZoltProcess zolt(bbs.call());
  zolt.read_until(prompt);
  for (const std::string& keys : {std::string("k\x03"), std::string("k\x13\x03\x03")}) {
    zolt.send("TYPE L.TXT | MORE\r");
    ASSERT_NE(zolt.take_until(more).find(more), std::string::npos);
    zolt.send(keys);
    std::string rest = zolt.take_until(prompt);
    EXPECT_NE(rest.find("\x1b[0;37;40m" + prompt), std::string::npos) << ::testing::PrintToString(rest);
    EXPECT_EQ(rest.find(more), std::string::npos) << ::testing::PrintToString(keys) << ": " << rest;
    EXPECT_EQ(rest.find("L80"), std::string::npos) << ::testing::PrintToString(keys) << ": " << rest;
  }
  zolt.send("EXIT\r");
  EXPECT_EQ(zolt.wait_exit(), 1);
}

// Text goes out in runs of whole lines, yet the keys are still heard while it flows: Ctrl-S holds
// the rest until any key, and Ctrl-C ends it with the prompt, however much text is left.
TEST(TypeCommand, CtrlSHoldsAndCtrlCStopsALongText) {
  SendingBbs bbs;
  std::string text;
  for (int line = 0; text.size() < 8 * 1000 * 1000; ++line) text += "line " + std::to_string(line) + " of a long text\r\n";
  bbs.tree.write("files/BIG.TXT", text);
  bbs.tree.write("files/files.bbs", "BIG.TXT  Long\r\n");
  ZoltProcess zolt(bbs.call());
  zolt.read_until(prompt);
  zolt.send("TYPE BIG.TXT\r");
  size_t got = zolt.read_until("line 100 ").size();
  zolt.send("\x13");
  // What was on its way when the key came still arrives; then nothing until a key.
  for (int i = 0; i < 50 && zolt.read_for(200).size() > 0; ++i) {
  }
  EXPECT_EQ(zolt.read_for(300), "") << "held by Ctrl-S";
  zolt.send("x");
  std::string resumed = zolt.read_until("\r\nline ", 2000);
  EXPECT_NE(resumed.find("\r\nline "), std::string::npos) << "any key ends the hold";
  // Sent while the output runs on; reading nothing for a while stalls it once the socket is
  // full, so what still comes is bounded by the buffers, not by how fast a loaded machine reads.
  zolt.send("\x03");
  usleep(300000);
  std::string rest = zolt.read_until(prompt, 5000);
  EXPECT_EQ(rest.substr(rest.size() - std::min(rest.size(), prompt.size())), prompt);
  got += resumed.size() + rest.size();
  EXPECT_LT(got, text.size() / 2) << "Ctrl-C left the rest unsent";
}

// For a caller, the interpreter would take a blank, "<", ">" or "|" in the path as a further
// argument, a redirection or a pipe. The listing still finds README.TXT (a search reads three
// characters of an extension), so it is the path itself that is refused: no menu, no display.
TEST(CopyCommand, PathsTheInterpreterWouldSplitAreRefused) {
  SendingBbs bbs;
  bbs.marking_protocol();
  ZoltProcess zolt(bbs.call());
  zolt.read_until(prompt);
  for (std::string line : {"COPY README.TXT X", "COPY README.TXT<X", "COPY README.TXT>X", "COPY README.TXT|X",
                           "TYPE README.TXT>X"}) {
    SCOPED_TRACE(line);
    zolt.send(line + "\r");
    std::string got = zolt.read_until(prompt);
    EXPECT_NE(got.find(" Found Totals      13 bytes and 1 files\r\n"), std::string::npos) << got;
    EXPECT_EQ(got.find("What Protocol?"), std::string::npos) << got;
    EXPECT_EQ(got.find("Displaying"), std::string::npos) << got;
    zolt.send("M\r");  // the protocol key, should a menu have come after all
    zolt.read_until(prompt);
  }
  EXPECT_EQ(bbs.tree.read("mark.txt"), "");
}

// The line run is the expanded command, a blank and the caller's path (\FILES\README.TXT here);
// the interpreter takes 123 characters. %B counts as the 2400 it expands to.
TEST(CopyCommand, CommandLineOf123CharactersRunsAndOf124DoesNot) {
  const size_t fixed = std::string("sh ../mark.sh 2400 ").size() + 1 + std::string("\\FILES\\README.TXT").size();
  for (size_t length : {123u, 124u}) {
    SCOPED_TRACE(length);
    SendingBbs bbs;
    bbs.marking_protocol(" %B " + std::string(length - fixed, 'x'));
    ZoltProcess zolt(bbs.call());
    zolt.read_until(prompt);
    zolt.send("COPY README.TXT\r");
    zolt.read_until("What Protocol? ");
    zolt.send("M");
    zolt.read_until(prompt);
    EXPECT_EQ(bbs.tree.read("mark.txt"), length <= 123 ? "ran\n" : "");
  }
}

// rz on the caller's end of the link, in its own directory.
int receive_with_rz(int link, const std::string& directory) {
  pid_t pid = fork();
  if (pid == 0) {
    dup2(link, 0);
    dup2(link, 1);
    if (chdir(directory.c_str()) != 0) _exit(126);
    execlp("rz", "rz", "-q", "-y", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10000))
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -2;
}

TEST(CopyCommand, SendsThroughTheChosenProtocol) {
  SendingBbs bbs;
  bbs.tree.make_dir("received");
  ZoltProcess zolt(bbs.call());
  zolt.read_until(prompt);
  zolt.send("COPY README.TXT\r");
  std::string got = zolt.read_until("What Protocol? ");
  EXPECT_NE(got.find("\r\n\r\nZ Zmodem   \r\nX BrokenWhat Protocol? "), std::string::npos) << got;
  zolt.send("z");
  // The transfer program may start at once: what follows the echo is its, not ours to take.
  EXPECT_EQ(zolt.take_until("Z\r\n"), "Z\r\n");
  EXPECT_EQ(receive_with_rz(zolt.peer(), bbs.tree.path("received")), 0);
  EXPECT_EQ(bbs.tree.read("received/README.TXT"), "Line1\r\nLine2\n");
  zolt.read_until(prompt);
  EXPECT_NE(bbs.tree.read("home/zt.log").find("| COPY: README.TXT\r\n"), std::string::npos);
}

// files.bbs may name a file by its host name: it is listed under its 8.3 name, and the
// transfer program gets it under its own.
TEST(CopyCommand, LongNameDescribedIsListedAndSent) {
  SendingBbs bbs;
  bbs.tree.write("files/files.bbs", "archive.tar.gz  A tarball\r\n");
  bbs.tree.write("files/archive.tar.gz", "tar bytes");
  bbs.tree.make_dir("received");
  ZoltProcess zolt(bbs.call());
  zolt.read_until(prompt);
  zolt.send("COPY *.GZ\r");
  std::string got = zolt.read_until("What Protocol? ");
  EXPECT_NE(got.find("\r\nARCHIV~1.GZ         9  "), std::string::npos) << got;
  EXPECT_NE(got.find("  A tarball\r\n---\r\n Found Totals       9 bytes and 1 files\r\n"), std::string::npos) << got;
  zolt.send("Z");
  // The transfer program may start at once: what follows the echo is its, not ours to take.
  EXPECT_EQ(zolt.take_until("Z\r\n"), "Z\r\n");
  EXPECT_EQ(receive_with_rz(zolt.peer(), bbs.tree.path("received")), 0);
  EXPECT_EQ(bbs.tree.read("received/archive.tar.gz"), "tar bytes");
  zolt.read_until(prompt);
}

TEST(CopyCommand, NoProtocolsAndUnknownKey) {
  SendingBbs bbs;
  ZoltProcess zolt(bbs.call());
  zolt.read_until(prompt);
  zolt.send("COPY README.TXT\r");
  zolt.read_until("What Protocol? ");
  zolt.send("Q");
  EXPECT_EQ(zolt.read_until(prompt), "Q\r\n" + prompt);
  bbs.tree.write("home/protocol.bbs", "");
  std::remove(bbs.tree.path("home/protocol.bbs").c_str());
  zolt.send("COPY README.TXT\r");
  EXPECT_NE(zolt.read_until(prompt).find("\r\n\r\nSorry, no protocols available\r\n" + prompt), std::string::npos);
}

// A name that the shell would read as something else still reaches the program as one argument,
// under the file's own name and leading to the file itself.
TEST(CopyCommand, FileNamesCannotChangeTheCommand) {
  SendingBbs bbs;
  bbs.tree.write("files/ODD'NAME.TXT", "quoted");
  bbs.tree.write("args.sh", "for a; do printf '%s|%s|' \"${a##*/}\" \"$(readlink -f \"$a\")\"; done > ../args.txt\n");
  bbs.tree.write("home/protocol.bbs", "C Count%sh ../args.sh\r\n");
  ZoltProcess zolt(bbs.call());
  zolt.read_until(prompt);
  zolt.send("COPY ODD'NAME.TXT\r");
  zolt.read_until("What Protocol? ");
  zolt.send("C");
  zolt.read_until(prompt);
  EXPECT_EQ(bbs.tree.read("args.txt"), "ODD'NAME.TXT|" + bbs.tree.path("files/ODD'NAME.TXT") + "|");
}

// The links a transfer program is handed lie in a directory of the node's own below TMPDIR,
// which goes with them when the program ends, and when the call is lost while it runs.
TEST(CopyCommand, TheLinksDirectoryGoesWhenTheTransferEnds) {
  for (bool hang_up : {false, true}) {
    SCOPED_TRACE(hang_up ? "carrier lost during the transfer" : "transfer ended");
    SendingBbs bbs;
    bbs.tree.make_dir("tmp");
    bbs.tree.write("where.sh", std::string("for a; do dirname \"$a\"; done > ../home/where.tmp; mv ../home/where.tmp ../home/where.txt\n") +
                                   (hang_up ? "sleep 30\n" : ""));
    bbs.tree.write("home/protocol.bbs", "W Where%sh ../where.sh\r\n");
    ZoltOptions options = bbs.call();
    options.env.push_back({"TMPDIR", bbs.tree.path("tmp")});
    ZoltProcess zolt(options);
    zolt.read_until(prompt);
    zolt.send("COPY README.TXT\r");
    zolt.read_until("What Protocol? ");
    zolt.send("W");
    if (hang_up) {
      wait_for([&] { return access(bbs.tree.path("home/where.txt").c_str(), F_OK) == 0; });
      zolt.close_peer();
      EXPECT_EQ(zolt.wait_exit(15000), 200);
    } else {
      zolt.read_until(prompt);
    }
    EXPECT_EQ(bbs.tree.read("home/where.txt").rfind(bbs.tree.path("tmp/zolt-"), 0), 0u) << bbs.tree.read("home/where.txt");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(bbs.tree.path("tmp"))) left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<std::string>{});
  }
}

}  // namespace
