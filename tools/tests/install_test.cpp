// make install with PREFIX and DESTDIR, as a sysop or a package build runs it, from this build.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

// Installs this build into a staging directory once per prefix and checks the result from outside.
// A parameter pairs a prefix with the configuration directory that the service unit must name.
// Files are looked for under stage plus prefix, while paths written inside the installed text must
// carry the prefix alone, because DESTDIR is just where the tree is put together. Last, the man
// pages are formatted and the staged zolt-node is started.
struct Prefix {
  const char* prefix;
  const char* sysconfdir;  // where the units look for zolt-node's configuration
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would show the struct
// as raw bytes.
void PrintTo(const Prefix& where, std::ostream* out) { *out << where.prefix; }

class Install : public ::testing::TestWithParam<Prefix> {};

// A directory or a dangling link counts as missing, since stat follows links and the target must
// be a regular file.
bool exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Tests the execute bit for others, so a program that just its owner may run fails.
bool executable(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXOTH) != 0;
}

// The sub-make must not take this make's job server, which it can't reach.
std::string make_install(const std::string& destdir, const std::string& prefix) {
  // With make's own output discarded, what comes back is its exit status alone, "0\n" on success;
  // the semicolon lets echo run after a failed make too.
  return run("env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -s -C " + shell_quoted(ZOLT_SOURCE_DIR) +
             " install BUILD=" + shell_quoted(ZOLT_BUILD_DIR) + " DESTDIR=" + shell_quoted(destdir) +
             " PREFIX=" + shell_quoted(prefix) + " >/dev/null 2>&1; echo $?");
}

TEST_P(Install, LaysOutProgramsPagesUnitsAndExamples) {
  const Prefix& where = GetParam();
  TempTree tree;
  ASSERT_EQ(make_install(tree.path("stage"), where.prefix), "0\n");
  std::string root = tree.path("stage") + where.prefix;

  for (const char* program :
       {"/bin/zolt", "/bin/zolt-node", "/bin/zolt-spy", "/bin/zolt-web", "/share/zolt/demo/home/doors/guess.sh"})
    EXPECT_TRUE(executable(root + program)) << program;
  for (const char* file : {"/share/zolt/demo/home/batch.bbs", "/share/zolt/demo/home/ztuser.hlp",
                           "/share/zolt/demo/files/files.bbs", "/share/doc/zolt/sysop-guide.md",
                           "/share/doc/zolt/examples/node.conf", "/share/doc/zolt/examples/web.conf",
                           "/share/zolt/web/index.html", "/share/zolt/web/xterm/xterm.js"})
    EXPECT_TRUE(exists(root + file)) << file;

  std::string service = tree.read("stage" + std::string(where.prefix) + "/lib/systemd/system/zolt@.service");
  EXPECT_NE(service.find("ExecStart=" + std::string(where.prefix) + "/bin/zolt-node --config " + where.sysconfdir +
                         "/zolt/node.conf\n"),
            std::string::npos)
      << service;
  EXPECT_NE(service.find("StandardInput=socket"), std::string::npos);
  std::string socket = tree.read("stage" + std::string(where.prefix) + "/lib/systemd/system/zolt.socket");
  EXPECT_NE(socket.find("Accept=yes"), std::string::npos);
  std::string web = tree.read("stage" + std::string(where.prefix) + "/lib/systemd/system/zolt-web.service");
  EXPECT_NE(web.find("ExecStart=" + std::string(where.prefix) + "/bin/zolt-web --config " + where.sysconfdir +
                     "/zolt/web.conf\n"),
            std::string::npos)
      << web;
  std::string health = tree.read("stage" + std::string(where.prefix) + "/lib/systemd/system/zolt-health.service");
  EXPECT_NE(health.find("ExecStart=" + std::string(where.prefix) + "/bin/zolt-node --config " + where.sysconfdir +
                        "/zolt/node.conf --health-server\n"),
            std::string::npos)
      << health;
  std::string two_machines = root + "/share/doc/zolt/examples/two-machines/";
  for (const char* file : {"haproxy.cfg", "node-a.conf", "node-b.conf", "web-a.conf", "web-b.conf", "exports", "fstab",
                           "remote-home.conf"})
    EXPECT_TRUE(exists(two_machines + file)) << file;
  EXPECT_NE(tree.read("stage" + std::string(where.prefix) + "/share/doc/zolt/examples/two-machines/node-b.conf")
                .find("password-file\t" + std::string(where.sysconfdir) + "/zolt/password\n"),
            std::string::npos);
  // The balancer's example is a configuration that HAProxy takes, given a certificate where it
  // names one.
  if (std::system("command -v haproxy >/dev/null 2>&1") == 0) {
    ASSERT_EQ(run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=bbs "
                  "-keyout " + shell_quoted(tree.path("bbs.pem")) + " -out " + shell_quoted(tree.path("bbs.crt")) +
                  " >/dev/null 2>&1 && cat " + shell_quoted(tree.path("bbs.crt")) + " >>" +
                  shell_quoted(tree.path("bbs.pem")) + "; echo $?"),
              "0\n");
    EXPECT_EQ(run("sed 's#/etc/haproxy/certs/bbs.pem#" + tree.path("bbs.pem") + "#' " +
                  shell_quoted(two_machines + "haproxy.cfg") + " >" + shell_quoted(tree.path("haproxy.cfg")) +
                  " && haproxy -c -f " + shell_quoted(tree.path("haproxy.cfg")) + " 2>&1"),
              "Configuration file is valid\n");
  } else if (std::getenv("CI") != nullptr) {
    ADD_FAILURE() << "haproxy is not installed under CI";
  }
  std::string xinetd = tree.read("stage" + std::string(where.prefix) + "/share/doc/zolt/examples/xinetd.zolt");
  EXPECT_NE(xinetd.find("server\t\t= " + std::string(where.prefix) + "/bin/zolt-node\n"), std::string::npos) << xinetd;

  // The programs are stripped, as a package ships them.
  for (const char* program : {"/bin/zolt", "/bin/zolt-node", "/bin/zolt-spy", "/bin/zolt-web"})
    EXPECT_EQ(run("readelf -S " + shell_quoted(root + program) + " | grep -c '\\.symtab'"), "0\n") << program;

  // The service may write only the board, and systemd's own measure of what it may still reach
  // stays low (the figure is exposure times ten; 30 is "OK").
  EXPECT_EQ(run("systemd-analyze security --offline=yes --threshold=30 " +
                shell_quoted(root + "/lib/systemd/system/zolt@.service") + " >/dev/null 2>&1; echo $?"),
            "0\n");
  EXPECT_NE(service.find("\nProtectSystem=strict\nReadWritePaths=/srv/bbs\n"), std::string::npos) << service;
  EXPECT_EQ(run("systemd-analyze security --offline=yes --threshold=30 " +
                shell_quoted(root + "/lib/systemd/system/zolt-health.service") + " >/dev/null 2>&1; echo $?"),
            "0\n");

  // The board's user and the configuration directory, as the package's install makes them.
  tree.make_dir("system/etc");
  std::string system = shell_quoted(tree.path("system"));
  EXPECT_EQ(run("systemd-sysusers --root=" + system + " " + shell_quoted(root + "/lib/sysusers.d/zolt.conf") +
                " >/dev/null 2>&1 && systemd-tmpfiles --root=" + system + " --create " +
                shell_quoted(root + "/lib/tmpfiles.d/zolt.conf") + " >/dev/null 2>&1; echo $?"),
            "0\n");
  std::string group = run("grep '^zolt:' " + shell_quoted(tree.path("system/etc/group")) + " | cut -d: -f3");
  EXPECT_NE(run("grep '^zolt:' " + shell_quoted(tree.path("system/etc/passwd"))), "");
  EXPECT_EQ(run("stat -c '%a %u %g' " + shell_quoted(tree.path("system") + where.sysconfdir + "/zolt")),
            "750 0 " + group);

  // Each page renders without a warning from the formatter, and mandoc's checker finds nothing.
  for (const char* page : {"/share/man/man1/zolt.1", "/share/man/man1/zolt-node.1", "/share/man/man1/zolt-spy.1",
                           "/share/man/man1/zolt-web.1",
                           "/share/man/man5/zolt.5"}) {
    std::string path = shell_quoted(root + page);
    EXPECT_EQ(run("MANWIDTH=80 man --warnings -l " + path + " 2>&1 >/dev/null"), "") << page;
    // Style notes too: a text line longer than 80 bytes is wrapped at a blank (not after a
    // sentence's end, nor inside .nf), which leaves the page as it renders.
    EXPECT_EQ(run("mandoc -Tlint " + path + " 2>&1"), "") << page;
    std::string shown = run("MANWIDTH=80 man -l " + path + " 2>/dev/null");
    EXPECT_NE(shown.find("NAME"), std::string::npos) << page;
    EXPECT_NE(shown.find("SEE ALSO"), std::string::npos) << page;
  }

  // The installed zolt-node runs the zolt installed beside it: on a connection that is already
  // closed, that zolt sees the carrier gone.
  tree.make_dir("files");
  tree.write("home/password", "x\n");
  std::string command = shell_quoted(root + "/bin/zolt-node") + " --home " + shell_quoted(tree.path("home")) +
                        " --start-dir " + shell_quoted(tree.path("files")) + " --password-file " +
                        shell_quoted(tree.path("home/password")) + " </dev/null >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 200 << 8);
}

INSTANTIATE_TEST_SUITE_P(Prefixes, Install,
                         ::testing::Values(Prefix{"/usr", "/etc"}, Prefix{"/opt/zolt", "/opt/zolt/etc"}),
                         [](const auto& row) { return std::string(row.param.prefix) == "/usr" ? "Usr" : "Opt"; });

}  // namespace
