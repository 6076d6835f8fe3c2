// CP onto an existing file through the real binary: replaced when it may be written, refused and
// left as it was when it has no write permission bit, also for a program running as root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "bbs.h"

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
    Bbs bbs({.files = {{"home/autoexec.000", "PROMPT $g\r\n"},
                       {"files/NEW.TXT", "new"},
                       {"files/OLD.TXT", "the old content"}}});
    ASSERT_EQ(chmod(bbs.tree.path("files/OLD.TXT").c_str(), c.bits), 0);
    ZoltProcess zolt(bbs.call());
    zolt.read_until("\r\n>");
    zolt.send("SYSOP secret\r");
    zolt.read_until("\r\n>");
    zolt.send("CP NEW.TXT OLD.TXT\r");
    EXPECT_EQ(zolt.read_until("\r\n>"), "CP NEW.TXT OLD.TXT" + c.answer + "\r\n>");
    zolt.send("EXIT\r");
    EXPECT_EQ(zolt.wait_exit(), 1);
    EXPECT_EQ(bbs.tree.read("files/OLD.TXT"), c.content);
  }
}

}  // namespace
