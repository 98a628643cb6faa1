// The states where texts and controls were seen leaving their boxes or becoming unreachable,
// painted as the shot paints them and read back from the recorded scene.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/launch/shot.h"
#include "kavra_ui/scene/scene.h"
#include "sample/sample_data.h"
#include "support/launch_args.h"

namespace maps::app {
namespace {

using kavra_ui::scene::Element;
using kavra_ui::scene::Scene;
using kavra_ui::scene::TextOp;

struct TextRun {
  std::string text;
  Rect box;  // the line's extent on screen
};

// Collects every text draw of the scene in paint order, so callers that take the first match get
// the earliest painted one. Only the transform's translation is read: the box starts at (x0, y0 +
// top_offset) and takes its width and height from the shaped text, so scaled or rotated text would
// be boxed as if unscaled.
std::vector<TextRun> runs(const Scene& scene) {
  std::vector<TextRun> out;
  for (const Element& e : scene.elements()) {
    const auto* t = std::get_if<TextOp>(&e);
    if (t == nullptr) continue;
    const double x = t->transform.x0, y = t->transform.y0 + t->text->top_offset();
    out.push_back({t->text->text(), {x, y, x + t->text->width(), y + t->text->height()}});
  }
  return out;
}

// The first run that starts with `prefix`, among those that begin inside `within` when given.
std::optional<TextRun> run_starting(const Scene& scene, std::string_view prefix,
                                    std::optional<Rect> within = std::nullopt) {
  // Runs are scanned in paint order and the first that passes both filters wins; the `within`
  // filter only looks at the box's top-left corner, so a run that starts inside the region but
  // spills out of it still counts.
  for (const TextRun& r : runs(scene)) {
    if (!r.text.starts_with(prefix)) continue;
    // The region test is half-open: a run starting exactly on `within->x1` or `within->y1` is
    // outside, one starting on `x0` or `y0` is inside.
    if (within &&
        !(r.box.x0 >= within->x0 && r.box.x0 < within->x1 && r.box.y0 >= within->y0 && r.box.y0 < within->y1)) {
      continue;
    }
    return r;
  }
  return std::nullopt;
}

// Strict comparisons, so boxes that only share an edge do not overlap: a.x1 == b.x0 gives false.
// `inside` is inclusive, so a rect is inside an equal rect.
bool overlap(Rect a, Rect b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }
bool inside(Rect inner, Rect outer) {
  return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}

// Holds one text renderer that every paint of a test uses, including the repaints some tests make
// through `paint_shot_frame` directly.
class PanelStates : public ::testing::Test {
 protected:
  // The frame the flags describe, with `adjust` applied to the application first.
  ShotFrame paint(std::vector<std::string> words, void (*adjust)(MapsApp&) = nullptr) {
    // The application is built from the flags, then `adjust` changes it, then it is painted, so
    // the frame shows the adjusted state rather than the one the flags alone describe.
    const auto args = support::launch_args_of(words);
    auto app = app_from_launch_args(args);
    if (adjust) adjust(app);
    auto shot = paint_shot_frame(std::move(app), args, text);
    EXPECT_TRUE(shot.has_value());
    return std::move(*shot);
  }

  // The first offline-panel hit of kind K.
  template <typename K>
  static std::optional<Rect> first_hit(const MapsApp& app) {
    // The kind of each hit is a variant; the first hit in list order whose kind holds K is
    // returned, or nullopt when none does.
    for (const auto& hit : app.offline_panel.offline_panel_hits) {
      if (std::holds_alternative<K>(hit.kind)) return hit.rect;
    }
    return std::nullopt;
  }

  kavra_ui::text::TextRenderer text;
};

// A multi-line status with a newline, used to check that the chip flattens it to one shortened
// line.
constexpr std::string_view kTraceback =
    "Location unavailable: GDBus.Error:org.freedesktop.DBus.Python.KeyError: Traceback (most recent call "
    "last):\n  File \"/usr/lib/python3/dist-packages/dbus/service.py\", line 715, in _message_cb\nKeyError: "
    "'accuracy'";

TEST_F(PanelStates, StatusChipShowsOneEllipsizedLineOnTheFreeMapAndTheModelKeepsTheWholeText) {
  for (const char* size : {"1280x800", "480x800"}) {
    // The status is set before the only paint, so the chip is laid out from the long text.
    auto shot = paint({"--shot-size", size}, [](MapsApp& app) { app.model.status = std::string(kTraceback); });
    const auto chip = run_starting(shot.scene, "Location unavailable");
    ASSERT_TRUE(chip) << size;
    EXPECT_EQ(chip->text.find('\n'), std::string::npos) << size;
    EXPECT_TRUE(chip->text.ends_with("…")) << chip->text;
    // Shortening happens only in the painted text; the model still holds the traceback byte for
    // byte.
    EXPECT_EQ(shot.app.model.status, kTraceback);
    const Rect vp = shot.app.viewport;
    // With the side panel docked the chip must start at least 12 px right of the panel's right
    // edge; otherwise it must start 16 px in from the viewport's left edge.
    const double free_left = shot.app.side_panel_docked() ? shot.app.side_panel_rect().x1 + 12.0 : vp.x0 + 16.0;
    EXPECT_GE(chip->box.x0, free_left) << size;
    // The right limit removes a 16 px margin, a 40 px button and a 12 px gap: a viewport ending at
    // x = 1280 lets the chip reach at most x = 1212.
    EXPECT_LE(chip->box.x1, vp.x1 - 16.0 - 40.0 - 12.0) << size << ": clear of the map buttons";
  }
}

TEST_F(PanelStates, OfflineCardStaysPutAndTheSuggestionsLieOverItTakingThePressesUnderThem) {
  for (const char* size : {"1280x800", "1280x720", "800x600"}) {
    auto open = paint({"--offline", "--shot-size", size});
    // The same flags painted twice, once with the suggestions left open and once closed, so any
    // move of the card can only come from the list.
    auto closed = paint({"--offline", "--shot-size", size}, [](MapsApp& app) { app.offline_panel.search.close(); });
    // The offline panel's hit of kind None is taken as the card's own rect.
    const auto card_of = [&](const MapsApp& app) { return first_hit<offline_hit::None>(app); };
    ASSERT_TRUE(card_of(open.app) && card_of(closed.app)) << size;
    EXPECT_EQ(*card_of(open.app), *card_of(closed.app)) << size << ": the card neither moves nor grows with the list";
    // Every line of the card lies where it lies without the list.
    for (const char* line : {"Detail (zoom levels)", "≈ ", "Cached on disk", "Downloaded areas"}) {
      const auto with = run_starting(open.scene, line);
      const auto without = run_starting(closed.scene, line);
      ASSERT_TRUE(with && without) << size << " " << line;
      // Only the top edge is compared, so a line may change width between the two frames without
      // failing.
      EXPECT_EQ(with->box.y0, without->box.y0) << size << " " << line;
    }

    const Rect field = open.app.offline_panel.layout->field;
    // The suggestion list is assumed to hang directly below the search field, as wide as the field
    // and as tall as `list_height()`.
    const Rect list{field.x0, field.y1, field.x1, field.y1 + open.app.offline_panel.search.list_height()};
    ASSERT_GT(list.height(), 0.0) << "the scenario opens the suggestions";
    // The list is painted after everything of the card.
    const auto suggestion = run_starting(open.scene, open.app.offline_panel.results.front().name, list);
    ASSERT_TRUE(suggestion) << size;
    // `order` counts every scene element, not only texts, starting at 1. The last card line seen
    // wins, while only the first suggestion draw is kept; if no card line is found,
    // `last_card_line` stays 0 and the check passes trivially.
    std::size_t order = 0, suggestion_order = 0, last_card_line = 0;
    for (const Element& e : open.scene.elements()) {
      ++order;
      const auto* t = std::get_if<TextOp>(&e);
      if (t == nullptr) continue;
      const std::string_view s = t->text->text();
      if (s.starts_with("Cached on disk") || s.starts_with("Detail (zoom")) last_card_line = order;
      if (s == open.app.offline_panel.results.front().name && suggestion_order == 0) suggestion_order = order;
    }
    EXPECT_GT(suggestion_order, last_card_line) << size;
    // What it covers takes no press: only the card's and the list's own shields lie under it.
    for (const auto& hit : open.app.offline_panel.offline_panel_hits) {
      // Hits that do not touch the list are skipped, and so is any hit as large as the whole
      // viewport, which would otherwise overlap the list in every frame.
      if (!overlap(hit.rect, list) || hit.rect == open.app.viewport) continue;
      EXPECT_TRUE(std::holds_alternative<offline_hit::None>(hit.kind)) << size;
    }
    // Once closed, all four saved areas can be pressed.
    const auto regions = std::ranges::count_if(closed.app.offline_panel.offline_panel_hits, [](const OfflineHit& h) {
      return std::holds_alternative<offline_hit::Region>(h.kind);
    });
    // The expected count is capped at four: a model with six regions gives four Region hits, one
    // with two gives two.
    EXPECT_EQ(static_cast<std::size_t>(regions), std::min<std::size_t>(closed.app.model.regions.size(), 4)) << size;
  }
}

TEST_F(PanelStates, ShortWindowKeepsDownloadAndClearAllOnTheCardInsideTheWindow) {
  for (const char* size : {"1280x380", "480x380", "1280x300"}) {
    // The suggestions, when open, lie over the card and whatever it holds (above).
    auto shot = paint({"--offline", "--shot-size", size}, [](MapsApp& app) { app.offline_panel.search.close(); });
    const Rect vp = shot.app.viewport;
    const auto card = first_hit<offline_hit::None>(shot.app);
    const auto download = first_hit<offline_hit::Download>(shot.app);
    const auto clear = first_hit<offline_hit::ClearAll>(shot.app);
    ASSERT_TRUE(card && download && clear) << size;
    EXPECT_TRUE(inside(*card, vp)) << size;
    EXPECT_TRUE(inside(*download, *card)) << size;
    EXPECT_TRUE(inside(*clear, *card)) << size;
    // Whatever is cut off has no hit: every delete button listed lies on the card above the buttons.
    for (const auto& hit : shot.app.offline_panel.offline_panel_hits) {
      if (std::holds_alternative<offline_hit::Region>(hit.kind)) {
        // Each listed area's hit must end at or above the Download button's top, so no area row
        // shares space with the buttons below it.
        EXPECT_LE(hit.rect.y1, download->y0) << size;
      }
    }
  }
}

TEST_F(PanelStates, ChosenAreaNameAndAddressAndTheDownloadLabelKeepApart) {
  auto shot = paint({"--offline"}, [](MapsApp& app) {
    auto& panel = app.offline_panel;
    panel.search.close();
    // Takes a copy of the first sample area and renames it, so the sample data must hold at least
    // one area.
    SearchHit museum = sample_area_hits().front();
    museum.name = "Deutsches Museum";
    museum.detail = "1, Museumsinsel, Isarvorstadt, München";
    panel.selected = museum;
  });
  const auto name = run_starting(shot.scene, "Deutsches Museum");
  const auto detail = run_starting(shot.scene, "1, Museumsinsel");
  ASSERT_TRUE(name && detail);
  // The address must start at least 8 px after the name ends.
  EXPECT_GE(detail->box.x0, name->box.x1 + 8.0) << "the address starts after the bold name";

  const auto label = run_starting(shot.scene, "Download Deutsch");
  const auto button = first_hit<offline_hit::Download>(shot.app);
  ASSERT_TRUE(label && button);
  // The label must keep at least 7.5 px of button on each side, so a label that grows to fill the
  // button fails.
  EXPECT_GE(label->box.x0 - button->x0, 7.5) << label->text;
  EXPECT_GE(button->x1 - label->box.x1, 7.5) << label->text;
}

TEST_F(PanelStates, StatusChipShowsAServiceStatusWholeFrom720PxAndBesideOrBelowTheCard) {
  const std::vector<std::string> statuses{"Searching…", "Routing failed (offline estimate shown): timed out",
                                          "Map imagery unavailable offline — reconnect and try again"};
  for (const char* size : {"720x800", "760x800", "800x600", "900x800", "1280x800"}) {
    for (const auto& status : statuses) {
      // The first paint runs with one request in flight; the status is then set on the application
      // that paint returned and the frame is painted again, so the status replaces whatever the
      // first paint put there.
      auto shot = paint({"--shot-size", size}, [](MapsApp& app) { app.in_flight = 1; });
      shot.app.model.status = status;
      auto again = paint_shot_frame(std::move(shot.app), support::launch_args_of({"--shot-size", size}), text);
      ASSERT_TRUE(again.has_value());
      // Only the first four characters are searched, since a shortened chip no longer matches the
      // whole status.
      const auto chip = run_starting(again->scene, status.substr(0, 4));
      ASSERT_TRUE(chip) << size << " " << status;
      // Whole, or shortened by a few characters at most where the free map is narrow.
      if (chip->text != status) {
        EXPECT_TRUE(chip->text.ends_with("…")) << size << " " << chip->text;
        // `size()` counts bytes, so the 40-byte minimum includes the three bytes "…" takes in
        // UTF-8.
        EXPECT_GE(chip->text.size(), 40u) << size << " " << chip->text;
      }
      const MapsApp& app = again->app;
      if (app.navigation_card_in_window()) {
        EXPECT_FALSE(overlap(chip->box, app.navigation_card_rect())) << size << " " << status;
      }
      // The chip must start at or right of the side panel's right edge, whether the panel is
      // docked or not.
      EXPECT_GE(chip->box.x0, app.side_panel_rect().x1) << size;
      // The accessibility tree is dereferenced directly, so this test needs it to be present in
      // every frame.
      EXPECT_EQ(app.accessibility_tree()->description, status) << "the tree holds the whole status";
    }
  }
}

TEST_F(PanelStates, DownloadCurrentViewIsNotShortenedWhereItsButtonHoldsIt) {
  for (const auto& [size, theme] : std::vector<std::pair<const char*, const char*>>{
           {"1280x800", "light"}, {"1280x800", "dark"}, {"1280x720", "light"}, {"2560x1600", "light"}}) {
    auto shot = paint({"--offline", "--shot-size", size, "--theme", theme},
                      [](MapsApp& app) { app.offline_panel.search.close(); });
    // Matches whatever follows "Download ", so any shortened form of the label is caught by the
    // exact comparison below.
    const auto label = run_starting(shot.scene, "Download ");
    ASSERT_TRUE(label) << size;
    EXPECT_EQ(label->text, "Download current view") << size << " " << theme;
  }
}

TEST_F(PanelStates, NarrowOpenPanelHasNothingOfTheMapOverItAndThePlaceholderEndsWithAnEllipsis) {
  for (const char* panel : {"directions", "explore"}) {
    auto shot = paint({"--panel", panel, "--shot-size", "360x640"}, [](MapsApp& app) {
      // The query is cleared so the search bar paints its placeholder, and a long status is set so
      // the chip has to find room beside the open panel.
      app.model.query.clear();
      app.model.status = "Routing failed (offline estimate shown): timed out";
    });
    const MapsApp& app = shot.app;
    ASSERT_TRUE(app.map_navigation_open);
    const Rect side = app.side_panel_rect();
    // No map button, overflow button or status chip over the panel.
    EXPECT_FALSE(std::ranges::any_of(
        app.controls, [](const Control& c) { return std::holds_alternative<panel_command::Overflow>(c.command); }))
        << panel;
    // No semantic control may have an id starting with "maps.control:", which keeps the map's own
    // buttons out of the tree while the panel is open.
    for (const auto& control : app.semantic_controls()) {
      EXPECT_FALSE(control.description.id.starts_with("maps.control:")) << panel << " " << control.description.id;
    }
    const auto chip = run_starting(shot.scene, "Routing failed");
    ASSERT_TRUE(chip) << panel;
    EXPECT_FALSE(overlap(chip->box, side)) << panel << ": the chip lies at the panel's foot";
    const auto placeholder = run_starting(shot.scene, "Search places");
    ASSERT_TRUE(placeholder) << panel;
    EXPECT_TRUE(placeholder->text.ends_with("…")) << placeholder->text;
    // The placeholder must end at least 34 px before the search bar's right edge.
    EXPECT_LE(placeholder->box.x1, app.search_bar_rect().x1 - 34.0) << placeholder->text;
  }
}

TEST_F(PanelStates, TransitLegLineStopsAtTheLastDotAndOneStopIsSingular) {
  auto shot = paint({"--panel", "transit"}, [](MapsApp& app) {
    auto& legs = app.model.transit.at(app.model.transit_choice).legs;
    // Every leg with a line gets exactly one stop, so the leg detail has to use the singular
    // "stop".
    for (auto& leg : legs) {
      if (!leg.line.empty()) leg.num_stops = 1;
    }
  });
  const auto detail = run_starting(shot.scene, "Goetheplatz → alight");
  ASSERT_TRUE(detail);
  EXPECT_TRUE(detail->text.ends_with("· 1 stop")) << detail->text;

  // The vertical 3-px lines of the leg list: one fewer than the legs, none below the last dot.
  const auto& legs = shot.app.model.transit.at(shot.app.model.transit_choice).legs;
  std::vector<kavra_ui::scene::Point> dots;
  std::vector<kavra_ui::scene::Line> lines;
  for (const Element& e : shot.scene.elements()) {
    if (const auto* f = std::get_if<kavra_ui::scene::FillOp>(&e)) {
      const auto* dot = std::get_if<kavra_ui::scene::Circle>(&f->shape);
      // Dots are filled circles of radius exactly 4 and leg lines are strokes exactly 3 px wide;
      // both are picked out by exact floating-point comparison.
      if (dot && dot->radius == 4.0) dots.push_back(dot->centre);
    } else if (const auto* s = std::get_if<kavra_ui::scene::StrokeOp>(&e)) {
      const auto* line = std::get_if<kavra_ui::scene::Line>(&s->shape);
      if (line && s->style.width == 3.0) lines.push_back(*line);
    }
  }
  // A leg's line starts at its dot and ends at the next leg's dot.
  std::size_t leg_lines = 0;
  for (const auto& line : lines) {
    // A line counts as a leg line only if it starts exactly on a dot's centre; a line from
    // anywhere else is ignored and never fails the end-point check.
    const auto starts_at_dot = std::ranges::find(dots, line.p0) != dots.end();
    if (!starts_at_dot) continue;
    ++leg_lines;
    EXPECT_NE(std::ranges::find(dots, line.p1), dots.end()) << "a leg line ends at the next dot";
  }
  // Four legs must give three lines: each leg but the last joins its dot to the next one.
  EXPECT_EQ(leg_lines, legs.size() - 1);
}

TEST_F(PanelStates, DirectionStepTextStartsAfterItsCircle) {
  auto shot = paint({"--panel", "directions"});
  const auto step = run_starting(shot.scene, "Continue onto Pettenkoferstraße");
  ASSERT_TRUE(step);
  for (const Element& e : shot.scene.elements()) {
    const auto* f = std::get_if<kavra_ui::scene::FillOp>(&e);
    const auto* circle = f ? std::get_if<kavra_ui::scene::Circle>(&f->shape) : nullptr;
    // Step circles are told apart from other fills by their radius of exactly 13.
    if (circle == nullptr || circle->radius != 13.0) continue;
    // A circle belongs to the step if its centre lies between the text's top and 16 px below the
    // text's bottom.
    if (circle->centre.y < step->box.y0 || circle->centre.y > step->box.y1 + 16.0) continue;
    // The circle's right edge must end at least 4 px before the text starts; only the first
    // matching circle is checked before the test returns.
    EXPECT_LE(circle->centre.x + circle->radius, step->box.x0 - 4.0);
    return;
  }
  ADD_FAILURE() << "no step circle beside the step";
}

TEST_F(PanelStates, NavigationCardIsAsHighAsItsContent) {
  auto shot = paint({});
  ASSERT_TRUE(shot.app.navigation_card_in_window());
  const Rect card = shot.app.navigation_card_rect();
  // Both texts are searched only among runs that start inside the card, so the same text elsewhere
  // on the map does not count.
  const auto remaining = run_starting(shot.scene, "3.3 km remaining", card);
  const auto duration = run_starting(shot.scene, "6 min", card);
  ASSERT_TRUE(remaining && duration);
  const double content_bottom = std::max(remaining->box.y1, duration->box.y1);
  // The space from the lower of the two texts to the card's bottom must be between 4 and 16 px, so
  // a card that is too tall or clips its last line fails.
  EXPECT_LE(card.y1 - content_bottom, 16.0);
  EXPECT_GE(card.y1 - content_bottom, 4.0);
}

TEST_F(PanelStates, NarrowWindowWithThePanelOpenShowsNoPoiCardOrScaleBarOverIt) {
  auto shot = paint({"--pois", "--shot-size", "480x800"});
  ASSERT_TRUE(shot.app.map_navigation_open);
  // Any run starting with this title would mean the place card was painted.
  EXPECT_FALSE(run_starting(shot.scene, "Hofbräuhaus · ")) << "no card title";
  const auto directions = std::ranges::count_if(shot.app.controls, [](const Control& c) {
    return std::holds_alternative<panel_command::PoiDirections>(c.command);
  });
  EXPECT_EQ(directions, 0);
  const Rect panel = shot.app.side_panel_rect();
  for (const TextRun& r : runs(shot.scene)) {
    // Texts ending in " m" or " km" are checked; one fails only if it overlaps the panel and
    // starts within the panel's bottom 40 px.
    if (r.text.ends_with(" m") || r.text.ends_with(" km")) {
      EXPECT_FALSE(overlap(r.box, panel) && r.box.y0 > panel.y1 - 40.0) << r.text << " over the panel's foot";
    }
  }
}

TEST_F(PanelStates, NarrowNavigationCardLeavesTheSearchBarItsResultsAndTheMapButtons) {
  for (const char* size : {"480x800", "480x380", "360x640"}) {
    auto shot = paint({"--nav-closed", "--shot-size", size});
    const MapsApp& app = shot.app;
    ASSERT_TRUE(app.navigation_card_in_window()) << size;
    const Rect card = app.navigation_card_rect();
    EXPECT_TRUE(inside(card, app.viewport)) << size;
    EXPECT_FALSE(overlap(card, app.search_bar_rect())) << size;
    // Indices 0 to 3 are the four map buttons; each must stay clear of the card, the search bar
    // and the menu button.
    for (std::size_t i = 0; i < 4; ++i) {
      const Rect button = app.map_control_rect(i);
      EXPECT_FALSE(overlap(card, button)) << size << " button " << i;
      EXPECT_FALSE(overlap(app.search_bar_rect(), button)) << size << " button " << i;
      // The menu button's rect is dereferenced, so it has to be present in these narrow frames.
      EXPECT_FALSE(overlap(*app.menu_button_rect(), button)) << size << " button " << i;
      const double cx = (button.x0 + button.x1) / 2.0, cy = (button.y0 + button.y1) / 2.0;
      // A press at the button's centre must hit that same button, so hit testing agrees with where
      // the button is placed.
      EXPECT_EQ(app.hit_map_control(cx, cy), i) << size << ": the button takes a press at its centre";
    }
  }
  // With results typed after "/", the results take the card's place.
  auto searching = paint({"--nav-closed", "--search", "--shot-size", "480x800"});
  // With search results showing, the card is not in the window and both of its rects are left at
  // their empty default.
  EXPECT_FALSE(searching.app.navigation_card_in_window());
  EXPECT_EQ(searching.app.nav_card_rect, Rect{});
  EXPECT_EQ(searching.app.nav_end_rect, Rect{});
}

}  // namespace
}  // namespace maps::app
