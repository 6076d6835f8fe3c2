// DIR and LS through the real binary over a socket pair, against a real temporary tree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "bbs.h"
#include "listing_lines.h"

namespace {

const std::string totals_zero = "\r\n---\r\n Found Totals       0 bytes and 0 files\r\n";

std::string header(const std::string& path) { return "\r\n Directory of C:" + path + " yields:\r\n"; }

const std::string long_description = "A game with a very long description that goes on well past forty-six characters";

// The start directory FILES with described and undescribed files, a FIFO (a system entry), and
// subdirectories with and without description files of their own.
struct ListingBbs : Bbs {
  ListingBbs()
      : Bbs({.dirs = {"files/ARCHIVES.OLD", "files/EMPTY"},
             .files = {{"home/autoexec.000", "PROMPT [$p]\r\n"},
                       {"files/files.bbs",
                        "README.TXTX Names are compared whole\r\n"
                        "GAME Not a prefix of GAME.ZIP either\r\n"
                        "README.TXT Read me first\r\n"
                        "game.zip   " + long_description + "\r\n"
                        "readme.txt Only the first matching line counts\r\n"
                        "NOBLANK.TXT\r\n"
                        "EATEN.TXT taken along by the line above\r\n"
                        "LONGNAME.TXT twelve\r\n"
                        "FIFO A named pipe\r\n"
                        "TAB.TXT\tTabs do not separate\r\n"},
                       {"files/dirs.bbs", "SUB The sub directory\r\nARCHIVES.OLD Old stuff\r\n"},
                       {"files/README.TXT", std::string(10, 'r')},
                       {"files/GAME.ZIP", std::string(1234, 'g')},
                       {"files/LONGNAME.TXT", std::string(12, 'l')},
                       {"files/NOBLANK.TXT", "nb\n"},
                       {"files/EATEN.TXT", "eaten"},
                       {"files/TAB.TXT", "tab\n"},
                       {"files/UNDESC.DAT", "undesc!"},
                       {"files/SUB/A.TXT", "aaaaaa"},
                       {"files/SUB/descript.ion", "A.TXT From descript.ion\r\n.. The parent\r\n"}}}) {
    setenv("TZ", "UTC", 1);
    tzset();
    mkfifo(tree.path("files/FIFO").c_str(), 0644);
    for (const char* path : {"", "home", "files", "files/files.bbs", "files/dirs.bbs", "files/NOBLANK.TXT",
                             "files/EATEN.TXT", "files/TAB.TXT", "files/UNDESC.DAT", "files/FIFO",
                             "files/ARCHIVES.OLD", "files/EMPTY", "files/SUB", "files/SUB/A.TXT",
                             "files/SUB/descript.ion"})
      tree.set_mtime(path, 1994, 4, 12);
    tree.set_mtime("files/GAME.ZIP", 1989, 3, 15);     // 9 years after 1980
    tree.set_mtime("files/README.TXT", 2000, 1, 1);    // 20 years after
    tree.set_mtime("files/LONGNAME.TXT", 2024, 7, 4);  // 44 years after
  }
};

// One caller session: each command is typed once its prompt is there, so that the listing's
// key polling never eats the next command.
struct Session {
  ZoltProcess zolt;
  explicit Session(const ListingBbs& bbs) : zolt(bbs.call()) { zolt.read_until("]"); }
  void command(const std::string& line) {
    zolt.send(line + "\r");
    zolt.read_until("]");
  }
  // What the command sent after its own echo and the line break, up to the end of the totals line.
  std::string listing(const std::string& line, const std::string& extra_keys = "") {
    zolt.send(line + "\r" + extra_keys);
    std::string got = zolt.read_until(" files\r\n", 20000);
    size_t end = got.find(" files\r\n");
    if (end == std::string::npos) return got;
    end += 8;
    if (got.find(']', end) == std::string::npos) zolt.read_until("]");
    got.resize(end);
    std::string echo = line + "\r\n";
    return got.compare(0, echo.size(), echo) == 0 ? got.substr(echo.size()) : got;
  }
};

const std::string root_subdirectories = dir_line(".", "04-12-94") + dir_line("..", "04-12-94") +
                                        dir_line("ARCHIVES.OLD", "04-12-94", "Old stuff") +
                                        dir_line("EMPTY", "04-12-94") +
                                        dir_line("SUB", "04-12-94", "The sub directory");

const std::string root_for_caller = header("\\*.*") + root_subdirectories +
                                    file_line("GAME.ZIP", 1234, "03-15-89", long_description.substr(0, 46)) +
                                    file_line("LONGNAME.TXT", 12, "07-04-24", "twelve") +
                                    file_line("README.TXT", 10, "01-01-00", "Read me first") + totals(1256, 3);

TEST(ListingTranscript, CallerSeesOnlyDescribedFiles) {
  ListingBbs bbs;
  Session s(bbs);
  EXPECT_EQ(s.listing("DIR"), root_for_caller);
  EXPECT_EQ(s.listing("ls"), root_for_caller);
  EXPECT_EQ(s.listing("DIR /H"), root_for_caller) << "show_hidden is a sysop switch";
  EXPECT_EQ(s.listing("DIR C:"), root_for_caller);
  EXPECT_EQ(s.listing("DIR \\"), root_for_caller);
}

TEST(ListingTranscript, PatternsAndDirectories) {
  ListingBbs bbs;
  Session s(bbs);
  EXPECT_EQ(s.listing("DIR *.TXT"), header("\\*.TXT") + file_line("LONGNAME.TXT", 12, "07-04-24", "twelve") +
                                        file_line("README.TXT", 10, "01-01-00", "Read me first") + totals(22, 2));
  // SUB has no files.bbs: its subdirectories are still listed (described from descript.ion),
  // but a caller gets no files, even though descript.ion describes one.
  const std::string sub = header("\\SUB\\*.*") + dir_line(".", "04-12-94") +
                          dir_line("..", "04-12-94", "The parent") + totals_zero;
  EXPECT_EQ(s.listing("DIR SUB"), sub);
  EXPECT_EQ(s.listing("DIR EMPTY"),
            header("\\EMPTY\\*.*") + dir_line(".", "04-12-94") + dir_line("..", "04-12-94") + totals_zero);
  EXPECT_EQ(s.listing("DIR NOTHERE.*"), header("\\NOTHERE.*") + totals_zero);
  s.command("CD SUB");
  EXPECT_EQ(s.listing("DIR"), sub);
  EXPECT_EQ(s.listing("DIR \\"), root_for_caller);
  EXPECT_EQ(s.listing("DIR ..\\..\\*.*"), root_for_caller);
}

TEST(ListingTranscript, CallerStaysInsideStartDirectory) {
  ListingBbs bbs;
  bbs.tree.write("FILES2/files.bbs", "SECRET.TXT beside the start directory\r\n");
  bbs.tree.write("FILES2/SECRET.TXT", "secret");
  Session s(bbs);
  EXPECT_EQ(s.listing("DIR ..\\HOME"), header("\\HOME") + totals_zero);
  EXPECT_EQ(s.listing("DIR \\..\\FILES2"), header("\\FILES2") + totals_zero);
  // A name that merely begins with the start directory's name is not inside it.
  EXPECT_EQ(s.listing("DIR \\FILES2\\*.*"), header("\\FILES2\\*.*") + totals_zero);
  EXPECT_EQ(s.listing("DIR D:\\"), root_for_caller);
  // A description file that leads out of the tree is as good as missing.
  bbs.tree.write("files/LINKED/SECRET.TXT", "secret");
  bbs.tree.symlink("../../FILES2/files.bbs", "files/LINKED/files.bbs");
  for (const char* path : {"files", "files/LINKED", "files/LINKED/SECRET.TXT", "FILES2/files.bbs"})
    bbs.tree.set_mtime(path, 1994, 4, 12);
  const std::string linked = dir_line(".", "04-12-94") + dir_line("..", "04-12-94");
  EXPECT_EQ(s.listing("DIR LINKED"), header("\\LINKED\\*.*") + linked + totals_zero);
  s.command("SYSOP secret");
  EXPECT_EQ(s.listing("DIR LINKED"), header("\\FILES\\LINKED\\*.*") + linked +
                                         file_line("FILES.BBS", 39, "04-12-94") +
                                         file_line("SECRET.TXT", 6, "04-12-94", "beside the start directory") +
                                         totals(45, 2));
}

TEST(ListingTranscript, OverlongSearchPathListsNothing) {
  ListingBbs bbs;
  Session s(bbs);
  EXPECT_EQ(s.listing("DIR " + std::string(122, 'A')), totals_zero);
  EXPECT_EQ(s.listing("DIR " + std::string(115, 'A')), header("\\" + std::string(115, 'A')) + totals_zero);
}

TEST(ListingTranscript, WideForm) {
  ListingBbs bbs;
  bbs.tree.write("files/SUB/files.bbs", "A.TXT described, but wide shows no descriptions\r\n");
  Session s(bbs);
  const std::string wide = header("\\*.*") + "\r\n" + "[.]" + std::string(17, ' ') + "[..]" + std::string(16, ' ') +
                           "[ARCHIVES.OLD]" + std::string(6, ' ') + "[EMPTY]" + std::string(13, ' ') + "[SUB]" +
                           std::string(15, ' ') + "GAME.ZIP" + std::string(12, ' ') + "LONGNAME.TXT" +
                           std::string(8, ' ') + "README.TXT" + std::string(10, ' ') + totals(1256, 3);
  EXPECT_EQ(s.listing("DIR /W"), wide);
  // A switch drops what comes before it, the pattern included.
  EXPECT_EQ(s.listing("DIR *.TXT /W"), wide);
  EXPECT_EQ(s.listing("DIR /W SUB"), header("\\SUB\\*.*") + "\r\n" + "[.]" + std::string(17, ' ') + "[..]" +
                                         std::string(16, ' ') + "A.TXT" + std::string(15, ' ') + totals(6, 1));
}

TEST(ListingTranscript, SysopSeesEverythingWithRealPaths) {
  ListingBbs bbs;
  Session s(bbs);
  s.command("SYSOP secret");
  const unsigned long dirs_bbs = bbs.tree.read("files/dirs.bbs").size();
  const std::string files_before_fifo = file_line("DIRS.BBS", dirs_bbs, "04-12-94") + file_line("EATEN.TXT", 5, "04-12-94");
  const std::string files_after_fifo =
      file_line("FILES.BBS", bbs.tree.read("files/files.bbs").size(), "04-12-94") +
      file_line("GAME.ZIP", 1234, "03-15-89", long_description.substr(0, 46)) +
      file_line("LONGNAME.TXT", 12, "07-04-24", "twelve") + file_line("NOBLANK.TXT", 3, "04-12-94") +
      file_line("README.TXT", 10, "01-01-00", "Read me first") + file_line("TAB.TXT", 4, "04-12-94") +
      file_line("UNDESC.DAT", 7, "04-12-94");
  unsigned long bytes = dirs_bbs + 5 + bbs.tree.read("files/files.bbs").size() + 1234 + 12 + 3 + 10 + 4 + 7;
  EXPECT_EQ(s.listing("DIR"),
            header("\\FILES\\*.*") + root_subdirectories + files_before_fifo + files_after_fifo + totals(bytes, 9));
  EXPECT_EQ(s.listing("DIR /H"), header("\\FILES\\*.*") + root_subdirectories + files_before_fifo +
                                     file_line("FIFO", 0, "04-12-94", "A named pipe") + files_after_fifo +
                                     totals(bytes, 10));
  // Without files.bbs the sysop's descriptions come from descript.ion.
  EXPECT_EQ(s.listing("DIR SUB"), header("\\FILES\\SUB\\*.*") + dir_line(".", "04-12-94") +
                                      dir_line("..", "04-12-94", "The parent") +
                                      file_line("A.TXT", 6, "04-12-94", "From descript.ion") +
                                      file_line("DESCRIPT.ION", 40, "04-12-94") + totals(46, 2));
  // The backslash is the drive's root now, which has no "." or "..".
  // (HOME's date is today's: the program's log in it has just been written.)
  std::string drive_root = s.listing("DIR \\");
  const std::string before_home_date = header("\\*.*") + dir_line("FILES", "04-12-94") + "\r\nHOME         <DIR>     ";
  ASSERT_EQ(drive_root.size(), before_home_date.size() + 8 + totals_zero.size()) << drive_root;
  EXPECT_EQ(drive_root.substr(0, before_home_date.size()), before_home_date);
  EXPECT_EQ(drive_root.substr(before_home_date.size() + 8), totals_zero);
}

TEST(ListingTranscript, TotalsDoNotWrapAtFourGigabytes) {
  ListingBbs bbs;
  const off_t three_gib = 3LL << 30;
  bbs.tree.write("files/ISO/files.bbs", "ONE.ISO first\r\nTWO.ISO second\r\n");
  for (const char* name : {"files/ISO/ONE.ISO", "files/ISO/TWO.ISO"}) {
    bbs.tree.write(name, "");
    ASSERT_EQ(truncate(bbs.tree.path(name).c_str(), three_gib), 0);  // sparse: no disk used
  }
  Session s(bbs);
  std::string got = s.listing("DIR ISO\\*.ISO");
  EXPECT_NE(got.find(file_line("ONE.ISO", 3221225472UL, "")), std::string::npos) << got;
  EXPECT_EQ(got.substr(got.size() - totals(6442450944UL, 2).size()), totals(6442450944UL, 2));
}

// A directory big enough that a key typed with the command arrives while it is being listed.
void add_many(const ListingBbs& bbs, const std::string& dir, int subdirectories, int files) {
  std::string described;
  for (int i = files - 1; i >= 0; --i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.DAT", i);
    bbs.tree.write(dir + "/" + name, "x");
    described += std::string(name) + " file number " + std::to_string(i) + "\r\n";
  }
  bbs.tree.write(dir + "/files.bbs", described);
  for (int i = 0; i < subdirectories; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "D%04d", i);
    bbs.tree.make_dir(dir + "/" + name);
  }
}

size_t count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(ListingTranscript, CtrlCInSubdirectoryPhaseStillSendsTotals) {
  ListingBbs bbs;
  add_many(bbs, "files/BIG", 300, 5);
  Session s(bbs);
  std::string got = s.listing("DIR BIG", "\x03");
  EXPECT_EQ(got.substr(0, header("\\BIG\\*.*").size()), header("\\BIG\\*.*"));
  EXPECT_LT(count(got, "<DIR>"), 302u);
  EXPECT_EQ(count(got, ".DAT"), 0u);
  EXPECT_EQ(got.substr(got.size() - totals_zero.size()), totals_zero);
}

TEST(ListingTranscript, CtrlSInSubdirectoryPhaseIsSwallowed) {
  ListingBbs bbs;
  add_many(bbs, "files/BIG", 300, 5);
  Session s(bbs);
  std::string whole = s.listing("DIR BIG");
  EXPECT_EQ(count(whole, "<DIR>"), 302u);
  EXPECT_EQ(s.listing("DIR BIG", "\x13"), whole);
}

// Enough files that their listing overfills the socket, so that the node is still listing when
// a key typed after the first line arrives, however fast it lists.
constexpr int many_files = 20000;

// Starts DIR of MANY; what arrived up to the first file's line.
std::string dir_many_under_way(Session& s) {
  s.zolt.send("DIR MANY\r");
  return s.zolt.read_until(".DAT ", 20000);
}

TEST(ListingTranscript, CtrlCInFilePhaseTotalsWhatWasShown) {
  ListingBbs bbs;
  add_many(bbs, "files/MANY", 0, many_files);
  Session s(bbs);
  std::string got = dir_many_under_way(s);
  s.zolt.send("\x03");
  got += s.zolt.read_until(" files\r\n", 20000);
  size_t shown = count(got, ".DAT ");
  EXPECT_GE(shown, 1u);
  EXPECT_LT(shown, static_cast<size_t>(many_files));
  EXPECT_NE(got.find(totals(shown, static_cast<unsigned>(shown))), std::string::npos) << got.substr(got.size() - 80);
}

TEST(ListingTranscript, CtrlSInFilePhaseHoldsUntilNextKey) {
  ListingBbs bbs;
  add_many(bbs, "files/MANY", 0, many_files);
  Session s(bbs);
  std::string got = dir_many_under_way(s);
  s.zolt.send("\x13");
  s.zolt.read_for(300);  // what was already under way when the hold came
  std::string held = s.zolt.read_for(500);
  EXPECT_EQ(held, "") << "output went on during the hold";
  s.zolt.send("Q");  // ends the hold and is not taken as anything else
  got = s.zolt.read_until(" files\r\n", 20000);
  EXPECT_NE(got.find(totals(many_files, many_files)), std::string::npos) << got.substr(got.size() > 80 ? got.size() - 80 : 0);
}

}  // namespace
