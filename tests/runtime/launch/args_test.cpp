/*
 * Table-driven tests of LaunchArgs::parse against a fixed table declaring three flags and one
 * value option, alongside the built-in --shot, --shot-size, --theme and --help. Each ArgsCase
 * pairs an argv with the expected result. A failing case only has to produce a non-empty error
 * message. A succeeding case is compared flag by flag and through every accessor. A separate test
 * checks that usage() names each declared and built-in argument with its value form.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "kavra_ui/launch/args.h"

namespace {

using kavra_ui::launch::ArgumentTable;
using kavra_ui::launch::LaunchArgs;
using kavra_ui::launch::ShotSize;
using kavra_ui::launch::ThemeChoice;

// The first list holds flags and the second options that take a value. The parse test loops over
// table.flags, so a flag added here is expected absent in every case that does not list it in
// flags_present.
const ArgumentTable table{{"--empty", "--search", "--nav-closed"}, {"--panel"}};

// Fields are defaulted so each case sets only what differs. name becomes the test's name through
// the generator at the end of the instantiation, so it must be unique and made only of letters,
// digits and underscores.
struct ArgsCase {
  std::string name = {};
  std::vector<std::string_view> argv = {};
  bool ok = {};
  std::vector<std::string> flags_present = {};
  std::optional<std::string> panel = {};
  std::optional<ShotSize> shot_size = {};
  std::optional<std::string> shot_path = {};
  std::optional<ThemeChoice> theme = {};
  bool help = false;
  // Only a table flag or option sets this: "help" alone leaves it false, while "help_short" sets
  // it because --empty is also given.
  bool any_declared = false;
};

class LaunchArgsTable : public testing::TestWithParam<ArgsCase> {};

TEST_P(LaunchArgsTable, ParsesAsDeclared) {
  const auto& c = GetParam();
  const auto parsed = LaunchArgs::parse(table, c.argv);
  // The streamed note shows the parser's error for an unexpected failure, or "parsed" for an
  // unexpected success. error() is read only when there is no value, and the assertion stops the
  // test before the checks below can read either side wrongly.
  ASSERT_EQ(parsed.has_value(), c.ok) << (parsed ? std::string("parsed") : parsed.error());
  if (!c.ok) {
    EXPECT_FALSE(parsed.error().empty());
    return;
  }
  for (const auto& flag : table.flags) {
    // has() is a plain yes or no, so "repeated_flag" lists --empty once even though argv holds it
    // twice.
    const bool expected = std::ranges::find(c.flags_present, flag) != c.flags_present.end();
    EXPECT_EQ(parsed->has(flag), expected) << flag;
  }
  EXPECT_EQ(parsed->value("--panel"), c.panel);
  EXPECT_EQ(parsed->shot_size(), c.shot_size);
  // Presence is compared first, and the text is checked through string() only when a path is
  // expected, e.g. "out/a.png".
  EXPECT_EQ(parsed->shot_path().has_value(), c.shot_path.has_value());
  if (c.shot_path) {
    EXPECT_EQ(parsed->shot_path()->string(), *c.shot_path);
  }
  EXPECT_EQ(parsed->theme(), c.theme);
  EXPECT_EQ(parsed->help(), c.help);
  EXPECT_EQ(parsed->any_declared(), c.any_declared);
}

// The bounds come from the pairs here. "shot_size_largest" accepts 16384 while "shot_size_too_big"
// rejects 16385, and a zero side fails, so each side runs 1 to 16384. A separate option value may
// not be another argument ("option_followed_by_flag"), but the inline form takes "--x". An empty
// inline value is kept for --panel yet rejected for --shot. The last --panel wins, and a trailing
// blank in "Transit " is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchArgsTable,
    testing::Values(
        ArgsCase{.name = "nothing", .ok = true},
        ArgsCase{.name = "flags",
                 .argv = {"--empty", "--search"},
                 .ok = true,
                 .flags_present = {"--empty", "--search"},
                 .any_declared = true},
        ArgsCase{.name = "repeated_flag",
                 .argv = {"--empty", "--empty"},
                 .ok = true,
                 .flags_present = {"--empty"},
                 .any_declared = true},
        ArgsCase{.name = "option_separate",
                 .argv = {"--panel", "Transit "},
                 .ok = true,
                 .panel = "Transit ",
                 .any_declared = true},
        ArgsCase{.name = "option_inline",
                 .argv = {"--panel=directions"},
                 .ok = true,
                 .panel = "directions",
                 .any_declared = true},
        ArgsCase{.name = "option_empty_inline", .argv = {"--panel="}, .ok = true, .panel = "", .any_declared = true},
        ArgsCase{.name = "option_last_wins",
                 .argv = {"--panel", "a", "--panel", "b"},
                 .ok = true,
                 .panel = "b",
                 .any_declared = true},
        ArgsCase{.name = "option_missing_value", .argv = {"--panel"}, .ok = false},
        ArgsCase{.name = "unknown_flag", .argv = {"--bogus"}, .ok = false},
        ArgsCase{.name = "positional", .argv = {"maps.png"}, .ok = false},
        ArgsCase{.name = "flag_with_value", .argv = {"--empty=1"}, .ok = false},
        ArgsCase{.name = "shot_only", .argv = {"--shot", "out/a.png"}, .ok = true, .shot_path = "out/a.png"},
        ArgsCase{.name = "shot_missing_path", .argv = {"--shot"}, .ok = false},
        ArgsCase{.name = "shot_empty_path", .argv = {"--shot="}, .ok = false},
        ArgsCase{.name = "shot_with_size",
                 .argv = {"--shot", "a.png", "--shot-size", "640x480"},
                 .ok = true,
                 .shot_size = ShotSize{640, 480},
                 .shot_path = "a.png"},
        ArgsCase{.name = "shot_size_capital_x",
                 .argv = {"--shot-size=800X600"},
                 .ok = true,
                 .shot_size = ShotSize{800, 600}},
        ArgsCase{.name = "shot_size_zero", .argv = {"--shot-size", "0x600"}, .ok = false},
        ArgsCase{.name = "shot_size_too_big", .argv = {"--shot-size", "16385x10"}, .ok = false},
        ArgsCase{.name = "shot_size_largest",
                 .argv = {"--shot-size", "16384x1"},
                 .ok = true,
                 .shot_size = ShotSize{16384, 1}},
        ArgsCase{.name = "shot_size_one_side", .argv = {"--shot-size", "800"}, .ok = false},
        ArgsCase{.name = "shot_size_signed", .argv = {"--shot-size", "+800x600"}, .ok = false},
        ArgsCase{.name = "shot_size_trailing", .argv = {"--shot-size", "800x600px"}, .ok = false},
        ArgsCase{.name = "shot_size_blank", .argv = {"--shot-size", " 800x600"}, .ok = false},
        ArgsCase{.name = "shot_size_missing", .argv = {"--shot-size"}, .ok = false},
        ArgsCase{.name = "theme_dark", .argv = {"--theme", "dark"}, .ok = true, .theme = ThemeChoice::Dark},
        ArgsCase{.name = "theme_light_inline", .argv = {"--theme=light"}, .ok = true, .theme = ThemeChoice::Light},
        ArgsCase{.name = "theme_unknown", .argv = {"--theme", "blue"}, .ok = false},
        ArgsCase{.name = "help", .argv = {"--help"}, .ok = true, .help = true},
        ArgsCase{.name = "help_short",
                 .argv = {"-h", "--empty"},
                 .ok = true,
                 .flags_present = {"--empty"},
                 .help = true,
                 .any_declared = true},
        ArgsCase{.name = "option_followed_by_flag", .argv = {"--panel", "--empty"}, .ok = false},
        ArgsCase{
            .name = "option_inline_dashes", .argv = {"--panel=--x"}, .ok = true, .panel = "--x", .any_declared = true}),
    [](const auto& info) { return info.param.name; });

// The text must open with "usage: " and the given program name, and each option must be shown with
// its placeholder, e.g. "--panel VALUE".
TEST(LaunchUsage, NamesEveryDeclaredArgument) {
  const auto text = kavra_ui::launch::usage("probe", table);
  EXPECT_TRUE(text.starts_with("usage: probe"));
  // Only substrings are searched for, so the order and separators in the usage text are not
  // checked.
  for (const auto* part : {"--empty", "--search", "--nav-closed", "--panel VALUE", "--shot PATH", "--shot-size WxH",
                           "--theme light|dark", "--help"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
}

}  // namespace
