#pragma once
// Test support for the DOS services: drive C: on a fresh temporary tree, the host working
// directory in it, and everything put back afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "harness.h"
#include "platform/dos.h"
#include "platform/settings.h"

class DosTreeTest : public ::testing::Test {
 protected:
  TempTree tree;

  void SetUp() override {
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    saved_cwd_ = here;
    for (auto& host : settings.drive_host) host.clear();
    settings.drive_host[2] = tree.root();
    start_in("");
  }

  void TearDown() override {
    dos_set_caller_root(nullptr);
    if (chdir(saved_cwd_.c_str()) != 0) ADD_FAILURE() << "could not return to " << saved_cwd_;
  }

  // Starts the DOS services with the host working directory at the tree's `relative`.
  void start_in(const std::string& relative) {
    ASSERT_EQ(chdir(tree.path(relative).c_str()), 0);
    char error[256] = "";
    ASSERT_TRUE(dos_start(error, sizeof error)) << error;
  }

  static std::string current_dir() {
    char text[128];
    return dos_get_current_dir(text, sizeof text) ? text : "(none)";
  }

  // Every name a search finds, in order.
  static std::string names(const char* pattern, uint8_t mask = 0x37, PathOrigin origin = PathOrigin::Program) {
    FindRecord record{};
    std::string out;
    for (bool more = dos_find_first(pattern, mask, &record, origin); more; more = dos_find_next(&record))
      out += (out.empty() ? "" : " ") + std::string(record.name);
    return out;
  }

  // The whole content of a DOS file read through the services, or "(none)".
  static std::string content(const char* path, DosOpen mode = DosOpen::ReadBinary,
                             PathOrigin origin = PathOrigin::Program) {
    DosFile* file = dos_open(path, mode, origin);
    if (file == nullptr) return "(none)";
    std::string text;
    char chunk[64];
    for (size_t n; (n = dos_read(file, chunk, sizeof chunk)) > 0;) text.append(chunk, n);
    dos_close(file);
    return text;
  }

 private:
  std::string saved_cwd_;
};
