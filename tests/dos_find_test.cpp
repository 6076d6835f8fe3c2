// Find-first/find-next over real temporary trees: masks, order, short names, dates.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dos_fixture.h"

namespace {

class DosFind : public DosTreeTest {};

constexpr uid_t nobody = 65534;

// A POSIX access ACL as the kernel stores it: owner, one named user, owning group, mask, others.
std::vector<uint8_t> access_acl(uint16_t owner, uint16_t user, uint16_t group, uint16_t mask, uint16_t other) {
  std::vector<uint8_t> acl = {2, 0, 0, 0};
  auto entry = [&](uint16_t tag, uint16_t perm, uint32_t id) {
    for (unsigned shift : {0u, 8u}) acl.push_back(static_cast<uint8_t>(tag >> shift));
    for (unsigned shift : {0u, 8u}) acl.push_back(static_cast<uint8_t>(perm >> shift));
    for (unsigned shift : {0u, 8u, 16u, 24u}) acl.push_back(static_cast<uint8_t>(id >> shift));
  };
  entry(0x01, owner, UINT32_MAX);
  entry(0x02, user, nobody);
  entry(0x04, group, UINT32_MAX);
  entry(0x10, mask, UINT32_MAX);
  entry(0x20, other, UINT32_MAX);
  return acl;
}

// The attributes a search gives each name, found by a process with the effective user (and group)
// `as`.
std::vector<int> attributes_seen(const std::vector<const char*>& names, uid_t as) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    if (as != geteuid() && (setegid(as) != 0 || seteuid(as) != 0)) _exit(1);
    FindRecord record{};
    for (const char* name : names) {
      uint8_t attribute = dos_find_first(name, 0x37, &record, PathOrigin::Program) ? record.attribute : 0xFF;
      if (write(pipe_fds[1], &attribute, 1) != 1) _exit(1);
    }
    _exit(0);
  }
  close(pipe_fds[1]);
  std::vector<int> seen;
  for (uint8_t attribute; read(pipe_fds[0], &attribute, 1) == 1;) seen.push_back(attribute);
  close(pipe_fds[0]);
  waitpid(pid, nullptr, 0);
  return seen;
}

TEST_F(DosFind, WildcardsOnRealEntries) {
  for (const char* name : {"readme.txt", "README", "a.b", "abc.txt", "axc.t", "ac.txt", "sub"}) tree.write(name, "x");
  struct Case {
    const char* pattern;
    const char* found;
  } cases[] = {
      {"*.*", "A.B ABC.TXT AC.TXT AXC.T README README.TXT SUB"},
      {"*", "README SUB"},
      {"*.", "README SUB"},
      {"README", "README"},
      {"A?C.T*", "ABC.TXT AXC.T"},
      {"C:\\*.TXT", "ABC.TXT AC.TXT README.TXT"},
      {"\\NONE.*", ""},
      {"NODIR\\*.*", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(names(c.pattern), c.found) << c.pattern;
}

TEST_F(DosFind, AttributeMaskAdmitsSpecialEntriesOnlyWithTheirBits) {
  tree.write("plain.txt", "x");
  tree.write(".hidden", "x");
  tree.make_dir("dir");
  tree.make_dir(".hdir");
  tree.write("ro.txt", "x");
  chmod(tree.path("ro.txt").c_str(), 0444);
  std::string sock = tree.path("sock");
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, sock.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(mkfifo(tree.path("fifo").c_str(), 0644), 0);

  struct Case {
    uint8_t mask;
    const char* found;
  } cases[] = {
      {0x00, "PLAIN.TXT RO.TXT"},
      {0x01, "PLAIN.TXT RO.TXT"},
      {0x21, "PLAIN.TXT RO.TXT"},
      {0x10, "DIR PLAIN.TXT RO.TXT"},
      {0x02, "HIDDEN~1 PLAIN.TXT RO.TXT"},
      {0x04, "FIFO PLAIN.TXT RO.TXT SOCK"},
      {0x12, "DIR HDIR~1 HIDDEN~1 PLAIN.TXT RO.TXT"},
      {0x37, "DIR FIFO HDIR~1 HIDDEN~1 PLAIN.TXT RO.TXT SOCK"},
  };
  for (const Case& c : cases) EXPECT_EQ(names("*.*", c.mask), c.found) << int(c.mask);

  struct Attr {
    const char* name;
    uint8_t attribute;
  } attrs[] = {{"PLAIN.TXT", 0x20}, {"RO.TXT", 0x21}, {"DIR", 0x10}, {"HIDDEN~1", 0x22},
               {"HDIR~1", 0x12},    {"FIFO", 0x04},   {"SOCK", 0x04}};
  for (const Attr& a : attrs) {
    FindRecord record{};
    ASSERT_TRUE(dos_find_first(a.name, 0x37, &record, PathOrigin::Program)) << a.name;
    EXPECT_EQ(record.attribute, a.attribute) << a.name;
  }
  close(s);
}

// Read-only is what the searching process may not write: its rights as owner, as another user and
// as root, and those that an ACL gives or takes beyond what the mode bits seem to say.
TEST_F(DosFind, ReadOnlyFollowsTheRightsOfTheSearcher) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to search as root and as another user";
  ASSERT_EQ(chmod(tree.root().c_str(), 0755), 0);
  struct Case {
    const char* name;
    mode_t mode;
    std::vector<uint8_t> acl;  // none when empty
    uid_t owner;
    uint8_t as_root, as_nobody;
  } cases[] = {
      {"plain.txt", 0644, {}, 0, 0x20, 0x21},
      {"bare.txt", 0444, {}, 0, 0x21, 0x21},
      {"theirs.txt", 0644, {}, nobody, 0x20, 0x20},
      {"nowrite.txt", 0444, {}, nobody, 0x21, 0x21},
      {"wonly.txt", 0200, {}, 0, 0x20, 0x21},
      {"granted.txt", 0640, access_acl(6, 6, 4, 6, 0), 0, 0x20, 0x20},
      {"withheld.txt", 0646, access_acl(6, 4, 4, 4, 6), 0, 0x20, 0x21},
  };
  std::vector<const char*> names;
  for (const Case& c : cases) {
    tree.write(c.name, "x");
    std::string path = tree.path(c.name);
    ASSERT_EQ(chown(path.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    if (!c.acl.empty() && setxattr(path.c_str(), "system.posix_acl_access", c.acl.data(), c.acl.size(), 0) != 0) {
      ASSERT_EQ(errno, EOPNOTSUPP) << c.name;
      GTEST_SKIP() << "no ACLs on this file system";
    }
    names.push_back(c.name);
  }
  std::vector<int> root = attributes_seen(names, 0), other = attributes_seen(names, nobody);
  ASSERT_EQ(root.size(), names.size());
  ASSERT_EQ(other.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(root[i], cases[i].as_root) << names[i] << " as root";
    EXPECT_EQ(other[i], cases[i].as_nobody) << names[i] << " as another user";
  }
}

TEST_F(DosFind, DotEntriesFirstButNeverAtADriveRoot) {
  tree.write("sub/zeta", "x");
  tree.write("sub/Alpha", "x");
  tree.make_dir("sub/mid");
  tree.write("top", "x");
  EXPECT_EQ(names("*.*"), "SUB TOP");
  EXPECT_EQ(names("SUB\\*.*"), ". .. ALPHA MID ZETA");
  EXPECT_EQ(names("SUB\\*.*", 0x21), "ALPHA ZETA");
  EXPECT_EQ(names("SUB\\..\\SUB\\.\\*"), ". .. ALPHA MID ZETA");
}

TEST_F(DosFind, ShortNamesStayAndOpenTheirFiles) {
  tree.write("a long name.txt", "long");
  tree.write("report.2024.txt", "dots");
  tree.write("averyverylongname", "bare");
  EXPECT_EQ(names("*.*"), "ALONGN~1.TXT AVERYV~1 REPORT~1.TXT");
  tree.write("a long number.txt", "other");
  tree.write("aaa.txt", "x");
  EXPECT_EQ(names("*.*"), "AAA.TXT ALONGN~1.TXT ALONGN~2.TXT AVERYV~1 REPORT~1.TXT");
  EXPECT_EQ(names("*.*"), "AAA.TXT ALONGN~1.TXT ALONGN~2.TXT AVERYV~1 REPORT~1.TXT");
  EXPECT_EQ(content("ALONGN~1.TXT"), "long");
  EXPECT_EQ(content("alongn~2.txt"), "other");
  EXPECT_EQ(content("REPORT~1.TXT"), "dots");
  EXPECT_EQ(content("C:\\AVERYV~1"), "bare");
  EXPECT_EQ(content("a long name.txt"), "long");  // the host name itself opens it too
}

TEST_F(DosFind, CaseTwinsAreBothListedAndOpenTheirOwnFiles) {
  tree.write("README.TXT", "upper");
  tree.write("readme.txt", "lower");
  tree.write("Notes.txt", "first");
  tree.write("notes.txt", "second");
  EXPECT_EQ(names("*.*"), "NOTES.TXT NOTES~1.TXT README.TXT README~1.TXT");
  EXPECT_EQ(content("README.TXT"), "upper");
  EXPECT_EQ(content("README~1.TXT"), "lower");
  EXPECT_EQ(content("readme.txt"), "lower");
  EXPECT_EQ(content("NOTES.TXT"), "first");
  EXPECT_EQ(content("NOTES~1.TXT"), "second");
}

TEST_F(DosFind, DatesAreClampedToWhatTheWordsHold) {
  struct Case {
    int year, month, day, hour, minute;
    unsigned date, time;
  } cases[] = {
      {1979, 6, 1, 12, 0, 0 << 9 | 1 << 5 | 1, 0},
      {1989, 3, 4, 5, 6, 9 << 9 | 3 << 5 | 4, 5 << 11 | 6 << 5},
      {2024, 12, 31, 23, 59, 44 << 9 | 12 << 5 | 31, 23 << 11 | 59 << 5},
      {2200, 1, 1, 0, 0, 127 << 9 | 12 << 5 | 31, 23 << 11 | 59 << 5 | 29},
  };
  for (const Case& c : cases) {
    tree.write("dated", "x");
    tree.set_mtime("dated", c.year, c.month, c.day, c.hour, c.minute);
    FindRecord record{};
    ASSERT_TRUE(dos_find_first("DATED", 0, &record, PathOrigin::Program));
    EXPECT_EQ(record.date, c.date) << c.year;
    EXPECT_EQ(record.time, c.time) << c.year;
    EXPECT_EQ(record.size, 1u);
  }
}

TEST_F(DosFind, ANewSearchEndsTheOldOne) {
  tree.write("one", "x");
  tree.write("two", "x");
  FindRecord first{}, second{};
  ASSERT_TRUE(dos_find_first("*", 0, &first, PathOrigin::Program));
  ASSERT_TRUE(dos_find_first("TWO", 0, &second, PathOrigin::Program));
  EXPECT_FALSE(dos_find_next(&first));
  EXPECT_FALSE(dos_find_next(&second));
}

}  // namespace

namespace {

// A directory left alone for a while is not read again for every lookup; any change to it must
// still be seen at once.
TEST_F(DosFind, ASettledDirectoryStillShowsEveryChange) {
  tree.write("area/old.txt", "old");
  tree.write("area/gone.txt", "gone");
  sleep(2);
  EXPECT_EQ(content("AREA\\OLD.TXT"), "old");
  EXPECT_EQ(names("AREA\\*.TXT"), "GONE.TXT OLD.TXT");
  tree.write("area/new.txt", "new");
  EXPECT_EQ(content("AREA\\NEW.TXT"), "new");
  ASSERT_EQ(unlink(tree.path("area/gone.txt").c_str()), 0);
  EXPECT_EQ(content("AREA\\GONE.TXT"), "(none)");
  ASSERT_EQ(rename(tree.path("area/old.txt").c_str(), tree.path("area/older.txt").c_str()), 0);
  EXPECT_EQ(names("AREA\\*.TXT"), "NEW.TXT OLDER.TXT");
}

// The short name a host name is shown by, as the listing of its directory shows it.
std::string shown_in_listing(const char* pattern, const std::string& host) {
  FindRecord record{};
  for (bool more = dos_find_first(pattern, 0x37, &record, PathOrigin::Program); more; more = dos_find_next(&record)) {
    char name[256];
    if (dos_found_long_name(&record, name, sizeof name) && host == name) return record.name;
  }
  return "(none)";
}

// A walk gives a long name on its way the short name that its directory's listing gives it,
// without naming the rest of the directory; a listing afterwards gives every name what it
// gives in a directory never walked through: two directories alike, one walked first.
TEST_F(DosFind, AWalkNamesALongNameAsTheListingDoes) {
  for (const char* dir : {"one", "two"}) {
    std::string d = dir;
    for (int i = 1; i <= 12; ++i) tree.make_dir(d + "/Long Name " + std::to_string(i));
    tree.make_dir(d + "/LONGNA~3");
    tree.write(d + "/longn~11", "");
    tree.write(d + "/Longer name.txt", "");
    tree.write(d + "/zebra crossing", "");
    tree.write(d + "/zz.txt", "");
  }
  tree.write("one/Long Name 11/notes.txt", "x");
  char dos_path[128];
  ASSERT_TRUE(dos_path_from_host(tree.path("one/Long Name 11").c_str(), dos_path, sizeof dos_path));
  std::string expected = shown_in_listing("TWO\\*.*", "Long Name 11");
  EXPECT_EQ(std::string(dos_path), "C:\\ONE\\" + expected);
  EXPECT_EQ(content((std::string(dos_path) + "\\NOTES.TXT").c_str()), "x");
  EXPECT_EQ(names("ONE\\*.*"), names("TWO\\*.*"));
}

// A walk through directories that stay as they were does not read them again, and still
// follows at once a directory moved away, or another that now comes first for the name typed.
TEST_F(DosFind, ASettledWalkStillFollowsEveryChangeOnTheWay) {
  tree.write("Area/Long Name Dir/notes.txt", "one");
  sleep(2);
  EXPECT_EQ(content("AREA\\LONG NAME DIR\\NOTES.TXT"), "one");
  EXPECT_EQ(content("AREA\\LONG NAME DIR\\NOTES.TXT"), "one");
  // Of the host names that fold to the name typed, the first in byte order is taken.
  tree.write("Area/LONG NAME dir/notes.txt", "two");
  EXPECT_EQ(content("AREA\\LONG NAME DIR\\NOTES.TXT"), "two");
  ASSERT_EQ(rename(tree.path("Area").c_str(), tree.path("Old").c_str()), 0);
  EXPECT_EQ(content("AREA\\LONG NAME DIR\\NOTES.TXT"), "(none)");
  EXPECT_EQ(content("OLD\\LONG NAME DIR\\NOTES.TXT"), "two");
}

}  // namespace

namespace {

std::string own_names(const char* pattern) {
  FindRecord record{};
  std::string out;
  for (bool more = dos_find_own_first(pattern, 0x37, &record, PathOrigin::Program); more; more = dos_find_next(&record))
    out += (out.empty() ? "" : " ") + std::string(record.name);
  return out;
}

// The search of own names is the search without its generated names, whichever comes first and
// whatever the names kept from before say: twins, a name that went away, a long name.
TEST_F(DosFind, OwnNameSearchIsTheSearchWithoutGeneratedNames) {
  for (bool own_first : {true, false}) {
    std::string dir = own_first ? "own" : "full";
    for (const char* name : {"node3.7", "NODE4.7", "node.long.name.7", "Node5.7", "NODE5.7", "nodelist.txt"})
      tree.write(dir + "/" + name, name);
    std::string pattern = (own_first ? "OWN" : "FULL") + std::string("\\NODE*.*");
    if (own_first) {
      EXPECT_EQ(own_names(pattern.c_str()), "NODE3.7 NODE4.7 NODE5.7 NODELIST.TXT");
    }
    EXPECT_EQ(names(pattern.c_str()), "NODE3.7 NODE4.7 NODE5.7 NODE5~1.7 NODELIST.TXT NODELO~1.7") << dir;
    EXPECT_EQ(own_names(pattern.c_str()), "NODE3.7 NODE4.7 NODE5.7 NODELIST.TXT") << dir;
    // NODE3.7 stays node3.7's: a twin that comes later gets a generated name.
    tree.write(dir + "/Node3.7", "twin");
    EXPECT_EQ(own_names(pattern.c_str()), "NODE3.7 NODE4.7 NODE5.7 NODELIST.TXT") << dir;
    EXPECT_EQ(content((dir + "\\NODE3.7").c_str()), "node3.7") << dir;
  }
  // A name kept for one that went away is not another's own.
  tree.write("gone/README.TXT", "old");
  EXPECT_EQ(names("GONE\\*.*"), ". .. README.TXT");
  ASSERT_EQ(unlink(tree.path("gone/README.TXT").c_str()), 0);
  tree.write("gone/readme.txt", "new");
  EXPECT_EQ(own_names("GONE\\*.*"), ". ..");
  EXPECT_EQ(names("GONE\\*.*"), ". .. README~1.TXT");
}

// Reads made together share one reading of the directory named, whatever their patterns, and
// only while the sharing lasts: a file that arrives meanwhile is seen once it ends. Another
// directory is read as always, and lookups share only when asked to.
TEST_F(DosFind, SharedReadsReadTheDirectoryOnce) {
  for (const char* name : {"zta00010.003", "node1.3", "batch.bbs"})
    tree.write(std::string("home/") + name, name);
  tree.write("other/node9.3", "other");
  dos_share_reads_of("HOME", true);
  EXPECT_EQ(content("HOME\\AUTOEXEC.003"), "(none)");
  tree.write("home/AutoExec.003", "script");
  tree.write("home/node4.3", "late");
  EXPECT_EQ(content("HOME\\AUTOEXEC.003"), "(none)");
  dos_share_reads_with_searches_only();
  EXPECT_EQ(content("HOME\\AUTOEXEC.003"), "script");
  EXPECT_EQ(own_names("HOME\\ZT*.003"), "ZTA00010.003");
  EXPECT_EQ(own_names("HOME\\NODE*.*"), "NODE1.3");
  EXPECT_EQ(own_names("OTHER\\NODE*.*"), "NODE9.3");
  EXPECT_EQ(own_names("HOME\\NODE*.*"), "NODE1.3");
  dos_end_shared_reads();
  EXPECT_EQ(own_names("HOME\\NODE*.*"), "NODE1.3 NODE4.3");
  // Sharing again starts from the directory as it is, not from the reading kept before.
  tree.write("home/node5.3", "later");
  dos_share_reads_of("HOME", false);
  EXPECT_EQ(own_names("HOME\\NODE*.*"), "NODE1.3 NODE4.3 NODE5.3");
  dos_end_shared_reads();
}

// Hosts write DORINFO1.DEF where the program asks for dorinfo1.def; a name found without a
// listing keeps the name it was found under when twins come later.
TEST_F(DosFind, NamesInAnyCaseOpenWithoutAListing) {
  tree.write("home/DORINFO1.DEF", "upper");
  tree.write("home/Door32.sys", "mixed");
  EXPECT_EQ(content("HOME\\dorinfo1.def"), "upper");
  EXPECT_EQ(content("HOME\\door32.sys"), "mixed");
  EXPECT_EQ(content("HOME\\door.sys"), "(none)");
  tree.write("home/Dorinfo1.def", "twin");
  EXPECT_EQ(content("HOME\\dorinfo1.def"), "upper");
  tree.write("home/DOOR32.sys", "later twin");
  EXPECT_EQ(content("HOME\\DOOR32.SYS"), "mixed");
  EXPECT_EQ(names("HOME\\*.*"), ". .. DOOR32.SYS DOOR32~1.SYS DORINFO1.DEF DORINF~1.DEF");
  EXPECT_EQ(content("HOME\\DOOR32~1.SYS"), "later twin");
}

}  // namespace
