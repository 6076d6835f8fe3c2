// The listing and the local screen, byte for byte, whether descriptions are found through the
// index of the description files or by scanning their lines one at a time: each description file
// of the table is listed as it is (indexed whole), behind as many filler lines as the index holds
// (every line of it scanned), and behind fewer, so that the index ends inside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bbs.h"
#include "colliding_names.h"
#include "files/description_index.h"
#include "process_usage.h"

namespace {

const std::string long_description = "A game with a very long description that goes on well past forty-six characters";
// Exactly a field's worth: what follows it on the line is read as the next line's name.
const std::string full_field = std::string(120, 'd') + " (127)";

// The lines of the description files, without their line ends; the last one has none.
const std::vector<std::string> tricky_lines = {
    "README.TXTX Names are compared whole",
    "GAME Not a prefix of GAME.ZIP either",
    "GAME.ZIP   " + long_description,
    "README.TXT Read me first",
    "readme.txt Only the first matching line counts",
    "GAME.ZIP A second line for the game is never read",
    "NOBLANK.TXT",
    "EATEN.TXT taken along by the line above",
    "LONG.TXT " + full_field + " TAIL.TXT described by the rest of a long line",
    std::string(130, 'X') + " the rest of an overlong name",
    "   LEAD.TXT    after leading blanks",
    "TAB.TXT\tTabs do not separate",
    "mixed.txt a lower-case line names an upper-case entry",
    "LOWER.ZIP an upper-case line, a lower-case host name",
    "EMPTY.TXT ",
    "OLD Old stuff",
    "lowdir A directory with a lower-case host name",
    "DUP first",
    "DUP second",
    "F1.ZI Only a prefix of F1.ZIP",
    "F10.ZIP Ten",
    "ARCHIV~1.GZ by its short name, before its host name",
    "archive.tar.gz by its host name, never read",
    "backup.tar.gz by its host name, before its short name",
    "BACKUP~1.GZ by its short name, never read",
    "",
    "",
    "BLANK.TXT taken into the name before it by the blank lines",
    "LAST.TXT the last line, without a line end",
};

std::string joined(const std::string& line_end) {
  std::string text;
  for (size_t i = 0; i < tricky_lines.size(); ++i) text += tricky_lines[i] + (i + 1 < tricky_lines.size() ? line_end : "");
  return text;
}

struct DescriptionFile {
  const char* name;
  std::string text;
  bool seams;  // also listed with the end of the index at several places inside it
};

const DescriptionFile description_files[] = {
    {"CR LF", joined("\r\n"), true},
    {"LF", joined("\n"), true},
    {"Ctrl-Z ends the file", joined("\r\n") + "\r\n\x1aUNDESC.ZIP beyond the end of the file\r\n", false},
    {"a name and the end of the file", "README.TXT Read me first\r\nGAME.ZIP", false},
    {"blank lines only", "\r\n\r\n\r\n", false},
    {"empty", "", false},
};

const char* const file_entries[] = {"GAME.ZIP",  "README.TXT", "NOBLANK.TXT", "EATEN.TXT", "LONG.TXT",
                                    "TAIL.TXT",  "LEAD.TXT",   "TAB.TXT",     "MIXED.TXT", "lower.zip",
                                    "EMPTY.TXT", "F1.ZIP",     "F10.ZIP",     "BLANK.TXT", "LAST.TXT",
                                    "UNDESC.ZIP", "archive.tar.gz", "backup.tar.gz"};
const char* const directory_entries[] = {"OLD", "NEW", "lowdir", "DUP"};

// The commands of every session; the sysop's patterns leave out the description files, whose
// sizes differ from one variant to the next.
const char* const commands[] = {"DIR", "DIR /W", "SYSOP secret", "DIR *.TXT", "DIR *.ZIP"};

struct TableBbs : Bbs {
  TableBbs() : Bbs({.files = {{"home/autoexec.000", "PROMPT [$p]\r\n"}}}) {
    setenv("TZ", "UTC", 1);
    tzset();
    for (const char* dir : directory_entries) tree.make_dir(std::string("files/") + dir);
    size_t size = 1;
    for (const char* name : file_entries) tree.write(std::string("files/") + name, std::string(size++, 'x'));
    write_descriptions("");
    for (const char* dir : directory_entries) tree.set_mtime(std::string("files/") + dir, 1994, 4, 12);
    for (const char* name : file_entries) tree.set_mtime(std::string("files/") + name, 1994, 4, 12);
    tree.set_mtime("files", 1994, 4, 12);
    tree.set_mtime("", 1994, 4, 12);
  }
  ZoltOptions options() const {
    ZoltOptions o = call();
    o.env.push_back({"ZOLT_SCREEN_DUMP", tree.path("screen.txt")});
    return o;
  }
  // Both description files are written in place, so that the listed directory stays as it was.
  void write_descriptions(const std::string& text) const {
    tree.write("files/files.bbs", text);
    tree.write("files/dirs.bbs", text);
  }
};

struct Outcome {
  std::string sent, screen;
};

std::string dump_now(const ZoltProcess& zolt, const TableBbs& bbs) {
  return fetch_screen_dump(zolt.pid(), bbs.tree.path("screen.txt"));
}

// Each command of one call, typed once the prompt is back: what the link carried for it and the
// local screen after it.
std::vector<Outcome> call_with(const TableBbs& bbs, const std::string& descriptions) {
  bbs.write_descriptions(descriptions);
  ZoltProcess zolt(bbs.options());
  zolt.read_until("]");
  std::vector<Outcome> outcomes;
  for (const char* command : commands) {
    zolt.send(std::string(command) + "\r");
    // A wide listing holds brackets of its own: its totals line comes first.
    std::string sent = std::string(command).rfind("DIR", 0) == 0 ? zolt.read_until(" files\r\n", 20000) : "";
    size_t end = sent.find(" files\r\n");
    if (sent.find(']', end == std::string::npos ? 0 : end) == std::string::npos) sent += zolt.read_until("]");
    outcomes.push_back({sent, dump_now(zolt, bbs)});
  }
  zolt.send("EXIT\r");
  zolt.wait_exit();
  return outcomes;
}

std::string filler(size_t lines) {
  std::string text;
  for (size_t i = 0; i < lines; ++i) text += "- \r\n";
  return text;
}

TEST(ListingIndex, ListsAndShowsWhatTheScanOfEveryLineShows) {
  TableBbs bbs;
  for (const DescriptionFile& file : description_files) {
    SCOPED_TRACE(file.name);
    const std::vector<Outcome> indexed = call_with(bbs, file.text);
    std::vector<size_t> indexed_lines_of_it = {0};
    if (file.seams) indexed_lines_of_it.insert(indexed_lines_of_it.end(), {1, 3, 6, 12});
    for (size_t indexed_lines : indexed_lines_of_it) {
      SCOPED_TRACE(std::to_string(indexed_lines) + " of its lines within the index");
      const std::vector<Outcome> scanned =
          call_with(bbs, filler(description_index_lines - indexed_lines) + file.text);
      ASSERT_EQ(scanned.size(), indexed.size());
      for (size_t i = 0; i < indexed.size(); ++i) {
        EXPECT_EQ(scanned[i].sent, indexed[i].sent) << commands[i];
        EXPECT_EQ(scanned[i].screen, indexed[i].screen) << commands[i];
      }
    }
  }
}

// The comparison above holds only if the lines mean what they should.
TEST(ListingIndex, TrickyLinesDescribeAsTheyShould) {
  TableBbs bbs;
  const std::vector<Outcome> got = call_with(bbs, joined("\r\n"));
  const std::string& caller = got[0].sent;
  const std::string date = "04-12-94  ";
  for (const std::string& described :
       {"GAME.ZIP            1  " + date + long_description.substr(0, 46), "README.TXT          2  " + date + "Read me first",
        "LONG.TXT            5  " + date + full_field.substr(0, 46),
        "TAIL.TXT            6  " + date + "described by the rest of a long line",
        "LEAD.TXT            7  " + date + "after leading blanks",
        "MIXED.TXT           9  " + date + "a lower-case line names an upper-case entry",
        "LOWER.ZIP          10  " + date + "an upper-case line, a lower-case host name",
        "EMPTY.TXT          11  " + date, "F10.ZIP            13  " + date + "Ten",
        "LAST.TXT           15  " + date + "the last line, without a line end",
        "OLD          <DIR>     " + date + "Old stuff", "LOWDIR       <DIR>     " + date + "A directory with a lower-case host name",
        "DUP          <DIR>     " + date + "first"})
    EXPECT_NE(caller.find("\r\n" + described + "\r\n"), std::string::npos) << described << "\n" << caller;
  for (const char* hidden : {"NOBLANK.TXT", "EATEN.TXT", "TAB.TXT", "F1.ZIP ", "BLANK.TXT", "UNDESC.ZIP"})
    EXPECT_EQ(caller.find(std::string("\r\n") + hidden), std::string::npos) << hidden;
  for (const char* first : {"  by its short name, before its host name\r\n", "  by its host name, before its short name\r\n"})
    EXPECT_NE(caller.find(first), std::string::npos) << first << "\n" << caller;
  EXPECT_EQ(caller.find("never read"), std::string::npos) << caller;
  EXPECT_NE(caller.find("\r\nNEW          <DIR>     " + date.substr(0, 8) + "\r\n"), std::string::npos);
  EXPECT_NE(got[4].sent.find("\r\nUNDESC.ZIP         16  04-12-94\r\n"), std::string::npos) << got[4].sent;
}

// Names that share a hash, and lines that share a name, list at about the cost of as many
// ordinary ones: host names made to share one value of a fixed hash, each described by its own
// line; and one name in many letter cases, described by many lines that name it. The cost is
// the node's time on the processor, so that a loaded machine stretches both listings alike; a
// lookup that walks or gathers every line of a hash takes a hundred times as long.
TEST(ListingIndex, NamesAndLinesThatShareAHashListAtTheCostOfAnyOthers) {
  const std::vector<std::string> made = fnv1a_colliding_names(12, ".ZIP");
  std::vector<std::string> plain, cases;
  uint32_t state = 20261231;
  for (const std::string& name : made) {
    std::string other;
    for (size_t i = 0; i + 4 < name.size(); ++i) {
      state = state * 1103515245u + 12345u;
      other += "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[(state >> 16) % 36];
    }
    plain.push_back(other + ".ZIP");
  }
  for (uint32_t letters = 0; letters < 4096; ++letters) {
    std::string name = "abcdefghijkl.zip";
    for (int i = 0; i < 12; ++i)
      if (letters >> i & 1) name[i] = static_cast<char>(name[i] - 'a' + 'A');
    cases.push_back(name);
  }
  std::string own_lines, own_plain_lines;
  for (const std::string& name : made) own_lines += name + " Uploaded by someone\r\n";
  for (const std::string& name : plain) own_plain_lines += name + " Uploaded by someone\r\n";
  std::string many_lines;
  for (size_t i = 0; i < description_index_lines; ++i) many_lines += "ABCDEFGHIJKL.ZIP One of many\r\n";
  struct Listed {
    const std::vector<std::string>* names;
    std::string descriptions;
  };
  struct {
    const char* name;
    Listed made, plain;
  } rows[] = {
      {"names made to share one hash", {&made, own_lines}, {&plain, own_plain_lines}},
      {"one name in every case, many lines naming it", {&cases, many_lines}, {&cases, "ABCDEFGHIJKL.ZIP One\r\n"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Bbs bbs;
    for (const auto& [dir, listed] : {std::pair{"MADE", &row.made}, std::pair{"PLAIN", &row.plain}}) {
      for (const std::string& name : *listed->names) bbs.tree.write(std::string("files/") + dir + "/" + name, "x");
      bbs.tree.write(std::string("files/") + dir + "/files.bbs", listed->descriptions);
    }
    ZoltProcess zolt(bbs.call());
    zolt.take_until("> ");
    auto cost_of_listing = [&](const std::string& dir) {
      Usage before = usage_of(zolt.pid());
      zolt.send("DIR " + dir + "\r");
      std::string listing = zolt.take_until(" files\r\n", 240000);
      long long cost = usage_of(zolt.pid()).cpu_ns - before.cpu_ns;
      EXPECT_NE(listing.find(" bytes and 4096 files\r\n"), std::string::npos) << dir;
      zolt.take_until("> ");
      return cost;
    };
    const long long plain_ns = cost_of_listing("PLAIN"), made_ns = cost_of_listing("MADE");
    EXPECT_LT(made_ns, 3 * plain_ns + 300'000'000) << "made " << made_ns / 1000000 << " ms, plain " << plain_ns / 1000000
                                                    << " ms";
    zolt.send("EXIT\r");
    EXPECT_EQ(zolt.wait_exit(), 1);
  }
}

}  // namespace
