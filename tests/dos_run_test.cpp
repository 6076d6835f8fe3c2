// The command runner: the interpreter named by COMSPEC, in the current directory, in its own
// process group with only its standard streams, and the CD lines it keeps for itself.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "dos_fixture.h"

namespace {

class DosRun : public DosTreeTest {
 protected:
  void SetUp() override {
    DosTreeTest::SetUp();
    saved_comspec_ = settings.comspec;
    settings.comspec = "/bin/sh";
  }
  void TearDown() override {
    settings.comspec = saved_comspec_;
    DosTreeTest::TearDown();
  }

 private:
  std::string saved_comspec_;
};

TEST_F(DosRun, OutputLandsInTheCurrentDirectory) {
  tree.make_dir("SUB");
  ASSERT_TRUE(dos_change_dir("SUB", PathOrigin::Program));
  dos_run_command("echo hi > out.txt", ProgramStreams::Terminal);
  EXPECT_EQ(tree.read("SUB/out.txt"), "hi\n");
}

TEST_F(DosRun, OwnProcessGroupAndNoDescriptorButTheStandardOnes) {
  int stray = fcntl(open("/dev/null", O_RDONLY), F_DUPFD, 57);  // inheritable on purpose
  ASSERT_EQ(stray, 57);
  dos_run_command("echo $$ $(cut -d' ' -f5 /proc/$$/stat) > group.txt; exec ls /proc/self/fd > fds.txt",
                  ProgramStreams::Terminal);
  close(stray);
  std::istringstream group(tree.read("group.txt"));
  std::string pid, pgid;
  group >> pid >> pgid;
  EXPECT_FALSE(pid.empty());
  EXPECT_EQ(pid, pgid);
  std::istringstream fds(tree.read("fds.txt"));
  // ls sees its own handle on the listed directory as well, the lowest free one.
  for (std::string fd; fds >> fd;)
    EXPECT_TRUE(fd == "0" || fd == "1" || fd == "2" || fd == "3") << "descriptor " << fd << " inherited";
}

TEST_F(DosRun, ComspecIsHonouredAndGetsTheLineAsItIs) {
  tree.write("shell.sh", "#!/bin/sh\nprintf '%s|' \"$@\" > \"" + tree.path("args.txt") + "\"\n");
  chmod(tree.path("shell.sh").c_str(), 0755);
  settings.comspec = tree.path("shell.sh");
  dos_run_command("PKZIP -v C:\\FILES\\*.ZIP \"quoted\"; $HOME", ProgramStreams::Terminal);
  EXPECT_EQ(tree.read("args.txt"), "-c|PKZIP -v C:\\FILES\\*.ZIP \"quoted\"; $HOME|");
}

TEST_F(DosRun, ChangeDirectoryLinesChangeOurOwnDirectory) {
  tree.make_dir("SUB/DEEPER");
  tree.write("shell.sh", "#!/bin/sh\necho ran >> \"" + tree.path("ran.txt") + "\"\n");
  chmod(tree.path("shell.sh").c_str(), 0755);
  settings.comspec = tree.path("shell.sh");
  struct Case {
    const char* line;
    const char* after;
  } cases[] = {
      {"CD SUB", "C:\\SUB"},       {"  chdir   deeper  ", "C:\\SUB\\DEEPER"}, {"cd..", "C:\\SUB"},
      {"CD\\", "C:\\"},            {"CD NOWHERE", "C:\\"},                  {"Cd C:\\SUB\\DEEPER", "C:\\SUB\\DEEPER"},
  };
  for (const Case& c : cases) {
    dos_run_command(c.line, ProgramStreams::Terminal);
    EXPECT_EQ(current_dir(), c.after) << c.line;
  }
  EXPECT_EQ(tree.read("ran.txt"), "");
  for (const char* line : {"CD SUB && echo x", "CDROM", "CD", "CHDIRX SUB"})
    dos_run_command(line, ProgramStreams::Terminal);
  EXPECT_EQ(tree.read("ran.txt"), "ran\nran\nran\nran\n");
  EXPECT_EQ(current_dir(), "C:\\SUB\\DEEPER");
}

}  // namespace
