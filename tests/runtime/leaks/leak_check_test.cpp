// The leak checker as the suite runs it: a program that leaks a Cairo surface and a GVariant
// is reported with both allocations despite the suppressions, and the same program freeing
// them runs clean, so the suppressions cover the libraries' start-up and no more. (With the
// fast unwinder a report's stack ends at the first frame inside a library: Cairo's allocation
// shows as libcairo, GLib's as g_malloc.)

#include <gtest/gtest.h>

#include <chrono>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

struct LeakCase {
  const char* name;
  std::vector<std::string> args;
  bool reported;
  friend void PrintTo(const LeakCase& c, std::ostream* out) { *out << c.name; }
};

class LeakCheck : public testing::TestWithParam<LeakCase> {};

TEST_P(LeakCheck, ReportsWhatTheProgramLeaks) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "built without the address sanitizer";
#endif
  const auto& c = GetParam();
  support::TempDir dir("kavra-leaks");
  support::ChildProcess probe(support::built_program("tests/leak_probe"), c.args,
                              {{"ASAN_OPTIONS", "detect_leaks=1"}, {"G_SLICE", "always-malloc"}}, dir.path());
  const auto status = probe.wait_for(60s);
  ASSERT_TRUE(status) << "the leak probe did not end within 60 s";
  const auto report = probe.stderr_text();
  if (!c.reported) {
    EXPECT_EQ(*status, 0) << report;
    EXPECT_EQ(report.find("LeakSanitizer"), std::string::npos) << report;
    return;
  }
  EXPECT_NE(*status, 0) << report;
  EXPECT_NE(report.find("detected memory leaks"), std::string::npos) << report;
  EXPECT_NE(report.find("libcairo.so"), std::string::npos) << report;
  EXPECT_NE(report.find("in g_malloc"), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(Probe, LeakCheck,
                         testing::Values(LeakCase{"Leaking", {}, true}, LeakCase{"Freeing", {"--free"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
