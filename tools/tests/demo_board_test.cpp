// The demo board as a sysop copies it: its batch entries need nothing from the script that
// usually starts it, wherever the caller stands in the file area.
#include <gtest/gtest.h>

#include <string>

#include "bbs.h"
#include "harness.h"

namespace {

// Also at the seconds 08 and 09 of a minute, which a shell reads as octal digits that are not.
TEST(DemoBoard, BatchEntriesRunFromASubdirectoryWithoutTheDemoScript) {
  for (const char* clock : {"", "2026-12-31 23:59:08", "2026-12-31 23:59:09"}) {
    SCOPED_TRACE(clock);
    TempTree tree;
    run("cp -r " + shell_quoted(std::string(ZOLT_SOURCE_DIR) + "/demo/.") + " " + shell_quoted(tree.root()));
    // A remote call, so the doors talk over the link.
    tree.write("home/DORINFO1.DEF", DropFile{.com = "COM1", .level = 10}.text());
    ZoltOptions options;
    options.args = {"1", "DEMO", tree.path("files")};
    options.cwd = tree.path("home");
    if (clock[0] != '\0') options.env = faketime_env(clock);
    ZoltProcess zolt(options);
    ASSERT_NE(zolt.read_until("> ").find("Running on node 1"), std::string::npos);
    zolt.send("CD GAMES\r");
    ASSERT_NE(zolt.take_until("> ").find("GAMES"), std::string::npos);

    zolt.send("GUESS\r");
    std::string door = zolt.read_until("Try 1: ");
    EXPECT_NE(door.find("Guess the number (node 1)"), std::string::npos) << door;
    // No guess can be right, so the door takes all five tries before the prompt comes back.
    zolt.send("x\nx\nx\nx\nx\n");
    EXPECT_NE(zolt.read_until("> ").find("It was "), std::string::npos);

    zolt.send("CALENDAR\r");
    std::string calendar = zolt.read_until("> ");
    EXPECT_NE(calendar.find("Su Mo Tu We Th Fr Sa"), std::string::npos) << calendar;
    zolt.send("UPTIME\r");
    std::string uptime = zolt.read_until("> ");
    EXPECT_NE(uptime.find(" up "), std::string::npos) << uptime;
    zolt.send("EXIT\r");
    EXPECT_EQ(zolt.wait_exit(), 1);
  }
}

}  // namespace
