/*
 * Checks kavra_ui::format::bytes against a table of counts and the texts expected for them, one
 * parameterised case each, named by the count.
 */
#include <gtest/gtest.h>

#include "kavra_ui/format/bytes.h"

namespace {

struct BytesCase {
  std::uint64_t count;
  std::string text;
};

class FormatBytes : public testing::TestWithParam<BytesCase> {};

TEST_P(FormatBytes, DecimalSteps) { EXPECT_EQ(kavra_ui::format::bytes(GetParam().count), GetParam().text); }

// 999'999 expects "1000.0 KB": the unit follows the count, below the next power of 1000, and only
// the shown figure rounds up. The largest 64-bit count still stays in GB.
INSTANTIATE_TEST_SUITE_P(Cases, FormatBytes,
                         testing::Values(BytesCase{0, "0 B"}, BytesCase{999, "999 B"}, BytesCase{1000, "1.0 KB"},
                                         BytesCase{1049, "1.0 KB"}, BytesCase{999'999, "1000.0 KB"},
                                         BytesCase{1'000'000, "1.0 MB"}, BytesCase{47'542'000, "47.5 MB"},
                                         BytesCase{1'000'000'000, "1.0 GB"},
                                         BytesCase{18'446'744'073'709'551'615ull, "18446744073.7 GB"}),
                         [](const auto& info) { return std::to_string(info.param.count); });

}  // namespace
