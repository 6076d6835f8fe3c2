// The drive map, the current directory and the directory operations on a real tree.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "dos_fixture.h"

namespace {

class DosPaths : public DosTreeTest {};

TEST_F(DosPaths, StartTakesTheHostDirectoryThroughTheDriveMap) {
  tree.make_dir("bbs/files/a long dir");
  settings.drive_host[4] = tree.path("bbs");  // E: inside C:'s tree: the longer host directory wins
  start_in("bbs/files");
  EXPECT_EQ(current_dir(), "E:\\FILES");
  EXPECT_EQ(dos_get_current_drive(), 4);
  start_in("bbs/files/a long dir");
  EXPECT_EQ(current_dir(), "E:\\FILES\\ALONGD~1");
  settings.drive_host[4].clear();
  start_in("");
  EXPECT_EQ(current_dir(), "C:\\");

  settings.drive_host[2] = tree.path("bbs/files");
  ASSERT_EQ(chdir(tree.root().c_str()), 0);
  char error[256] = "";
  EXPECT_FALSE(dos_start(error, sizeof error));
  EXPECT_NE(std::string(error).find("lies on no drive"), std::string::npos) << error;
}

// Of a directory passed on the way to the home and start directories, only the names on the
// way stay: a name on the way keeps naming its directory when a newcomer sorts before it, and
// the rest are given again around it; the directories themselves and those below keep theirs.
TEST_F(DosPaths, DirectoriesPassedOnTheWayKeepTheNamesOnTheWay) {
  for (const char* dir : {"parent-directory-1/home", "parent-directory-2/home", "parent-directory-2/files/long-name-a",
                          "parent-directory-2/files/long-name-b", "parent-directory-3"})
    tree.make_dir(dir);
  start_in("parent-directory-2/home");
  ASSERT_EQ(current_dir(), "C:\\PARENT~2\\HOME");
  ASSERT_EQ(names("C:\\PARENT~2\\FILES\\*.*", 0x10), ". .. LONG-N~1 LONG-N~2");
  // The last as a home directory inside the start directory would be.
  const char* const walked[] = {"C:\\PARENT~2\\HOME", "C:\\PARENT~2\\FILES", "C:\\PARENT~2\\FILES\\LONG-N~1"};
  dos_forget_passed_names(walked, 3);
  tree.make_dir("parent-directory-0");
  tree.make_dir("parent-directory-2/files/long-name-0");
  auto host_of = [](const char* dos_path) {
    char host[PATH_MAX];
    return dos_host_path(dos_path, PathOrigin::Program, host, sizeof host) ? std::string(host) : "(none)";
  };
  EXPECT_EQ(host_of("C:\\PARENT~2\\HOME"), tree.path("parent-directory-2/home"));
  EXPECT_EQ(host_of("C:\\PARENT~2\\FILES\\LONG-N~2"), tree.path("parent-directory-2/files/long-name-b"));
  EXPECT_EQ(host_of("C:\\PARENT~2\\FILES\\LONG-N~3"), tree.path("parent-directory-2/files/long-name-0"));
  EXPECT_EQ(names("C:\\PARENT*.*", 0x10), "PARENT~1 PARENT~2 PARENT~3 PARENT~4");
  EXPECT_EQ(host_of("C:\\PARENT~2"), tree.path("parent-directory-2"));
}

TEST_F(DosPaths, StartKeepsTheLogicalWorkingDirectory) {
  tree.make_dir("real/sub");
  tree.symlink("real", "link");
  const char* saved = std::getenv("PWD");
  std::string saved_pwd = saved == nullptr ? "" : saved;
  setenv("PWD", tree.path("link/sub").c_str(), 1);
  start_in("link/sub");
  EXPECT_EQ(current_dir(), "C:\\LINK\\SUB");
  setenv("PWD", tree.path("elsewhere").c_str(), 1);  // a stale $PWD is not believed
  start_in("link/sub");
  EXPECT_EQ(current_dir(), "C:\\REAL\\SUB");
  if (saved == nullptr)
    unsetenv("PWD");
  else
    setenv("PWD", saved_pwd.c_str(), 1);
}

TEST_F(DosPaths, ChangeDirectoryIsLogicalAndKeepsTheHostInStep) {
  tree.make_dir("real/sub");
  tree.symlink("real", "link");
  EXPECT_TRUE(dos_change_dir("LINK\\SUB", PathOrigin::Program));
  EXPECT_EQ(current_dir(), "C:\\LINK\\SUB");
  char host[PATH_MAX];
  ASSERT_NE(getcwd(host, sizeof host), nullptr);
  EXPECT_EQ(std::string(host), tree.path("real/sub"));
  EXPECT_TRUE(dos_change_dir("..", PathOrigin::Program));
  EXPECT_EQ(current_dir(), "C:\\LINK");  // not C:\REAL

  struct Case {
    const char* path;
    bool ok;
    const char* after;
  } cases[] = {
      {"\\", true, "C:\\"},          {"..\\..\\..", true, "C:\\"},      {"real", true, "C:\\REAL"},
      {"SUB\\.\\", true, "C:\\REAL\\SUB"}, {"NOWHERE", false, "C:\\REAL\\SUB"}, {"c:\\real", true, "C:\\REAL"},
      {"Z:\\", false, "C:\\REAL"},   {"C:", true, "C:\\REAL"},          {"C:..", true, "C:\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos_change_dir(c.path, PathOrigin::Program), c.ok) << c.path;
    EXPECT_EQ(current_dir(), c.after) << c.path;
  }
  tree.write("file", "x");
  EXPECT_FALSE(dos_change_dir("FILE", PathOrigin::Program));
}

TEST_F(DosPaths, AnotherDrivesDirectoryChangesWithoutChangingTheDrive) {
  tree.make_dir("d/x");
  settings.drive_host[3] = tree.path("d");
  start_in("");
  EXPECT_TRUE(dos_change_dir("D:\\X", PathOrigin::Program));
  EXPECT_EQ(current_dir(), "C:\\");
  EXPECT_EQ(dos_get_current_drive(), 2);
  tree.write("d/x/f.txt", "on d");
  EXPECT_EQ(content("D:F.TXT"), "on d");
}

TEST_F(DosPaths, CurrentDirectoryMustFitItsBuffer) {
  std::string deep;
  for (int i = 0; i < 14; ++i) deep += (deep.empty() ? "" : "/") + std::string("DIR") + std::to_string(10000 + i);
  tree.make_dir(deep);  // 14 x 9 characters: "C:" and the names go past 127
  std::string dos_path = "C:";
  for (int i = 0; i < 13; ++i) dos_path += "\\DIR" + std::to_string(10000 + i);
  ASSERT_TRUE(dos_change_dir(dos_path.c_str(), PathOrigin::Program));
  EXPECT_EQ(current_dir().size(), 2u + 13 * 9);
  EXPECT_FALSE(dos_change_dir("DIR10013", PathOrigin::Program));
  char small[8] = "junk";
  EXPECT_FALSE(dos_get_current_dir(small, sizeof small));
  EXPECT_EQ(small[0], '\0');
}

TEST_F(DosPaths, MakeRemoveDeleteRename) {
  EXPECT_TRUE(dos_make_dir("NEW", PathOrigin::Program));
  EXPECT_FALSE(dos_make_dir("new", PathOrigin::Program));  // exists, whatever the case
  EXPECT_FALSE(dos_make_dir("A LONG ONE", PathOrigin::Program));
  tree.write("NEW/F.TXT", "f");
  EXPECT_FALSE(dos_remove_dir("NEW", PathOrigin::Program));  // not empty
  EXPECT_FALSE(dos_delete_file("NEW", PathOrigin::Program));  // not a file
  EXPECT_TRUE(dos_rename_file("NEW\\F.TXT", "G.TXT", PathOrigin::Program));  // moved up
  EXPECT_EQ(tree.read("G.TXT"), "f");
  tree.write("H.TXT", "h");
  EXPECT_FALSE(dos_rename_file("G.TXT", "h.txt", PathOrigin::Program));  // never over another file
  EXPECT_FALSE(dos_rename_file("MISSING", "X", PathOrigin::Program));
  EXPECT_TRUE(dos_rename_file("g.txt", "g.TXT", PathOrigin::Program));  // a change of case only
  EXPECT_EQ(tree.read("g.TXT"), "f");
  EXPECT_TRUE(dos_delete_file("G.TXT", PathOrigin::Program));
  EXPECT_FALSE(dos_delete_file("G.TXT", PathOrigin::Program));
  ASSERT_TRUE(dos_change_dir("NEW", PathOrigin::Program));
  EXPECT_FALSE(dos_remove_dir("C:\\NEW", PathOrigin::Program));  // the current directory
  ASSERT_TRUE(dos_change_dir("\\", PathOrigin::Program));
  EXPECT_TRUE(dos_remove_dir("NEW", PathOrigin::Program));
  EXPECT_FALSE(dos_remove_dir("\\", PathOrigin::Program));
  tree.write("target.txt", "t");
  tree.symlink("target.txt", "LINK.TXT");
  EXPECT_TRUE(dos_delete_file("LINK.TXT", PathOrigin::Program));  // the link goes, its target stays
  EXPECT_EQ(tree.read("target.txt"), "t");
}

}  // namespace
