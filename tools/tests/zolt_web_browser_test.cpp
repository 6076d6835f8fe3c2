// zolt-web's caller page in a real headless Chromium, driven by puppeteer-core: the scripts
// under browser/ play the caller, and these tests check what the board saw of the call.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bbs.h"
#include "other_machine.h"
#include "web_support.h"

using namespace web_test;

namespace {

std::string found_program(const std::vector<std::string>& candidates) {
  for (const std::string& path : candidates)
    if (access(path.c_str(), X_OK) == 0) return path;
  return "";
}

std::string chromium() { return found_program({"/usr/bin/chromium", "/usr/bin/chromium-browser"}); }
std::string node() { return found_program({"/usr/bin/node", "/usr/local/bin/node"}); }
bool have_driver() { return access(ZOLT_WEB_MODULES "/puppeteer-core/package.json", R_OK) == 0; }

// Missing pieces fail the test wherever scripts/setup could have installed them (as root, as
// CI runs); an ordinary user without them is told what is missing instead.
std::string missing() {
  if (chromium().empty()) return "chromium (apt-get install chromium)";
  if (node().empty()) return "node (apt-get install nodejs npm)";
  if (!have_driver()) return "puppeteer-core in " ZOLT_WEB_MODULES " (scripts/setup runs npm ci)";
  return "";
}

#define REQUIRE_BROWSER()                                                                     \
  do {                                                                                        \
    std::string absent = missing();                                                           \
    if (!absent.empty()) {                                                                    \
      if (getuid() == 0 || std::getenv("CI") != nullptr) FAIL() << "missing: " << absent;     \
      GTEST_SKIP() << "browser tests need " << absent << "; scripts/setup installs it as root"; \
    }                                                                                         \
  } while (0)

// Runs a script of browser/ against the board's page, with the arguments after the page's
// address and the browser's; its exit code, and what it printed.
int run_script(const WebBoard& board, const std::string& script, std::string& output,
               const std::vector<std::string>& more = {}) {
  std::string log = board.tree().path("browser.log");
  pid_t pid = fork();
  if (pid == 0) {
    FILE* out = std::fopen(log.c_str(), "w");
    if (out != nullptr) {
      dup2(fileno(out), 1);
      dup2(fileno(out), 2);
    }
    setenv("NODE_PATH", ZOLT_WEB_MODULES, 1);
    std::string path = std::string(ZOLT_BROWSER_SCRIPTS) + "/" + script;
    std::string url = board.origin() + "/";
    std::string browser = chromium();
    std::string program = node();
    std::vector<std::string> words = {"node", path, url, browser};
    words.insert(words.end(), more.begin(), more.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(log);
  std::ostringstream text;
  text << in.rdbuf();
  output = text.str();
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ZoltWebBrowser, CallerPagePlaysACallAndClosingTheTabEndsIt) {
  REQUIRE_BROWSER();
  WebBoard board;
  std::string output;
  ASSERT_EQ(run_script(board, "caller_page.js", output), 0) << output << board.log();
  EXPECT_NE(output.find("step: tab closed"), std::string::npos) << output;
  // The tab is gone: a lost carrier, within a second, leaving no drop file and no process.
  EXPECT_EQ(board.call_outcome(1, 1000), "exit 200") << board.log();
  EXPECT_NE(access(board.tree().path("home/DORINFO1.DEF").c_str(), F_OK), 0);
  EXPECT_TRUE(children_of(board.pid()).empty());
}

// The wall's page with two calls in progress, one of them a caller whose name and screen hold
// markup.
TEST(ZoltWebBrowser, WallShowsTheCallsJoinsOneAndHangsAnotherUp) {
  REQUIRE_BROWSER();
  std::string hash = hash_line("Wall Secret");
  ASSERT_FALSE(hash.empty());
  WebBoard board({hash, "caller <script>window.pwned=1</script>"});
  WebCaller first(board.port(), board.origin());
  ASSERT_NE(first.read_until("C:\\> ").find("C:\\> "), std::string::npos) << board.log();
  first.send("<img src=x onerror=\"window.pwned=2\">\r");
  WebCaller second(board.port(), board.origin());
  ASSERT_NE(second.read_until("C:\\> ").find("node 2"), std::string::npos) << board.log();
  // A node that a BBS host started in the same home directory.
  board.tree().write("home/dorinfo9.def", DropFile{}.text());
  ZoltOptions call;
  call.args = {"9", "Secret", board.tree().path("files")};
  call.cwd = board.tree().path("home");
  ZoltProcess hosted(call);
  ASSERT_NE(hosted.read_until("C:\\> ").find("C:\\> "), std::string::npos) << hosted.standard_error();

  std::string output;
  ASSERT_EQ(run_script(board, "wall_page.js", output), 0) << output << board.log();
  EXPECT_NE(first.read_until("README").find("README"), std::string::npos);
  EXPECT_EQ(board.call_outcome(2), "exit 200") << board.log();
  EXPECT_NE(board.log().find("refused log-in"), std::string::npos);
}

// A node on another machine that shares the home directory (the FUSE view, see
// other_machine.h), whose caller's name holds markup: one tile with its machine, its caller and
// how to watch it.
TEST(ZoltWebBrowser, WallNamesTheMachineOfANodeThatRunsElsewhere) {
  REQUIRE_BROWSER();
  NEED_OTHER_MACHINE();
  WebBoard board({hash_line("Wall Secret")});
  OtherMachine other(board.tree().path("home"), board.tree().path("view"));
  auto there = call_elsewhere(board.tree(), other, "<b>Far</b>");
  ASSERT_NE(there->read_until("C:\\> ").find("C:\\> "), std::string::npos) << there->standard_error();

  std::string output;
  ASSERT_EQ(run_script(board, "wall_elsewhere_page.js", output,
                       {"9", "Node 9 on host-b: <b>Far</b> Caller",
                        "Watch it with: ssh -t host-b zolt-spy --home " + other.view() + " 9"}),
            0)
      << output << board.log();
  there->send("EXIT\r");
  EXPECT_EQ(there->wait_exit(), 1);
}

}  // namespace
