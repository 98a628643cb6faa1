// Every demonstration state, painted at the window sizes people use, keeps its texts and marks
// inside their cards, chips, rows and buttons, its controls inside their boxes, and the
// controls of its accessibility tree inside the window.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/launch/launch_spec.h"
#include "app/launch/shot.h"
#include "kavra_ui/a11y/access_node.h"
#include "support/scene_boxes.h"
#include "support/test_name.h"

namespace maps::app {
namespace {

using kavra_test::PlacedControl;

struct FrameCase {
  std::string flags;  // space-separated demonstration flags
  std::string size;
  std::string theme;
  std::string status;  // a status text set after the flags, when not empty
};

// What the real services and the location portal have been seen to put into the status.
constexpr std::string_view kPortalError =
    "Location unavailable: location portal unavailable: GDBus.Error:org.freedesktop.DBus.Python.KeyError: "
    "Traceback (most recent call last):\n  File \"/usr/lib/python3/dist-packages/dbus/service.py\", line 715, in "
    "_message_cb\n    retval = candidate_method(self, *args, **keywords)\nKeyError: 'accuracy'";
constexpr std::string_view kTimeout =
    "Search failed: Timeout was reached: Operation timed out after 15000 milliseconds with 0 out of 0 bytes "
    "received";

std::string case_name(const ::testing::TestParamInfo<FrameCase>& info) {
  std::string name = info.param.flags.empty() ? "sample" : info.param.flags;
  if (!info.param.status.empty()) name += info.param.status == kTimeout ? "_timeout" : "_portal_error";
  name += "_" + info.param.size + "_" + info.param.theme;
  return support::test_name(name);
}

std::vector<FrameCase> all_cases() {
  // The sample state, the flags of `kavra-maps --help` one at a time, the panel option's modes
  // and search results in front of a narrow window's map.
  std::vector<std::string> flags{""};
  for (const auto& flag : maps_launch_spec().flags) flags.push_back(flag);
  for (const char* extra : {"--panel directions", "--panel transit", "--nav-closed --search"})
    flags.emplace_back(extra);
  std::vector<FrameCase> cases;
  for (const auto& f : flags) {
    for (const char* size : {"1280x800", "720x800", "480x800", "1280x380"}) {
      for (const char* theme : {"light", "dark"}) cases.push_back({f, size, theme, ""});
    }
  }
  // The smallest windows with the map in front: the card, the search bar and the map buttons
  // share the top of the window.
  for (const char* f : {"--nav-closed", "--nav-closed --search", "--nav-closed --pois", "--nav-closed --offline"}) {
    for (const char* size : {"480x380", "360x640"}) {
      for (const char* theme : {"light", "dark"}) cases.push_back({f, size, theme, ""});
    }
  }
  for (const char* f : {"", "--nav-closed"}) {
    for (const char* size : {"1280x800", "480x800"}) {
      for (const std::string_view status : {kPortalError, kTimeout}) {
        cases.push_back({f, size, "light", std::string(status)});
      }
    }
  }
  return cases;
}

kavra_ui::launch::LaunchArgs args_for(const FrameCase& c) {
  std::vector<std::string> words{"--shot-size", c.size, "--theme", c.theme};
  std::string_view rest = c.flags;
  while (!rest.empty()) {
    const auto space = rest.find(' ');
    words.emplace_back(rest.substr(0, space));
    rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
  }
  const auto spec = maps_launch_spec();
  const std::vector<std::string_view> views(words.begin(), words.end());
  auto parsed = kavra_ui::launch::LaunchArgs::parse({spec.flags, spec.options}, views);
  EXPECT_TRUE(parsed.has_value()) << parsed.error();
  return parsed.value_or(kavra_ui::launch::LaunchArgs{});
}

void collect(const kavra_ui::a11y::AccessNode& node, std::vector<PlacedControl>& out) {
  if (node.bounds && node.flags.actionable)
    out.push_back({node.id_text.value_or(node.name.value_or("?")), *node.bounds});
  for (const auto& child : node.children) collect(child, out);
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += "\n  " + line;
  return out;
}

class FrameBoxes : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameBoxes, MarksControlsAndAccessibleControlsStayInTheirBoxes) {
  kavra_ui::text::TextRenderer text;
  const auto args = args_for(GetParam());
  auto app = app_from_launch_args(args);
  if (!GetParam().status.empty()) app.model.status = GetParam().status;
  auto shot = paint_shot_frame(std::move(app), args, text);
  ASSERT_TRUE(shot.has_value()) << shot.error();
  const Rect window{0.0, 0.0, static_cast<double>(shot->size.width), static_cast<double>(shot->size.height)};

  EXPECT_EQ(joined(kavra_test::marks_outside_their_boxes(shot->scene, window)), "");
  // The floating card is a window of the desktop's, over the application's: checked on its own.
  kavra_ui::scene::Scene floating;
  paint_floating_card(*shot, text, floating);
  EXPECT_EQ(joined(kavra_test::marks_outside_their_boxes(floating, window)), "") << "the floating card";

  std::vector<PlacedControl> controls;
  for (const auto& control : shot->app.controls) {
    const auto described = shot->app.describe_panel_command(control.command);
    controls.push_back({described ? described->id : std::string("undescribed"), control.rect});
  }
  // The navigation card's header and End button take presses too.
  if (shot->app.navigation_card_in_window()) {
    controls.push_back({"navigation card header", shot->app.nav_card_rect});
    controls.push_back({"navigation card End", shot->app.nav_end_rect});
  }
  EXPECT_EQ(joined(kavra_test::controls_outside_their_boxes(shot->scene, window, controls)), "");

  std::vector<PlacedControl> accessible;
  if (const auto tree = shot->app.accessibility_tree()) collect(*tree, accessible);
  EXPECT_FALSE(accessible.empty()) << "the accessibility tree lists controls";
  EXPECT_EQ(joined(kavra_test::controls_outside_window(window, accessible)), "");
}

INSTANTIATE_TEST_SUITE_P(DemonstrationFlags, FrameBoxes, ::testing::ValuesIn(all_cases()), case_name);

}  // namespace
}  // namespace maps::app
