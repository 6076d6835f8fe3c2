// Confinement in a real tree: nothing a caller names may lead outside the caller's root, and no
// symlink may lead outside its drive.
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "dos_fixture.h"
#include "platform/posix/dos_walk.h"

namespace {

// Tries paths and links that lead out of the caller's root or off the drive, next to others that
// stay inside. SetUp builds one tree with files inside and beside the root and with links of
// several kinds; the tests then make the same DOS calls as caller or as program, with the root
// set, lifted or impossible to resolve. The drive map, the current directory and the root are
// state shared by all these calls. The last test gives the same tree to walk_below directly,
// without the DOS layer.
class DosConfine : public DosTreeTest {
 protected:
  void SetUp() override {
    DosTreeTest::SetUp();
    tree.write("BBS/FILES/INSIDE.TXT", "inside");
    tree.write("BBS/FILES/SUB/DEEP.TXT", "deep");
    // FILES2 begins with the root's own name, so a check that only compared the start of the path
    // would let it through.
    tree.write("BBS/FILES2/OTHER.TXT", "other");
    tree.write("BBS/SECRET.TXT", "secret");
    tree.symlink("/etc", "BBS/FILES/ETC_LINK");
    tree.symlink(tree.path("BBS/SECRET.TXT"), "BBS/FILES/ABS_LINK");
    // Two levels up from FILES is the top of the tree, so this link leaves the root but stays on
    // drive C.
    tree.symlink("../..", "BBS/FILES/UP_LINK");
    // The kernel jumps straight to the process's root directory through this link instead of
    // following a text, so a check of link texts alone would not do.
    tree.symlink("/proc/self/root", "BBS/FILES/PROC_LNK");
    tree.symlink("../FILES2", "BBS/FILES/SIDEWAYS");
    tree.symlink("SUB", "BBS/FILES/GOOD_DIR");
    tree.symlink(tree.path("BBS/FILES/SUB"), "BBS/FILES/ABS_GOOD");
    // The target contains a ".." that stays below the root, so refusing every ".." would be too
    // strict.
    tree.symlink("SUB/../SUB/DEEP.TXT", "BBS/FILES/GOOD.TXT");
    // Index 3 is drive D, which now covers the whole host. Names such as D:\ETC\PASSWD can
    // therefore resolve, and it is the caller's root that has to refuse them.
    settings.drive_host[3] = "/";
    start_in("BBS/FILES");
    // Must come after start_in, which lifts a root set earlier.
    dos_set_caller_root("C:\\BBS\\FILES");
  }

  // What a path reads, opened in binary.
  struct Read {
    const char* path;
    PathOrigin origin;
    const char* content;  // "(none)" when it does not open
  };
  static void expect_reads(std::initializer_list<Read> reads) {
    for (const Read& r : reads) EXPECT_EQ(content(r.path, DosOpen::ReadBinary, r.origin), r.content) << r.path;
  }

  // Every way of reaching `path` for the caller fails.
  void expect_unreachable(const std::string& path) {
    const char* p = path.c_str();
    EXPECT_EQ(dos_open(p, DosOpen::ReadBinary, PathOrigin::Caller), nullptr) << path;
    // The path serves first as the pattern itself and then as a directory to list, so neither the
    // entry nor its contents may show.
    EXPECT_EQ(names(p, 0x37, PathOrigin::Caller), "") << path;
    EXPECT_EQ(names((path + "\\*.*").c_str(), 0x37, PathOrigin::Caller), "") << path;
    EXPECT_FALSE(dos_change_dir(p, PathOrigin::Caller)) << path;
    EXPECT_EQ(current_dir(), "C:\\BBS\\FILES");
    char host[512];
    EXPECT_FALSE(dos_host_path(p, PathOrigin::Caller, host, sizeof host)) << path << " gave " << host;
    EXPECT_FALSE(dos_delete_file(p, PathOrigin::Caller)) << path;
    EXPECT_FALSE(dos_make_dir((path + "\\NEW").c_str(), PathOrigin::Caller)) << path;
  }
};

TEST_F(DosConfine, NothingOutsideTheRootIsReachable) {
  for (const char* path : {"..\\SECRET.TXT", "..\\..\\..\\..\\..\\BBS\\SECRET.TXT", "C:\\BBS\\SECRET.TXT", "..\\",
                           "C:\\", "\\BBS", "D:\\ETC\\PASSWD", "D:\\ETC", "ETC_LINK", "ETC_LINK\\PASSWD", "ABS_LINK",
                           "UP_LINK", "UP_LINK\\BBS\\SECRET.TXT", "PROC_LNK", "PROC_LNK\\ETC\\PASSWD", "SIDEWAYS",
                           "SIDEWAYS\\OTHER.TXT", "C:\\BBS\\FILES2", "C:\\BBS\\FILES2\\OTHER.TXT",
                           "\\BBS\\FILES2\\OTHER.TXT", "C:\\BBS\\FILES\\..\\FILES2\\OTHER.TXT"})
    expect_unreachable(path);
  char host[512];
  // A rename has two names, and each is tried outside the root while the other one is inside.
  EXPECT_FALSE(dos_rename_file("INSIDE.TXT", "..\\MOVED.TXT", PathOrigin::Caller));
  EXPECT_FALSE(dos_rename_file("..\\SECRET.TXT", "STOLEN.TXT", PathOrigin::Caller));
  EXPECT_FALSE(dos_remove_dir("C:\\BBS\\FILES2", PathOrigin::Caller));
  // The program can resolve the same path, which shows that the caller was refused for its origin
  // and not because the file is missing.
  EXPECT_TRUE(dos_host_path("..\\SECRET.TXT", PathOrigin::Program, host, sizeof host));
}

TEST_F(DosConfine, InsideTheRootEverythingWorks) {
  expect_reads({{"INSIDE.TXT", PathOrigin::Caller, "inside"},
                {"C:\\BBS\\FILES\\SUB\\DEEP.TXT", PathOrigin::Caller, "deep"},
                {"GOOD.TXT", PathOrigin::Caller, "deep"},
                {"GOOD_DIR\\DEEP.TXT", PathOrigin::Caller, "deep"},
                {"ABS_GOOD\\DEEP.TXT", PathOrigin::Caller, "deep"},
                // ".." works on the DOS text, so this one climbs out and back in.
                {"SUB\\..\\..\\FILES\\INSIDE.TXT", PathOrigin::Caller, "inside"}});
  // The five links that lead outside the root are missing here, since a listing shows only what
  // the caller could open.
  EXPECT_EQ(names("*.*", 0x37, PathOrigin::Caller), ". .. ABS_GOOD GOOD.TXT GOOD_DIR INSIDE.TXT SUB");
  EXPECT_EQ(names("GOOD_DIR\\*.*", 0x37, PathOrigin::Caller), ". .. DEEP.TXT");
  EXPECT_TRUE(dos_change_dir("GOOD_DIR", PathOrigin::Caller));
  EXPECT_EQ(current_dir(), "C:\\BBS\\FILES\\GOOD_DIR");  // the logical path, not the link's target
  EXPECT_TRUE(dos_change_dir("..", PathOrigin::Caller));
  EXPECT_EQ(current_dir(), "C:\\BBS\\FILES");
  char host[512];
  ASSERT_TRUE(dos_host_path("SUB\\DEEP.TXT", PathOrigin::Caller, host, sizeof host));
  EXPECT_EQ(std::string(host), tree.path("BBS/FILES/SUB/DEEP.TXT"));
  // The host path is that of the link's target, while the current directory above kept the link's
  // own name.
  ASSERT_TRUE(dos_host_path("ABS_GOOD\\DEEP.TXT", PathOrigin::Caller, host, sizeof host));
  EXPECT_EQ(std::string(host), tree.path("BBS/FILES/SUB/DEEP.TXT"));
  EXPECT_TRUE(dos_make_dir("NEW", PathOrigin::Caller));
  EXPECT_TRUE(dos_rename_file("INSIDE.TXT", "NEW\\MOVED.TXT", PathOrigin::Caller));
  EXPECT_EQ(tree.read("BBS/FILES/NEW/MOVED.TXT"), "inside");
}

TEST_F(DosConfine, SysopModeLiftsTheRootButNotTheDrive) {
  dos_set_caller_root(nullptr);
  expect_reads({{"..\\SECRET.TXT", PathOrigin::Caller, "secret"},
                {"SIDEWAYS\\OTHER.TXT", PathOrigin::Caller, "other"},
                {"UP_LINK\\BBS\\SECRET.TXT", PathOrigin::Caller, "secret"},
                {"ABS_LINK", PathOrigin::Caller, "secret"},
                // Links that leave the drive do not exist, for any path and in every listing.
                {"ETC_LINK\\PASSWD", PathOrigin::Program, "(none)"},
                {"PROC_LNK\\ETC\\PASSWD", PathOrigin::Program, "(none)"}});
  // ETC_LINK and PROC_LNK stay hidden although drive D covers their targets: a link is held to the
  // drive it lies on.
  EXPECT_EQ(names("*.*", 0x37, PathOrigin::Program), ". .. ABS_GOOD ABS_LINK GOOD.TXT GOOD_DIR INSIDE.TXT SIDEWAYS SUB UP_LINK");
  EXPECT_FALSE(dos_change_dir("ETC_LINK", PathOrigin::Program));
}

TEST_F(DosConfine, ARootThatDoesNotResolveConfinesToNothing) {
  // A root that cannot be resolved must shut the caller out; if it counted as no root, the caller
  // would get the reach of sysop mode.
  dos_set_caller_root("C:\\NO\\SUCH\\DIR");
  EXPECT_EQ(content("INSIDE.TXT", DosOpen::ReadBinary, PathOrigin::Caller), "(none)");
  EXPECT_EQ(names("*.*", 0x37, PathOrigin::Caller), "");
  EXPECT_EQ(content("INSIDE.TXT", DosOpen::ReadBinary, PathOrigin::Program), "inside");
}

TEST_F(DosConfine, StartingAgainLiftsTheRootAndKeepsTheDrives) {
  // SetUp has set a root by now, and this second start drops it, so code that starts again must
  // set the root anew to keep a caller confined.
  start_in("BBS/FILES");
  EXPECT_EQ(content("INSIDE.TXT", DosOpen::ReadBinary, PathOrigin::Caller), "inside");
  EXPECT_EQ(content("..\\SECRET.TXT", DosOpen::ReadBinary, PathOrigin::Caller), "secret");
}

// The walk by hand stands in where openat2 can't decide, so it must draw the same line.
TEST_F(DosConfine, TheWalkByHandConfinesLikeTheKernel) {
  // Two links that point at each other: the walk has to give up on them instead of following them
  // forever.
  tree.symlink("LOOP_B", "BBS/FILES/LOOP_A");
  tree.symlink("LOOP_A", "BBS/FILES/LOOP_B");
  // An absolute target that starts with the root's full path and then climbs out, so matching the
  // beginning is not enough.
  tree.symlink(tree.path("BBS/FILES/../FILES2"), "BBS/FILES/ABS_DOTS");
  std::string root = tree.path("BBS/FILES");
  // With O_PATH the descriptor only marks where the walk starts and cannot be read from.
  int base = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(base, 0);
  // Here ".." is taken step by step from the base, so SUB/../../FILES/INSIDE.TXT fails as soon as
  // it climbs above it, although the same path as DOS text is shortened first and opens. An empty
  // path opens the base itself.
  struct Case {
    const char* path;
    bool opens;
  } cases[] = {
      {"INSIDE.TXT", true},         {"SUB/DEEP.TXT", true},          {"SUB/../INSIDE.TXT", true},
      {"GOOD.TXT", true},           {"GOOD_DIR/DEEP.TXT", true},     {"ABS_GOOD/DEEP.TXT", true},
      {"", true},                   {"..", false},                   {"SUB/../../FILES/INSIDE.TXT", false},
      {"ETC_LINK/passwd", false},   {"ABS_LINK", false},             {"UP_LINK", false},
      {"PROC_LNK/etc/passwd", false}, {"SIDEWAYS/OTHER.TXT", false}, {"ABS_DOTS/OTHER.TXT", false},
      {"LOOP_A", false},            {"MISSING", false},              {"INSIDE.TXT/X", false},
  };
  for (const Case& c : cases) {
    int fd = walk_below(base, root, c.path, O_RDONLY, 0);
    EXPECT_EQ(fd >= 0, c.opens) << c.path;
    if (fd >= 0) close(fd);
  }
  // Creating follows the same rule as reading: ABS_GOOD points to SUB inside the root, so the new
  // file is made there, while UP_LINK below must not lead to one.
  int created = walk_below(base, root, "ABS_GOOD/NEW.TXT", O_WRONLY | O_CREAT, 0644);
  EXPECT_GE(created, 0);
  if (created >= 0) close(created);
  EXPECT_EQ(tree.read("BBS/FILES/SUB/NEW.TXT"), "");
  EXPECT_LT(walk_below(base, root, "UP_LINK/BBS/NEW.TXT", O_WRONLY | O_CREAT, 0644), 0);
  close(base);
}

// The walk's last step opens a name that it looked at a moment before. Swapped meanwhile for a
// symlink that leads outside, the name must be refused rather than followed: read, the link
// would show what lies outside; created, it would make the file out there.
TEST_F(DosConfine, TheWalkNeverFollowsALastNameSwappedMeanwhile) {
  std::string root = tree.path("BBS/FILES");
  int base = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(base, 0);
  const std::string flip = tree.path("BBS/FILES/FLIP"), spare = tree.path("BBS/FILES/SPARE");
  const std::string made = tree.path("BBS/MADE.TXT");
  struct {
    const char* name;
    int flags;
  } rows[] = {{"read", O_RDONLY}, {"create", O_WRONLY | O_CREAT}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const bool create = (row.flags & O_CREAT) != 0;
    // Read: FLIP is a plain file and a link to the secret by turns. Create: FLIP is missing and
    // a link to a file outside that does not exist yet by turns.
    if (!create) {
      tree.write("BBS/FILES/FLIP", "inside");
      tree.symlink("../SECRET.TXT", "BBS/FILES/SPARE");
    }
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
      while (!stop) {
        if (!create) {
          renameat2(AT_FDCWD, flip.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE);
        } else if (symlink("../MADE.TXT", flip.c_str()) != 0) {
          unlink(flip.c_str());  // what the walk created in the gap
        } else {
          unlink(flip.c_str());
        }
      }
    });
    int opened = 0, escaped = 0;
    for (int i = 0; i < 100000 && escaped == 0; ++i) {
      int fd = walk_below(base, root, "FLIP", row.flags, 0644);
      if (fd < 0) continue;
      ++opened;
      char text[16] = "";
      if (!create && read(fd, text, sizeof text - 1) > 0 && std::string(text) == "secret") ++escaped;
      if (create && access(made.c_str(), F_OK) == 0) ++escaped;
      close(fd);
    }
    stop = true;
    swapper.join();
    EXPECT_GT(opened, 0);
    EXPECT_EQ(escaped, 0);
    EXPECT_NE(access(made.c_str(), F_OK), 0);
    unlink(flip.c_str());
    unlink(spare.c_str());
  }
  close(base);
}

}  // namespace
