// The record that says which machine a node of a shared home directory runs on: what is taken
// for one, since anyone who may write the home directory may plant a file by its name, and its
// machine's name is shown in an ssh command line.
#include "platform/posix/node_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct RecordCase {
  const char* name;
  std::string text;
  bool taken;
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class NodeRecordText : public ::testing::TestWithParam<RecordCase> {};

TEST_P(NodeRecordText, IsTakenOnlyWhole) {
  const RecordCase& c = GetParam();
  NodeRecord record;
  EXPECT_EQ(node_record_parse(c.text, record), c.taken);
  if (c.taken) {
    EXPECT_EQ(node_record_text(record), c.text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, NodeRecordText,
    ::testing::Values(RecordCase{"Whole", "host-b\n/srv/bbs/home\nCarl Caller\n", true},
                      RecordCase{"DomainNameAndPcCharacters", "bbs2.example.org\n/srv/bbs\n\x82mile \xB0\n", true},
                      RecordCase{"NoCaller", "host_b\n/\n\n", true},
                      RecordCase{"LastLineUnended", "host-b\n/srv/bbs/home\nCarl Caller", false},
                      RecordCase{"LineMore", "host-b\n/srv/bbs/home\nCarl Caller\nmore\n", false},
                      RecordCase{"MachineAnOption", "-oProxyCommand=sh\n/srv/bbs\nCarl\n", false},
                      RecordCase{"MachineWithBlank", "host b\n/srv/bbs\nCarl\n", false},
                      RecordCase{"MachineWithShellCharacters", "host;sh\n/srv/bbs\nCarl\n", false},
                      RecordCase{"MachineEmpty", "\n/srv/bbs\nCarl\n", false},
                      RecordCase{"MachineTooLong", std::string(254, 'h') + "\n/srv/bbs\nCarl\n", false},
                      RecordCase{"HomeRelative", "host-b\nsrv/bbs\nCarl\n", false},
                      RecordCase{"HomeWithEscape", "host-b\n/srv/\x1b[2Jbbs\nCarl\n", false},
                      RecordCase{"CallerWithCarriageReturn", "host-b\n/srv/bbs\nCarl\r\n", false},
                      RecordCase{"CallerTooLong", "host-b\n/srv/bbs\n" + std::string(81, 'c') + "\n", false}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
