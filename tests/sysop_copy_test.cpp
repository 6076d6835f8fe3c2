// CP onto an existing file through the real binary: replaced when it may be written, refused and
// left as it was when it has no write permission bit, also for a program running as root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "harness.h"

namespace {

TEST(SysopCopy, OntoAnExistingFileOnlyWhenItIsWritable) {
  struct Case {
    mode_t bits;
    std::string answer, content;
  } cases[] = {
      {0644, "\r\n\r\n\rCoping NEW.TXT -> OLD.TXT - 3\rCoping NEW.TXT -> OLD.TXT - 3\r\n", "new"},
      {0444, "\r\n\r\nUnable to create OLD.TXT\r\n", "the old content"},
      {0400, "\r\n\r\nUnable to create OLD.TXT\r\n", "the old content"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    TempTree tree;
    tree.write("home/dorinfo1.def", drop_file_text("Sam", "Sysop", "COM2", "2400", 0, "Carl", "Caller", 50));
    tree.write("home/autoexec.000", "PROMPT $g\r\n");
    tree.write("files/NEW.TXT", "new");
    tree.write("files/OLD.TXT", "the old content");
    ASSERT_EQ(chmod(tree.path("files/OLD.TXT").c_str(), c.bits), 0);
    ZoltProcess zolt(bbs_call(tree));
    zolt.read_until("\r\n>");
    zolt.send("SYSOP secret\r");
    zolt.read_until("\r\n>");
    zolt.send("CP NEW.TXT OLD.TXT\r");
    EXPECT_EQ(zolt.read_until("\r\n>"), "CP NEW.TXT OLD.TXT" + c.answer + "\r\n>");
    zolt.send("EXIT\r");
    EXPECT_EQ(zolt.wait_exit(), 1);
    EXPECT_EQ(tree.read("files/OLD.TXT"), c.content);
  }
}

}  // namespace
