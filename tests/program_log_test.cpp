// The activity log's line for a program that could not be started or did not end well, through
// the real binary: batch entries on a remote call, and a transfer of the protocol menu.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "bbs.h"

namespace {

const std::string prompt = "\r\nC:\\> ";

struct ProgramCase {
  const char* name;
  std::string entry;    // the batch menu's line, or the protocol menu's with `protocol`
  std::string comspec;  // below the tree; empty: /bin/sh
  std::string logged;   // the log line's event text, <tree> standing for the tree; empty: none
  bool protocol = false;
};

void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

class ProgramLog : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramLog, HasALineOfItsOwn) {
  const ProgramCase& c = GetParam();
  BbsOptions options{.files = {{"files/files.bbs", "README.TXT Read me\r\n"},
                               {"files/README.TXT", "text\r\n"},
                               {"home/not-a-shell", "echo this is no program\n"}}};
  options.files.push_back({c.protocol ? "home/protocol.bbs" : "home/batch.bbs", c.entry + "\r\n"});
  Bbs bbs(options);
  chmod(bbs.tree.path("home/not-a-shell").c_str(), 0644);
  ZoltOptions call = bbs.call();
  if (!c.comspec.empty()) call.env.push_back({"COMSPEC", bbs.tree.path(c.comspec)});
  ZoltProcess zolt(call);
  zolt.take_until(prompt);
  if (c.protocol) {
    zolt.send("COPY README.TXT\r");
    zolt.take_until("What Protocol? ");
    zolt.send("F");
  } else {
    zolt.send("PROG\r");
  }
  zolt.take_until(prompt);
  zolt.send("EXIT\r");
  EXPECT_EQ(zolt.wait_exit(), 1);

  std::string log = bbs.tree.read("home/zt.log");
  size_t program = log.find("| Program ");
  if (c.logged.empty()) {
    EXPECT_EQ(program, std::string::npos) << log;
    return;
  }
  std::string logged = c.logged;
  if (size_t at = logged.find("<tree>"); at != std::string::npos) logged.replace(at, 6, bbs.tree.root());
  EXPECT_NE(log.find("| COM2 @  2400 | " + logged + "\r\n"), std::string::npos) << log;
  if (!c.protocol) {
    EXPECT_LT(log.find("| Running: PROG\r\n"), program) << "after the entry's own line";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramLog,
    ::testing::Values(
        ProgramCase{"EndsWell", "PROG A program%true", "", ""},
        ProgramCase{"NoSuchDoor", "PROG A program%/nonexistent/door", "", "Program /nonexistent/door ended with status 127"},
        ProgramCase{"ExitStatus", "PROG A program%exit 3", "", "Program exit 3 ended with status 3"},
        ProgramCase{"KilledBySignal", "PROG A program%kill -9 $$", "", "Program kill -9 $$ ended by signal 9"},
        ProgramCase{"NoSuchInterpreter", "PROG A program%DOOR.EXE %N", "missing-shell",
                    "Program DOOR.EXE 1 could not be started: <tree>/missing-shell: No such file or directory"},
        ProgramCase{"InterpreterNotExecutable", "PROG A program%DOOR.EXE", "home/not-a-shell",
                    "Program DOOR.EXE could not be started: <tree>/home/not-a-shell: Permission denied"},
        // Each %E part is a program of its own.
        ProgramCase{"FailingPart", "PROG A program%exit 4%Etrue", "", "Program exit 4 ended with status 4"},
        // The files handed to a transfer are not part of its name.
        ProgramCase{"Transfer", "F Failing%false", "", "Program false ended with status 1", true}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
