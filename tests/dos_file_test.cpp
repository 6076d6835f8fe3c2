// Files through the DOS services: text and binary modes, creating, appending, sharing, types.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

#include "dos_fixture.h"
#include "platform/posix/dos_probe.h"

namespace {

class DosFileTest : public DosTreeTest {};

TEST_F(DosFileTest, TextReadsDropCarriageReturnsAndStopAtCtrlZ) {
  struct Case {
    std::string stored, text, binary;
  } cases[] = {
      {"one\r\ntwo\r\n", "one\ntwo\n", "one\r\ntwo\r\n"},
      {"a\rb\x1a" "after", "ab", "a\rb\x1a" "after"},
      {"\x1a", "", "\x1a"},
      {"", "", ""},
      {std::string(5000, 'x') + "\r\n" + std::string(5000, 'y'), std::string(5000, 'x') + "\n" + std::string(5000, 'y'),
       std::string(5000, 'x') + "\r\n" + std::string(5000, 'y')},
  };
  for (const Case& c : cases) {
    tree.write("f.txt", c.stored);
    EXPECT_EQ(content("F.TXT", DosOpen::ReadText), c.text);
    EXPECT_EQ(content("F.TXT", DosOpen::ReadBinary), c.binary);
  }
}

TEST_F(DosFileTest, EndOfFileStateComesWithTheReadThatFindsNothing) {
  tree.write("f", "ab\x1a" "cd");
  DosFile* file = dos_open("F", DosOpen::ReadText, PathOrigin::Program);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(dos_getc(file), 'a');
  EXPECT_EQ(dos_getc(file), 'b');
  EXPECT_FALSE(dos_eof(file));
  EXPECT_EQ(dos_getc(file), -1);
  EXPECT_TRUE(dos_eof(file));
  EXPECT_EQ(dos_getc(file), -1);
  EXPECT_EQ(dos_file_length(file), 5u);
  dos_rewind(file);
  EXPECT_FALSE(dos_eof(file));
  EXPECT_EQ(dos_getc(file), 'a');
  EXPECT_TRUE(dos_close(file));
}

TEST_F(DosFileTest, CreatingEmptiesAndTextWritesPutCrBeforeLf) {
  tree.write("old.txt", "a much longer old content");
  DosFile* text = dos_open("OLD.TXT", DosOpen::CreateText, PathOrigin::Program);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(dos_write(text, "one\ntwo\n", 8));
  EXPECT_TRUE(dos_close(text));
  EXPECT_EQ(tree.read("old.txt"), "one\r\ntwo\r\n");

  DosFile* binary = dos_open("NEW.BIN", DosOpen::CreateBinary, PathOrigin::Program);
  ASSERT_NE(binary, nullptr);
  EXPECT_TRUE(dos_write(binary, "a\nb", 3));
  EXPECT_TRUE(dos_close(binary));
  EXPECT_EQ(tree.read("NEW.BIN"), "a\nb");

  DosFile* reader = dos_open("NEW.BIN", DosOpen::ReadBinary, PathOrigin::Program);
  ASSERT_NE(reader, nullptr);
  EXPECT_FALSE(dos_write(reader, "x", 1));
  dos_close(reader);
  EXPECT_EQ(tree.read("NEW.BIN"), "a\nb");
}

// Root may open any file for writing, so a file without a write permission bit must be refused
// by its bits; a file that the open itself makes under a umask without write bits is still ours.
TEST_F(DosFileTest, CreatingNeverEmptiesAFileWithoutWriteBits) {
  for (mode_t bits : {0444, 0555, 0400})
    for (DosOpen mode : {DosOpen::CreateText, DosOpen::CreateBinary}) {
      tree.write("ro.txt", "keep");
      ASSERT_EQ(chmod(tree.path("ro.txt").c_str(), bits), 0);
      EXPECT_EQ(dos_open("RO.TXT", mode, PathOrigin::Program), nullptr) << std::oct << bits << " mode " << int(mode);
      EXPECT_EQ(tree.read("ro.txt"), "keep");
      ASSERT_EQ(chmod(tree.path("ro.txt").c_str(), 0644), 0);
    }
  mode_t saved = umask(0222);
  DosFile* made = dos_open("MADE.TXT", DosOpen::CreateBinary, PathOrigin::Program);
  umask(saved);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(dos_write(made, "new", 3));
  EXPECT_TRUE(dos_close(made));
  EXPECT_EQ(tree.read("MADE.TXT"), "new");
}

// A created file takes the old one's place only at the close, with the old file's permission
// bits; through a symlink it replaces the file that the link names, and the link stays.
TEST_F(DosFileTest, CreatingReplacesTheOldFileAtTheClose) {
  for (bool through_link : {false, true}) {
    SCOPED_TRACE(through_link ? "through a symlink" : "the file itself");
    tree.make_dir("real");
    tree.write("real/old.txt", "the old content");
    ASSERT_EQ(chmod(tree.path("real/old.txt").c_str(), 0640), 0);
    if (through_link) tree.symlink("real/old.txt", "link.txt");
    const char* path = through_link ? "LINK.TXT" : "REAL\\OLD.TXT";
    DosFile* file = dos_open(path, DosOpen::CreateBinary, PathOrigin::Program);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(dos_write(file, "new", 3));
    EXPECT_EQ(tree.read("real/old.txt"), "the old content") << "a half-written file never stands in its place";
    EXPECT_TRUE(dos_close(file));
    EXPECT_EQ(tree.read("real/old.txt"), "new");
    struct stat info {};
    ASSERT_EQ(stat(tree.path("real/old.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    if (through_link) {
      ASSERT_EQ(lstat(tree.path("link.txt").c_str(), &info), 0);
      EXPECT_TRUE(S_ISLNK(info.st_mode));
    }
    EXPECT_EQ(names("REAL\\*.*", 0x37), ". .. OLD.TXT") << "no temporary is left";
    std::filesystem::remove_all(tree.path("real"));
    std::filesystem::remove(tree.path("link.txt"));
  }
}

// A name is opened as the host has it when it can be; otherwise the directory's names decide,
// in other letter case or through a short name, as before.
TEST_F(DosFileTest, OpensTheHostNameOrAnotherCaseOrAShortName) {
  const std::pair<const char*, const char*> files[] = {{"exact.def", "exact"},      {"UPPER.TXT", "upper"},
                                                       {"Mixed.Txt", "mixed"},      {"a long name.txt", "long"},
                                                       {"readme.txt", "lower twin"}, {"Readme.txt", "capital twin"}};
  for (const auto& [name, text] : files) tree.write(name, text);
  const struct {
    const char* typed;
    std::string found;
  } cases[] = {
      {"exact.def", "exact"},         {"EXACT.DEF", "exact"},          {"upper.txt", "upper"},
      {"mixed.txt", "mixed"},         {"ALONGN~1.TXT", "long"},        {"alongn~1.txt", "long"},
      {"readme.txt", "lower twin"},   {"Readme.txt", "capital twin"},  {"README.TXT", "capital twin"},
      {"README~1.TXT", "lower twin"}, {"missing.txt", "(none)"},       {"MISSING~1.TXT", "(none)"},
  };
  for (const auto& c : cases) EXPECT_EQ(content(c.typed), c.found) << c.typed;
}

// A file opened under its host name and then replaced is followed to the new file.
TEST_F(DosFileTest, RewindFollowsAFileOpenedUnderItsHostName) {
  tree.write("menu.bbs", "old\r\n");
  DosFile* file = dos_open("menu.bbs", DosOpen::ReadText, PathOrigin::Program);
  ASSERT_NE(file, nullptr);
  char text[32] = "";
  ASSERT_EQ(dos_read(file, text, sizeof text), 4u);
  tree.write("menu.new", "replaced\r\n");
  ASSERT_EQ(rename(tree.path("menu.new").c_str(), tree.path("menu.bbs").c_str()), 0);
  dos_rewind(file);
  size_t got = dos_read(file, text, sizeof text - 1);
  text[got] = '\0';
  EXPECT_STREQ(text, "replaced\n");
  EXPECT_TRUE(dos_close(file));
}

// A rewind reads the file as it is now: edited in place with the same size (only the times
// differ), or saved as a new file renamed over the one that was opened.
TEST_F(DosFileTest, RewindSeesTheFileAsItIsNow) {
  for (bool by_rename : {false, true}) {
    tree.write("files.bbs", "A.TXT old\r\n");
    DosFile* file = dos_open("FILES.BBS", DosOpen::ReadText, PathOrigin::Program);
    ASSERT_NE(file, nullptr);
    char text[32] = "";
    ASSERT_EQ(dos_read(file, text, sizeof text), 10u);
    struct stat before {};
    ASSERT_EQ(stat(tree.path("files.bbs").c_str(), &before), 0);
    if (by_rename) {
      tree.write("files.new", "A.TXT new, and longer\r\n");
      ASSERT_EQ(rename(tree.path("files.new").c_str(), tree.path("files.bbs").c_str()), 0);
    } else {
      tree.write("files.bbs", "A.TXT new\r\n");
      timespec times[2] = {before.st_atim, before.st_mtim};
      times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
      ASSERT_EQ(utimensat(AT_FDCWD, tree.path("files.bbs").c_str(), times, 0), 0);
    }
    dos_rewind(file);
    size_t got = dos_read(file, text, sizeof text - 1);
    text[got] = '\0';
    EXPECT_STREQ(text, by_rename ? "A.TXT new, and longer\n" : "A.TXT new\n");
    dos_rewind(file);
    EXPECT_EQ(dos_read(file, text, sizeof text), got) << "an unchanged file rewinds as before";
    EXPECT_TRUE(dos_close(file));
  }
}

// A told offset counts the carriage returns that text mode drops; seeking back to it reads the
// same bytes again, inside the buffer or beyond it and past a Ctrl-Z that had ended the reading,
// until the file on the disk changes: then the seek refuses and a rewind reads it afresh.
TEST_F(DosFileTest, SeekReturnsToAToldOffsetUntilTheFileChanges) {
  auto lines = [](char letter) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += letter + std::to_string(10000 + i) + "\r\n";  // 8 bytes a line
    return text + "\x1a" "after";
  };
  auto line_at = [](DosFile* file) {
    std::string line;
    for (int c; (c = dos_getc(file)) >= 0 && c != '\n';) line += static_cast<char>(c);
    return line;
  };
  for (bool by_rename : {false, true}) {
    tree.write("f.txt", lines('a'));
    DosFile* file = dos_open("F.TXT", DosOpen::ReadText, PathOrigin::Program);
    ASSERT_NE(file, nullptr);
    for (int i = 0; i < 3000; ++i) {
      ASSERT_EQ(dos_tell(file), static_cast<uint32_t>(8 * i));
      ASSERT_EQ(line_at(file), "a" + std::to_string(10000 + i));
    }
    EXPECT_EQ(dos_getc(file), -1);
    for (int i : {2, 2990, 2999}) {
      ASSERT_TRUE(dos_seek(file, 8 * i)) << i;
      EXPECT_FALSE(dos_eof(file));
      EXPECT_EQ(line_at(file), "a" + std::to_string(10000 + i));
    }
    EXPECT_EQ(dos_getc(file), -1) << "the Ctrl-Z still ends the file";
    ASSERT_TRUE(dos_seek(file, 8 * 100));

    struct stat before {};
    ASSERT_EQ(stat(tree.path("f.txt").c_str(), &before), 0);
    if (by_rename) {
      tree.write("f.new", lines('b'));
      ASSERT_EQ(rename(tree.path("f.new").c_str(), tree.path("f.txt").c_str()), 0);
    } else {
      tree.write("f.txt", lines('b'));
      timespec times[2] = {before.st_atim, before.st_mtim};
      times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
      ASSERT_EQ(utimensat(AT_FDCWD, tree.path("f.txt").c_str(), times, 0), 0);
    }
    EXPECT_FALSE(dos_seek(file, 8 * 5));
    EXPECT_EQ(dos_tell(file), 8u * 100) << "a refused seek moves nothing";
    dos_rewind(file);
    EXPECT_EQ(dos_tell(file), 0u);
    EXPECT_EQ(line_at(file), "b10000");
    ASSERT_TRUE(dos_seek(file, 8 * 5));
    EXPECT_EQ(line_at(file), "b10005");
    EXPECT_TRUE(dos_close(file));
  }
}

TEST_F(DosFileTest, AppendersFromManyProcessesNeverInterleave) {
  const int writers = 8, lines = 200;
  std::string line_of[writers];
  for (int w = 0; w < writers; ++w) line_of[w] = std::string(300, static_cast<char>('a' + w)) + "\r\n";
  pid_t pids[writers];
  for (int w = 0; w < writers; ++w) {
    pids[w] = fork();
    if (pids[w] == 0) {
      for (int i = 0; i < lines; ++i) {
        DosFile* log = dos_open("ZT.LOG", DosOpen::AppendBinary, PathOrigin::Program);
        if (log == nullptr || !dos_write(log, line_of[w].data(), line_of[w].size())) _exit(1);
        dos_close(log);
      }
      _exit(0);
    }
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0);
  }
  std::string all = tree.read("ZT.LOG");
  ASSERT_EQ(all.size(), static_cast<size_t>(writers * lines * 302));
  for (size_t at = 0; at < all.size(); at += 302) {
    std::string line = all.substr(at, 302);
    ASSERT_EQ(line, line_of[line[0] - 'a']) << "at " << at;
  }
}

TEST_F(DosFileTest, DenyWriteFailsWhileAnotherProcessHoldsAWriteLock) {
  tree.write("node1.2", "message");
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  if (child == 0) {
    int fd = open(tree.path("node1.2").c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_OFD_SETLK, &lock) != 0) _exit(1);
    char c = 'r';
    if (write(ready[1], &c, 1) != 1 || read(release[0], &c, 1) != 1) _exit(1);
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(dos_open("NODE1.2", DosOpen::ReadText, PathOrigin::Program, true), nullptr);
  DosFile* shared = dos_open("NODE1.2", DosOpen::ReadText, PathOrigin::Program, false);
  EXPECT_NE(shared, nullptr);
  dos_close(shared);
  ASSERT_EQ(write(release[1], "x", 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);
  DosFile* file = dos_open("NODE1.2", DosOpen::ReadText, PathOrigin::Program, true);
  ASSERT_NE(file, nullptr);
  // While we read under deny-write, a writer's lock is refused.
  int fd = open(tree.path("node1.2").c_str(), O_RDWR);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  EXPECT_NE(fcntl(fd, F_OFD_SETLK, &lock), 0);
  close(fd);
  dos_close(file);
  for (int p : {ready[0], ready[1], release[0], release[1]}) close(p);
}

TEST_F(DosFileTest, OnlyRegularFilesOpen) {
  tree.make_dir("dir");
  ASSERT_EQ(mkfifo(tree.path("fifo").c_str(), 0644), 0);
  settings.drive_host[3] = "/";
  start_in("");
  for (const char* name : {"DIR", "FIFO", "D:\\DEV\\NULL", "D:\\DEV\\TTY", "MISSING", "C:\\"})
    for (DosOpen mode : {DosOpen::ReadText, DosOpen::ReadBinary, DosOpen::CreateBinary, DosOpen::AppendBinary}) {
      if (std::string(name) == "MISSING" && mode >= DosOpen::CreateText) continue;
      EXPECT_EQ(dos_open(name, mode, PathOrigin::Program), nullptr) << name << " mode " << int(mode);
    }
  struct stat info {};
  ASSERT_EQ(stat(tree.path("fifo").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(DosFileTest, NewNamesMustBeDosNames) {
  EXPECT_EQ(dos_open("A LONG NAME.TXT", DosOpen::CreateBinary, PathOrigin::Program), nullptr);
  EXPECT_EQ(dos_open("BAD*.TXT", DosOpen::CreateText, PathOrigin::Program), nullptr);
  DosFile* file = dos_open("a.b", DosOpen::CreateText, PathOrigin::Program);
  ASSERT_NE(file, nullptr);
  dos_close(file);
  EXPECT_EQ(access(tree.path("a.b").c_str(), F_OK), 0);
}

}  // namespace
