// The wait module's table of sources, on real pipes: a wait polls only the sources it names,
// hands each its own results, and keeps them apart when a source's result waits on its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/posix/wait.h"

namespace {

struct Pipe {
  int ends[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe(ends), 0); }
  ~Pipe() {
    close(ends[0]);
    close(ends[1]);
  }
  int reader() const { return ends[0]; }
  void fill() const { EXPECT_EQ(write(ends[1], "x", 1), 1); }
};

// Two sources with hooks of their own; the second's result is what the first one's result saw
// of it in a wait of its own, and what the second's result itself was handed.
Pipe* first_pipe = nullptr;
Pipe* second_pipe = nullptr;
short first_seen = 0;
short second_seen = 0;
short second_seen_nested = 0;
int second_fd_seen = -1;
bool first_waits_itself = false;

int one_entry(pollfd* fds, int fd) {
  fds[0] = {fd, POLLIN, 0};
  return 1;
}
int first_entries(pollfd* fds, const WaitAsk&) { return one_entry(fds, first_pipe->reader()); }
int second_entries(pollfd* fds, const WaitAsk&) { return one_entry(fds, second_pipe->reader()); }
void first_result(const pollfd* fds, int count, const WaitAsk&) {
  first_seen = count > 0 ? fds[0].revents : 0;
  if (!first_waits_itself) return;
  // Two entries of its own, so that it covers the places the outer wait gave the second source.
  first_waits_itself = false;
  wait_for(WaitAsk{.sources = wait_on(wait_dir_watch) | wait_on(wait_child), .limit_ms = 0});
  second_seen_nested = wait_seen(wait_dir_watch);
}
void second_result(const pollfd* fds, int count, const WaitAsk&) {
  second_seen = count > 0 ? fds[0].revents : 0;
  second_fd_seen = count > 0 ? fds[0].fd : -1;
}
int short_limit() { return 10; }

class WaitTable : public ::testing::Test {
 protected:
  Pipe first, second;
  void SetUp() override {
    first_pipe = &first;
    second_pipe = &second;
    first_seen = second_seen = second_seen_nested = 0;
    second_fd_seen = -1;
    first_waits_itself = false;
    wait_register(wait_child, {first_entries, first_result, nullptr});
    wait_register(wait_spies, {second_entries, second_result, nullptr});
  }
  void TearDown() override {
    wait_unregister(wait_child);
    wait_unregister(wait_spies);
    wait_unregister(wait_dir_watch);
  }
};

TEST_F(WaitTable, PollsOnlyTheNamedSourcesAndHandsEachItsOwnResult) {
  second.fill();
  // The ready pipe is not named: the wait ends at its limit, and its source hears nothing.
  EXPECT_EQ(wait_for(WaitAsk{.sources = wait_on(wait_child), .limit_ms = 0}), 0);
  EXPECT_EQ(second_seen, 0);
  EXPECT_EQ(wait_for(WaitAsk{.sources = wait_on(wait_child) | wait_on(wait_spies), .limit_ms = 0}), 1);
  EXPECT_EQ(first_seen, 0);
  EXPECT_TRUE(second_seen & POLLIN);
  EXPECT_TRUE(wait_seen(wait_spies) & POLLIN);
  EXPECT_EQ(wait_seen(wait_child), 0);
  // A source gone from the table is in no wait, named or not.
  wait_unregister(wait_spies);
  second_seen = 0;
  EXPECT_EQ(wait_for(WaitAsk{.sources = wait_on(wait_child) | wait_on(wait_spies), .limit_ms = 0}), 0);
  EXPECT_EQ(second_seen, 0);
}

TEST_F(WaitTable, ASourcesLimitEndsAWaitThatNothingWakes) {
  wait_register(wait_child, {first_entries, first_result, short_limit});
  EXPECT_EQ(wait_for(WaitAsk{.sources = wait_on(wait_child)}), 0);
}

// A duty in every wait with a time of its own (a descriptor it leaves out for a while): that time
// ends the poll and the duty's result runs, but the wait goes on to its own end.
int duty_results = 0;
int no_entries(pollfd*, const WaitAsk&) { return 0; }
void count_duty(const pollfd*, int, const WaitAsk&) { ++duty_results; }
int duty_limit() { return 5; }

TEST_F(WaitTable, ADutysOwnTimeDoesNotEndTheWait) {
  duty_results = 0;
  wait_register(wait_home_duty, {no_entries, count_duty, duty_limit, true});
  EXPECT_EQ(wait_for(WaitAsk{.sources = wait_on(wait_child), .limit_ms = 60}), 0);
  EXPECT_GE(duty_results, 2) << "the wait ended when the duty's time did";
  duty_results = 0;
  wait_register(wait_child, {first_entries, first_result, short_limit});
  EXPECT_EQ(wait_for(WaitAsk{.sources = wait_on(wait_child)}), 0) << "a source's limit still ends it";
  first.fill();
  EXPECT_EQ(wait_for(WaitAsk{.sources = wait_on(wait_child)}), 1);
  wait_unregister(wait_home_duty);
}

TEST_F(WaitTable, AResultThatWaitsItselfLeavesTheOthersTheirs) {
  Pipe watched;
  watched.fill();
  second.fill();
  wait_register_fd(wait_dir_watch, watched.reader());
  first_waits_itself = true;
  first.fill();
  EXPECT_EQ(wait_for(WaitAsk{.sources = wait_on(wait_child) | wait_on(wait_spies), .limit_ms = 0}), 2);
  EXPECT_TRUE(first_seen & POLLIN);
  EXPECT_TRUE(second_seen_nested & POLLIN) << "the nested wait saw its own source";
  EXPECT_EQ(second_fd_seen, second.reader()) << "the outer wait's later source got its own entry";
  EXPECT_TRUE(second_seen & POLLIN);
  EXPECT_TRUE(wait_seen(wait_spies) & POLLIN);
  EXPECT_EQ(wait_seen(wait_dir_watch), 0) << "the outer wait did not name the watch";
}

}  // namespace
