#include <gtest/gtest.h>

#include "platform/posix/dos_names.h"

TEST(DosWildcard, PatternAgainstName) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.*", "README.TXT", true},   {"*.*", "README", true},      {"*.*", ".", true},
      {"*.*", "..", true},           {"*", "README", true},        {"*", "README.TXT", false},
      {"*", "..", true},             {"*.", "README", true},       {"*.", "README.TXT", false},
      {"README", "README", true},    {"README", "README.TXT", false}, {"readme.txt", "README.TXT", true},
      {"A?C.T*", "ABC.TXT", true},   {"A?C.T*", "AXC.T", true},    {"A?C.T*", "AC.TXT", false},
      {"A?C.T*", "ABC.DOC", false},  {"A??", "A", true},           {"A??", "ABCD", false},
      {"*.T?", "X.T", true},         {"*.T?", "X.TXT", false},     {"AB*CD.*", "ABXYZ.Q", true},
      {"LONGFILENAME.TXT", "LONGFILE.TXT", true}, {"?.*", "AB.C", false}, {"*.TXT", "README~1.TXT", true},
      {".", ".", true},              {".", "..", false},           {"..", "..", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(template_matches(pattern_template(c.pattern), name_template(c.name)), c.matches)
        << c.pattern << " against " << c.name;
}

TEST(DosShortName, ValidNamesAndGeneratedOnes) {
  struct Case {
    const char* host;
    bool valid;
    const char* generated;  // for n = 1
  } cases[] = {
      {"readme.txt", true, "README~1.TXT"},
      {"A", true, "A~1"},
      {"12345678.123", true, "123456~1.123"},
      {"123456789", false, "123456~1"},
      {"file.text", false, "FILE~1.TEX"},
      {"a.b.c", false, "AB~1.C"},
      {"my file.txt", false, "MYFILE~1.TXT"},
      {".profile", false, "PROFIL~1"},
      {"a+b.txt", false, "A_B~1.TXT"},
      {"caf\xc3\xa9.txt", false, "CAF__~1.TXT"},
      {"name.", false, "NAME~1"},
      {"...", false, "_~1"},
      {"x~1.y", true, "X~1~1.Y"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_short_name(c.host), c.valid) << c.host;
    EXPECT_EQ(generated_short_name(c.host, 1), c.generated) << c.host;
  }
  EXPECT_EQ(generated_short_name("averyverylongname.doc", 12), "AVERY~12.DOC");
  EXPECT_LE(generated_short_name("averyverylongname.document", 123456).size(), 12u);
}

TEST(DosShortName, CollisionsAndStability) {
  ShortNameTable table;
  assign_short_names(table, {"readme.txt", "Readme.txt", "a long name.txt", "a long name2.txt"});
  EXPECT_EQ(table.shown_of["Readme.txt"], "README.TXT");  // first in byte order keeps the plain name
  EXPECT_EQ(table.shown_of["readme.txt"], "README~1.TXT");
  EXPECT_EQ(table.shown_of["a long name.txt"], "ALONGN~1.TXT");
  EXPECT_EQ(table.shown_of["a long name2.txt"], "ALONGN~2.TXT");

  // Names already given stay with their host names when others come and go.
  assign_short_names(table, {"readme.txt", "a long name2.txt", "a long name0.txt"});
  EXPECT_EQ(table.shown_of["readme.txt"], "README~1.TXT");
  EXPECT_EQ(table.shown_of["a long name2.txt"], "ALONGN~2.TXT");
  EXPECT_EQ(table.shown_of["a long name0.txt"], "ALONGN~3.TXT");

  // An upper-case host name is always its own shown name, even arriving after a twin.
  ShortNameTable later;
  assign_short_names(later, {"notes.txt"});
  EXPECT_EQ(later.shown_of["notes.txt"], "NOTES.TXT");
  assign_short_names(later, {"notes.txt", "NOTES.TXT"});
  EXPECT_EQ(later.shown_of["NOTES.TXT"], "NOTES.TXT");
  EXPECT_EQ(later.shown_of["notes.txt"], "NOTES~1.TXT");
  EXPECT_EQ(later.host_of["NOTES~1.TXT"], "notes.txt");
}

// Many host names of one NAME~N family: each takes the lowest number free, past a literal
// name that holds one of them, and a later listing goes on where the family stopped.
TEST(DosShortName, LongFamiliesTakeTheLowestFreeNumbers) {
  ShortNameTable table;
  std::vector<std::string> names = {"LONGNA~2.TXT"};
  for (int i = 1; i <= 11; ++i) names.push_back("longname" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".txt");
  assign_short_names(table, {names.begin(), names.end()});
  const char* expected[] = {"LONGNA~1.TXT", "LONGNA~3.TXT", "LONGNA~4.TXT", "LONGNA~5.TXT",
                            "LONGNA~6.TXT", "LONGNA~7.TXT", "LONGNA~8.TXT", "LONGNA~9.TXT",
                            "LONGN~10.TXT", "LONGN~11.TXT", "LONGN~12.TXT"};
  for (size_t i = 0; i < 11; ++i) EXPECT_EQ(table.shown_of[names[i + 1]], expected[i]);
  EXPECT_EQ(table.shown_of["LONGNA~2.TXT"], "LONGNA~2.TXT");
  names.push_back("longname12.txt");
  names.push_back("longname12.doc");
  assign_short_names(table, {names.begin(), names.end()});
  EXPECT_EQ(table.shown_of["longname12.txt"], "LONGN~13.TXT");
  EXPECT_EQ(table.shown_of["longname12.doc"], "LONGNA~1.DOC");
  EXPECT_EQ(table.shown_of["longname05.txt"], "LONGNA~6.TXT");
}

// The template made straight from a host name agrees with the one made through the strings.
TEST(DosShortName, TemplateOfAHostNameWithoutStrings) {
  for (const char* name : {"readme.txt", "README.TXT", "Node3.007", "a", "abcdefgh.ijk", "abcdefghi", "abc.defg", "a.b.c",
                           ".hidden", "a b.txt", "file~1.dat", "ab.", ".", "..", "caf\xc3\xa9.txt", "x+y.txt", "{}.()"}) {
    char made[11];
    bool valid = short_name_template(name, made);
    EXPECT_EQ(valid, is_short_name(name)) << name;
    if (valid) {
      EXPECT_EQ(std::string(made, sizeof made), name_template(upper_ascii(name))) << name;
    }
  }
}
