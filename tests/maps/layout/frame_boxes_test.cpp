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
#include "search_box/search_box.h"
#include "support/launch_args.h"
#include "support/scene_boxes.h"
#include "support/test_name.h"

namespace maps::app {
namespace {

using kavra_test::PlacedControl;

// One demonstration state in one theme, painted at each of `sizes`.
struct FrameCase {
  std::string flags;  // space-separated demonstration flags
  std::vector<std::string> sizes;
  std::string theme;
  std::string status;  // a status text set after the flags, when not empty
  std::string label;   // names a second set of sizes for the same flags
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
  if (!info.param.label.empty()) name += "_" + info.param.label;
  name += "_" + info.param.theme;
  return support::test_name(name);
}

std::vector<FrameCase> all_cases() {
  // The sample state, the flags of `kavra-maps --help` one at a time, every value of the panel
  // option and search results in front of a narrow window's map, at the window sizes people use
  // from a phone to a large screen, and a short one.
  std::vector<std::string> flags{""};
  for (const auto& flag : maps_launch_spec().flags) flags.push_back(flag);
  for (const char* extra : {"--panel explore", "--panel directions", "--panel transit", "--nav-closed --search"})
    flags.emplace_back(extra);
  const std::vector<std::string> sizes{"360x640",  "480x800",  "720x800",   "800x600",
                                       "1024x768", "1280x800", "2560x1600", "1280x380"};
  // A card pinned halfway back from the desktop lies where the pointer drags it, over whatever
  // is there, until it is dropped: it is looked at in the windows where it lies on the map.
  const std::vector<std::string> handoff_sizes{"1280x800", "720x800", "480x800", "1280x380"};
  std::vector<FrameCase> cases;
  for (const auto& f : flags) {
    const bool handoff = f.starts_with("--floating-navigation-return");
    for (const char* theme : {"light", "dark"}) cases.push_back({f, handoff ? handoff_sizes : sizes, theme, "", ""});
  }
  // The smallest windows with the map in front: the card, the search bar and the map buttons
  // share the top of the window.
  for (const char* f : {"--nav-closed", "--nav-closed --search", "--nav-closed --pois", "--nav-closed --offline"}) {
    for (const char* theme : {"light", "dark"}) cases.push_back({f, {"480x380", "360x640"}, theme, "", "small"});
  }
  for (const char* f : {"", "--nav-closed"}) {
    for (const std::string_view status : {kPortalError, kTimeout}) {
      cases.push_back({f, {"1280x800", "800x600", "720x800", "480x800", "360x640"}, "light", std::string(status), ""});
    }
  }
  return cases;
}

kavra_ui::launch::LaunchArgs args_for(const FrameCase& c, const std::string& size) {
  std::vector<std::string> words{"--shot-size", size, "--theme", c.theme};
  std::string_view rest = c.flags;
  while (!rest.empty()) {
    const auto space = rest.find(' ');
    words.emplace_back(rest.substr(0, space));
    rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
  }
  return support::launch_args_of(words);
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

// What a press can reach in this frame: the surface in front's targets (the sheet's, the
// offline panel's), else the map's controls and the navigation card's header and End button.
std::vector<PlacedControl> pressable(const MapsApp& app, const std::vector<PlacedControl>& accessible) {
  if (app.sheet.is_open()) return accessible;
  std::vector<PlacedControl> out;
  if (app.offline_panel.open) {
    for (const auto& hit : app.offline_panel.offline_panel_hits) {
      if (std::holds_alternative<offline_hit::None>(hit.kind) || hit.rect == app.viewport) continue;
      out.push_back({"offline panel hit", hit.rect});
    }
    return out;
  }
  for (const auto& control : app.controls) {
    const auto described = app.describe_panel_command(control.command);
    if (described) out.push_back({described->id, control.rect});
  }
  // While the card is handed between the desktop and the window it is drawn scaled about its
  // centre for a moment; at rest it lies where its hits are.
  const auto t = app.floating.presentation_transform(app.navigation_card_rect());
  const bool at_rest = t.xx == 1.0 && t.yy == 1.0 && t.x0 == 0.0 && t.y0 == 0.0;
  if (app.navigation_card_in_window() && at_rest) {
    out.push_back({"navigation card header", app.nav_card_rect});
    out.push_back({"navigation card End", app.nav_end_rect});
  }
  for (const auto& control : accessible) {
    if (at_rest || control.name != "maps.navigation.end") out.push_back(control);
  }
  return out;
}

// Texts of the system's own that end with "…" without being shortened.
std::vector<std::string> whole_texts(const MapsApp& app) {
  return {app.model.status, "Loading map…", std::string(kSearchPlaceholder)};
}

class FrameBoxes : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameBoxes, MarksControlsAndAccessibleControlsStayInTheirBoxesUncoveredAndReadable) {
  kavra_ui::text::TextRenderer text;
  for (const auto& size : GetParam().sizes) {
    SCOPED_TRACE(size);
    const auto args = args_for(GetParam(), size);
    auto app = app_from_launch_args(args);
    if (!GetParam().status.empty()) app.model.status = GetParam().status;
    auto shot = paint_shot_frame(std::move(app), args, text);
    ASSERT_TRUE(shot.has_value()) << shot.error();
    const Rect window{0.0, 0.0, static_cast<double>(shot->size.width), static_cast<double>(shot->size.height)};

    EXPECT_EQ(joined(kavra_test::marks_outside_their_boxes(shot->scene, window)), "");
    EXPECT_EQ(joined(kavra_test::texts_cut_short(shot->scene, window, whole_texts(shot->app))), "");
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
    // A card on its way back from the desktop is drawn over the window until it is dropped.
    if (!GetParam().flags.starts_with("--floating-navigation-return")) {
      EXPECT_EQ(
          joined(kavra_test::controls_under_later_surfaces(shot->scene, window, pressable(shot->app, accessible))), "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(DemonstrationFlags, FrameBoxes, ::testing::ValuesIn(all_cases()), case_name);

}  // namespace
}  // namespace maps::app
