// Presses on painted frames: what lies over the navigation card takes them, a drag of the card
// starts where the card is, and assistive technology presses what a pointer can.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/launch/shot.h"
#include "kavra_ui/input/event.h"
#include "support/launch_args.h"

namespace maps::app {
namespace {

using kavra_ui::input::EventContext;

// The midpoint of a rectangle, used to aim the pointer at the middle of a painted control.
Point centre(Rect r) { return {(r.x0 + r.x1) / 2.0, (r.y0 + r.y1) / 2.0}; }

// Each test builds an app from launch flags and paints one frame, so hit rectangles such as
// nav_end_rect are laid out. It then feeds pointer events that all share one State.
class PressRouting : public ::testing::Test {
 protected:
  // The frame the flags describe, with `adjust` applied to the application first.
  MapsApp painted(std::vector<std::string> words, const std::function<void(MapsApp&)>& adjust = {}) {
    const auto args = support::launch_args_of(words);
    auto app = app_from_launch_args(args);
    if (adjust) adjust(app);
    // The adjusted app is moved into the painted shot and taken back out, so its rectangles come
    // from that frame.
    auto shot = paint_shot_frame(std::move(app), args, text);
    EXPECT_TRUE(shot.has_value());
    return std::move(shot->app);
  }
  void move_to(MapsApp& app, Point p) {
    // Each event gets a fresh EventContext; only `state` carries over from one event to the next.
    EventContext ctx;
    app.handle_event(kavra_ui::input::PointerMove{p.x, p.y}, ctx, state);
  }
  void button(MapsApp& app, bool pressed) {
    // Button 0 pressed and then released makes one full click.
    EventContext ctx;
    app.handle_event(kavra_ui::input::PointerButton{0, pressed}, ctx, state);
  }

  kavra_ui::text::TextRenderer text;
  kavra_ui::app::State state;
};

TEST_F(PressRouting, TheModalOfflinePanelTakesAPressOnTheNavigationCardsEndButton) {
  auto app = painted({}, [](MapsApp& app) { app.show_offline_panel(); });
  ASSERT_TRUE(app.model.route.has_value());
  ASSERT_TRUE(app.offline_panel.open);
  const Rect end = app.nav_end_rect;
  // The end button must have painted geometry even under the scrim; otherwise the press could miss
  // the card for some other reason and the test would prove nothing.
  ASSERT_GT(end.width(), 0.0) << "the card lies under the panel's scrim";
  move_to(app, centre(end));
  button(app, true);
  button(app, false);
  EXPECT_TRUE(app.model.route.has_value()) << "the route stays";
  EXPECT_FALSE(app.offline_panel.open) << "a press outside the card closes the panel";
  EXPECT_FALSE(app.nav_end_hover);
}

TEST_F(PressRouting, ANarrowWindowsCardStaysUnderThePointerWhenItsDragStarts) {
  auto app = painted({"--nav-closed", "--shot-size", "480x800"});
  ASSERT_TRUE(app.navigation_card_in_window());
  const Rect before = app.navigation_card_rect();
  // The grip is 20 px in from the card's left edge, at its vertical centre.
  const Point grip{app.nav_card_rect.x0 + 20.0, centre(app.nav_card_rect).y};
  move_to(app, grip);
  button(app, true);
  ASSERT_TRUE(app.floating.is_dragging());
  // A 2 px move must shift the card by exactly 2 in x and not at all in y. This shows the card
  // keeps the pointer-to-grip offset from the moment the drag began, rather than jumping.
  move_to(app, {grip.x + 2.0, grip.y});
  const Rect during = app.navigation_card_rect();
  EXPECT_DOUBLE_EQ(during.x0, before.x0 + 2.0);
  EXPECT_DOUBLE_EQ(during.y0, before.y0);
  button(app, false);
  EXPECT_EQ(app.navigation_card_rect(), before) << "released in the window, it docks again";
}

TEST_F(PressRouting, AssistiveTechnologyPressesTheOfflinePanelsTargetsAndTheSheetsButton) {
  // With the area suggestions closed, so that nothing lies over the detail buttons.
  auto offline = painted({"--offline"}, [](MapsApp& app) { app.offline_panel.search.close(); });
  // The detail level is read before activation, so zoom-in can be checked as exactly one step up.
  const auto detail = offline.offline_panel.detail;
  EXPECT_TRUE(offline.activate_control("maps.offline.zoom-in", kavra_ui::app::Activation::Assistive, state));
  EXPECT_EQ(offline.offline_panel.detail, detail + 1);
  EXPECT_TRUE(offline.activate_control("maps.offline.close", kavra_ui::app::Activation::Assistive, state));
  EXPECT_FALSE(offline.offline_panel.open);

  auto sheet = painted({"--attribution"});
  const auto tree = sheet.accessibility_tree();
  ASSERT_TRUE(tree && tree->children.size() == 1);
  // The attribution sheet's tree has a single child, its button, and the button's id is read from
  // the tree rather than written out.
  const std::string button_id = tree->children.front().id_text.value_or("");
  // Assistive activation is refused for a map control lying under the modal sheet, just as a
  // pointer press would be.
  EXPECT_FALSE(sheet.activate_control("maps.control:zoom-in", kavra_ui::app::Activation::Assistive, state))
      << "the map lies under the modal sheet";
  EXPECT_TRUE(sheet.activate_control(button_id, kavra_ui::app::Activation::Assistive, state)) << button_id;
  EXPECT_FALSE(sheet.sheet.is_open());
  // Once the sheet closes, the root of the accessibility tree names the map again.
  EXPECT_EQ(sheet.accessibility_tree()->name, "Maps");
}

TEST_F(PressRouting, ALongInstructionKeepsTheNavigationCardInsideTheWindow) {
  // Two instruction lengths times three window sizes gives six frames, including a short 1280x380
  // window and a narrow 480x800 one. In each, the card must end at least 16 px above the viewport
  // bottom and be at most 200 px tall, and the instruction must be cut with an ellipsis.
  for (const std::size_t length : {400u, 4000u}) {
    for (const char* size : {"1280x800", "1280x380", "480x800"}) {
      auto app = painted({"--nav-closed", "--shot-size", size}, [&](MapsApp& app) {
        std::string instruction;
        while (instruction.size() < length) instruction += "Turn left onto Straße ";
        // This relies on the launched route having at least one step; only the first step's text
        // is replaced.
        app.model.route->steps.front().instruction = instruction;
      });
      ASSERT_TRUE(app.navigation_card_in_window()) << size;
      const Rect card = app.navigation_card_rect();
      EXPECT_LE(card.y1, app.viewport.y1 - 16.0) << length << " " << size;
      EXPECT_LE(card.height(), 200.0) << length << " " << size;
      EXPECT_TRUE(app.nav_instruction.shown.ends_with("…")) << length;
    }
  }
}

}  // namespace
}  // namespace maps::app
