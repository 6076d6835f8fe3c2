// list_directory called in-process on a real tree: the count it returns (what decides whether
// COPY and TYPE have anything to send) and the current directory it leaves behind.
#include <gtest/gtest.h>

#include <cstring>

#include "call/call_state.h"
#include "files/listing.h"
#include "support/dos_fixture.h"

namespace {

class ListingCount : public DosTreeTest {
 protected:
  void SetUp() override {
    DosTreeTest::SetUp();
    tree.write("FILES/files.bbs", "ONE.TXT first\r\nTWO.TXT second\r\n");
    tree.write("FILES/ONE.TXT", "1");
    tree.write("FILES/TWO.TXT", "22");
    tree.write("FILES/THREE.TXT", "333");
    tree.write("FILES/SUB/files.bbs", "");
    tree.write("FILES/SUB/UNDESC.TXT", "u");
    tree.write("FILES/SUB/DEEPER/X.TXT", "x");
    start_in("FILES/SUB");
    std::strcpy(call.start_dir, "C:\\FILES");
    std::strcpy(call.current_dir, "C:\\FILES\\SUB");
    call.sysop_mode = 0;
    dos_set_caller_root(call.start_dir);
  }
  void TearDown() override {
    call.sysop_mode = 0;
    DosTreeTest::TearDown();
  }
};

TEST_F(ListingCount, CountsOnlyTheFilesShown) {
  struct Case {
    bool sysop;
    const char* path;
    uint8_t flags;
    uint16_t count;
  } cases[] = {
      {false, "\\", 0, 2},         {false, "..\\*.TXT", 0, 2}, {false, "\\ONE.TXT", 0, 1},
      {false, "\\THREE.TXT", 0, 0}, {false, "", 0, 0},          {false, "DEEPER", 0, 0},
      {false, "\\", listing_wide, 2}, {false, "\\", listing_show_hidden, 2},
      {true, "\\FILES", 0, 4},     {true, "", 0, 2},           {true, "DEEPER", 0, 1},
  };
  for (const Case& c : cases) {
    call.sysop_mode = c.sysop;
    dos_set_caller_root(c.sysop ? nullptr : call.start_dir);
    EXPECT_EQ(list_directory(c.path, c.flags), c.count) << (c.sysop ? "sysop " : "") << "\"" << c.path << "\"";
    EXPECT_EQ(current_dir(), "C:\\FILES\\SUB") << "after \"" << c.path << "\"";
  }
}

TEST_F(ListingCount, PathInLineBufferSurvivesReadingDescriptions) {
  // The dispatcher hands the command line itself; dirs.bbs, read for SUB before the file phase
  // searches, refills that buffer.
  tree.write("FILES/dirs.bbs", "SUB the subdirectory\r\n");
  std::strcpy(LineBuffer, "\\");
  EXPECT_EQ(list_directory(LineBuffer, 0), 2);
}

}  // namespace
