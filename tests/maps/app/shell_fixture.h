/*
 * Builds the app from sample_model and sample_basemap through AppHarness and adds helpers that
 * feed it user input. Each helper wraps one event in a fresh EventContext carrying the given
 * modifiers and passes it to handle_event with the shared state. It then returns that context, so
 * tests can read what the app set on it.
 */
#pragma once
// A scenario application on a 1280 x 800 viewport with a clock the test moves, and the
// events a user would send it.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app_harness.h"
#include "kavra_ui/input/event.h"

namespace maps::app::testing {

class ShellFixture : public ::testing::Test, protected AppHarness {
 protected:
  ShellFixture() : AppHarness(sample_model(), false, sample_basemap()) { app.viewport = {0.0, 0.0, 1280.0, 800.0}; }

  using AppHarness::send;

  // The using declaration above keeps AppHarness's own send overloads callable next to this one;
  // without it, this overload would hide them.
  kavra_ui::input::EventContext send(const kavra_ui::input::Event& event, kavra_ui::input::Modifiers modifiers = {}) {
    kavra_ui::input::EventContext ctx;
    ctx.modifiers = modifiers;
    app.handle_event(event, ctx, state);
    return ctx;
  }
  kavra_ui::input::EventContext move_to(double x, double y) { return send(kavra_ui::input::PointerMove{x, y}); }
  kavra_ui::input::EventContext press() { return send(kavra_ui::input::PointerButton{0, true}); }
  kavra_ui::input::EventContext release() { return send(kavra_ui::input::PointerButton{0, false}); }
  // Returns the context of the press, not the release, so callers see what the press itself did.
  kavra_ui::input::EventContext click_at(double x, double y) {
    move_to(x, y);
    auto ctx = press();
    release();
    return ctx;
  }
  kavra_ui::input::EventContext key(std::string character, kavra_ui::input::Modifiers modifiers = {}) {
    kavra_ui::input::Key k;
    k.character = std::move(character);
    return send(k, modifiers);
  }
  kavra_ui::input::EventContext named(kavra_ui::input::NamedKey name, bool pressed = true) {
    kavra_ui::input::Key k;
    k.named = name;
    k.pressed = pressed;
    return send(k);
  }

  // A point of the map far from every marker, map button and panel.
  Point empty_map_point() const {
    // Scans a grid in 20 px steps, x from 700 to 1160 and y from 120 to 740, row by row, and
    // returns the first clear point. A clear point hits no map control. It lies more than 60 px
    // from a spot 26 px above each projected place, and more than 40 px from each projected POI.
    // If no point qualifies, the test is marked failed and a default Point is returned.
    const MapView view = app.project_to_screen();
    for (double y = 120.0; y < 760.0; y += 20.0) {
      for (double x = 700.0; x < 1180.0; x += 20.0) {
        bool clear = app.hit_map_control(x, y) == kNoControl;
        for (const auto& place : app.model.places) {
          const Point p = map_view_to_screen(view, place.pos);
          clear = clear && std::hypot(p.x - x, p.y - 26.0 - y) > 60.0;
        }
        for (const auto& poi : app.view_pois) {
          const Point p = map_view_to_screen(view, {poi.lat, poi.lon});
          clear = clear && std::hypot(p.x - x, p.y - y) > 40.0;
        }
        if (clear) return {x, y};
      }
    }
    ADD_FAILURE() << "no empty map point";
    return {};
  }

  // Projects the model's centre at the model's zoom into world pixels.
  WorldPx centre_px() const { return project_px(app.model.center.lat, app.model.center.lon, app.model.zoom); }
};

}  // namespace maps::app::testing
