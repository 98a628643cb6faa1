// The floating cards of the map chrome: the opened point of interest with its details and a
// Directions button, the search dropdown and the endpoint suggestions.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/chrome/chrome.h"
#include "app/object/maps_app.h"
#include "app/paint/palette.h"
#include "app/paint/primitives.h"
#include "geo/geo.h"
#include "kavra_ui/text/text_metrics.h"
#include "kavra_ui/widget/button.h"
#include "model/model.h"
#include "search_box/local_search.h"
#include "search_box/search_box.h"

namespace maps::app {

namespace {

// Height of each dropdown row slot; a row's drawn rectangle is this minus the tight spacing q,
// which leaves a q-pixel gap before the next row.
constexpr double kRowHeight = 46.0;
// Both dropdowns show at most this many entries; further results or suggestions are not drawn and
// get no hit rectangle.
constexpr std::size_t kMaxRows = 6;

// One line of the point-of-interest card: the text, the glyph drawn at its left, and whether it is
// painted in the accent colour like a link.
struct DetailRow {
  std::string text;
  std::string_view glyph;
  bool link = false;
};

// Rows come out in a fixed order (address, opening hours, phone, website), each only when present;
// an empty address string is skipped just like an absent optional, and only the website is marked
// as a link.
std::vector<DetailRow> detail_rows(const Poi& poi) {
  std::vector<DetailRow> rows;
  if (!poi.address.empty()) rows.push_back({poi.address, "◎", false});
  if (poi.opening_hours) rows.push_back({*poi.opening_hours, "◷", false});
  if (poi.phone) rows.push_back({*poi.phone, "✆", false});
  if (poi.website) rows.push_back({*poi.website, "⚓", true});
  return rows;
}

// Line heights follow the app's text scale, so every vertical offset built from them grows with
// the text size.
double line_height(const MapsApp& app, float size) {
  return kavra_ui::text_metrics::line_height_px(size, app.text_scale);
}

// The card under a field and the rectangles of its rows, shared by both dropdowns.
struct Dropdown {
  Rect card;
  std::vector<Rect> rows;
};

// Card height is 2p + kRowHeight·count − q, placed p below the field and as wide as it, with rows
// inset p on each side. With p = 8, q = 4 and three rows the card is 150 tall, rows span
// y0+8..y0+50, y0+54..y0+96 and y0+100..y0+142, leaving 8 below the last. A count of zero still
// gives a card of height 2p − q with no rows.
Dropdown dropdown_geometry(Rect field, std::size_t count, double p, double q) {
  const auto k = static_cast<double>(count);
  Dropdown d{Rect{field.x0, field.y1 + p, field.x1, field.y1 + p + 2.0 * p + kRowHeight * k - q}, {}};
  for (std::size_t i = 0; i < count; ++i) {
    const double yi = d.card.y0 + p + kRowHeight * static_cast<double>(i);
    d.rows.push_back(Rect{field.x0 + p, yi, field.x1 - p, yi + kRowHeight - q});
  }
  return d;
}

// Name and address as a two-line block with the distance from the reference point at the right.
void draw_place_row(const MapsApp& app, kavra_ui::app::DrawContext& ctx, Rect row, const Place& place, double p,
                    double q) {
  const auto& theme = ctx.theme;
  const std::string distance = format_distance(haversine_m(place.pos, reference_point(app.model)));
  const double d = measure_text(ctx.text, distance, 11.0f);
  const double l13 = line_height(app, 13.0f);
  const double l11 = line_height(app, 11.0f);
  // Centres the name line plus the address line inside the row's drawn height of kRowHeight − q.
  const double top = row.y0 + ((kRowHeight - q) - l13 - l11) / 2.0;
  // The 30 px indent leaves room for the dot each caller draws centred 14 px from the row's left
  // edge.
  const double tx = row.x0 + 30.0;
  // Both text lines stop 8 px short of the distance label, so a long name is fitted to the space
  // instead of overlapping it.
  const double width = (row.x1 - tx) - (d + 8.0);
  // The distance is right-aligned p inside the row and shifted down by half the difference of the
  // two line heights, so the smaller text sits centred against the name line.
  draw_text_right(ctx.scene, ctx.text, ctx.transform, distance, theme.accent, row.x1 - p, top + (l13 - l11) / 2.0,
                  11.0f);
  draw_text_fitted(ctx.scene, ctx.text, ctx.transform, place.name, theme.ink, tx, top, 13.0f, width);
  draw_text_fitted(ctx.scene, ctx.text, ctx.transform, place.address, theme.ink_muted, tx, top + l13, 11.0f, width);
}

}  // namespace

void draw_poi_card(MapsApp& app, kavra_ui::app::DrawContext& ctx) {
  // A narrow window's open panel covers the map the card would float over.
  if (!app.opened_poi || (app.is_narrow() && app.map_navigation_open)) return;
  // The opened id is looked up among the currently visible points; if it is no longer among them
  // nothing is drawn, and opened_poi is left set.
  const auto it = std::ranges::find_if(app.view_pois, [&](const Poi& poi) { return poi.id == *app.opened_poi; });
  if (it == app.view_pois.end()) return;
  const Poi& poi = *it;
  const auto& theme = ctx.theme;
  const double m = app.spacing.margin();
  const double s1 = app.spacing.tight();
  const double s2 = app.spacing.small();
  const double s3 = app.spacing.medium();
  const auto rows = detail_rows(poi);
  const double l18 = line_height(app, 18.0f);
  const double l12 = line_height(app, 12.0f);

  const double xl = app.free_map_left();
  const double xr = app.viewport.x1 - m;
  // Width is kept between 200 and 360; when the free map span is narrower than 200 the card starts
  // at its left edge xl and runs past xr.
  const double w = std::clamp(xr - xl, 200.0, 360.0);
  const double x0 = std::max((xl + xr) / 2.0 - w / 2.0, xl);
  const double x1 = x0 + w;
  const double n = static_cast<double>(rows.size());
  // Sums the stacked layout: top margin, title line, tight gap, category line, one small gap plus
  // one line per detail row, medium gap, the 36 px button and bottom margin, rounded up to a whole
  // pixel.
  const double h = std::ceil(2.0 * m + l18 + s1 + l12 + n * (l12 + s2) + s3 + 36.0);
  // The bottom edge is fixed 54 px above the viewport bottom, so extra detail rows make the card
  // grow upward.
  const double bottom = app.viewport.y1 - 54.0;
  const double top = bottom - h;
  const Rect card{x0, top, x1, bottom};
  shadow_card(ctx.scene, ctx.transform, card, theme, 16.0);
  // The card's Absorb entry is pushed before the close and Directions entries; running it does
  // nothing and it gets no accessible description.
  app.controls.push_back({card, panel_command::Absorb{}});
  // A 5 px strip along the left edge in the category's colour.
  fill_rounded_box(ctx.scene, ctx.transform, Rect{x0, top, x0 + 5.0, bottom}, category_colour(theme, poi.category),
                   16.0);

  // The 26 px close square sits s2 inside the top-right corner; the title is ellipsized to end s2
  // before it.
  const Rect close{x1 - s2 - 26.0, top + s2, x1 - s2, top + s2 + 26.0};
  draw_text_centred(ctx.scene, ctx.text, ctx.transform, "✕", theme.ink_muted, close.x0, close.x1,
                    text_top_centered(close.y0, 26.0, 14.0f, app.text_scale), 14.0f);
  app.controls.push_back({close, panel_command::ClosePoi{}});

  const double tx = x0 + m;
  const double cw = (x1 - m) - tx;
  const std::string name =
      ellipsize(ctx.text, poi.name, 18.0f, (x1 - s2 - 26.0 - s2) - tx, kavra_ui::text::weight::bold);
  draw_text_weighted_at(ctx.scene, ctx.text, ctx.transform, name, theme.ink, tx, top + m, 18.0f, 3);

  double y = top + m + l18 + s1;
  const std::string_view label = category_label(poi.category);
  draw_text_at(ctx.scene, ctx.text, ctx.transform, label, theme.accent, tx, y, 12.0f);
  // The optional kind follows the category label after a 10 px gap, fitted to the width left on
  // that line.
  if (poi.kind) {
    const double lw = measure_text(ctx.text, label, 12.0f);
    draw_text_fitted(ctx.scene, ctx.text, ctx.transform, fmt::format("· {}", *poi.kind), theme.ink_muted,
                     tx + lw + 10.0, y, 12.0f, cw - lw - 10.0);
  }
  y += l12;
  for (const auto& row : rows) {
    y += s2;
    draw_text_at(ctx.scene, ctx.text, ctx.transform, row.glyph, theme.ink_muted, tx, y, 12.0f);
    draw_text_fitted(ctx.scene, ctx.text, ctx.transform, row.text, row.link ? theme.accent : theme.ink, tx + 20.0, y,
                     12.0f, cw - 20.0);
    y += l12;
  }
  // The Directions button spans the text column below the last row after a medium gap; its 36 px
  // height is the constant counted in h above.
  const Rect button{tx, y + s3, x1 - m, y + s3 + 36.0};
  kavra_ui::widget::Button{.radius = 9.0,
                           .label = "Directions",
                           .tooltip = std::nullopt,
                           .rect = button,
                           .hovered = false,
                           .label_size = 13.0f,
                           .style = kavra_ui::widget::button::style_main,
                           .label_lines = 1,
                           .alpha = 255}
      .paint(ctx.scene, ctx.transform, ctx.text, theme);
  app.controls.push_back({button, panel_command::PoiDirections{}});
}

void draw_search_dropdown(MapsApp& app, kavra_ui::app::DrawContext& ctx) {
  const auto& theme = ctx.theme;
  // Like the endpoint dropdown, this takes spacing from the theme rather than app.spacing, using
  // small as p and tight as q for dropdown_geometry.
  const double p = Spacing{theme.spacing}.small();
  const double q = Spacing{theme.spacing}.tight();
  const auto& results = app.search_box.results;
  const std::size_t k = std::min(results.size(), kMaxRows);
  const Dropdown d = dropdown_geometry(app.search_bar_rect(), k, p, q);
  shadow_card(ctx.scene, ctx.transform, d.card, theme, 12.0);
  // The backdrop hit covering the whole card is pushed before the row hits.
  app.search_box.row_hits.push_back({d.card, search_target::Backdrop{}});
  for (std::size_t i = 0; i < k; ++i) {
    const Rect row = d.rows[i];
    const Place& place = results[i];
    const double cy = (row.y0 + row.y1) / 2.0;
    // The result that is the model's current selection gets an outlined row behind it.
    if (app.model.selected && *app.model.selected == place.id) {
      hairline_card(ctx.scene, ctx.transform, row, theme, 8.0);
    }
    fill_dot(
        ctx.scene, ctx.transform,
        {.centre = {row.x0 + 14.0, cy}, .radius = 6.0, .colour = mix_colour(theme.accent, theme.background, 0.78f)});
    fill_dot(ctx.scene, ctx.transform, {.centre = {row.x0 + 14.0, cy}, .radius = 2.4, .colour = theme.accent});
    draw_place_row(app, ctx, row, place, p, q);
    // The row's hit carries the index into search_box.results, which run_panel_command checks
    // against the results' size before use.
    app.search_box.row_hits.push_back({row, search_target::Result{i}});
  }
}

void draw_endpoint_suggestions(MapsApp& app, kavra_ui::app::DrawContext& ctx) {
  auto& editor = app.endpoint_editor;
  // Only the field being edited shows suggestions, and only once its rectangle has been recorded.
  if (editor.active == EndpointField::None) return;
  const bool origin = editor.active == EndpointField::Origin;
  const auto& painted = origin ? editor.origin_rect : editor.destination_rect;
  if (!painted) return;
  const Rect field = *painted;
  const auto& theme = ctx.theme;
  const double p = Spacing{theme.spacing}.small();
  const double q = Spacing{theme.spacing}.tight();
  const auto& suggestions = origin ? editor.origin_suggestions : editor.destination_suggestions;
  // Hits name their field as 0 for origin and 1 for destination.
  const auto field_index = static_cast<std::uint8_t>(origin ? 0 : 1);
  // With no suggestions, blank or whitespace-only input shows nothing, and any other input shows a
  // 34 px "Searching…" card whose hit absorbs presses.
  if (suggestions.empty()) {
    const auto& input = origin ? editor.origin_input : editor.destination_input;
    if (trim_unicode(input.text()).empty()) return;
    const Rect card{field.x0, field.y1 + p, field.x1, field.y1 + p + 34.0};
    shadow_card(ctx.scene, ctx.transform, card, theme, 12.0);
    editor.hits.push_back({card, EndpointHitKind::Absorb, field_index, 0});
    draw_text_at(ctx.scene, ctx.text, ctx.transform, "Searching…", theme.ink_muted, field.x0 + 12.0, card.y0 + 11.0,
                 12.0f);
    return;
  }
  const std::size_t k = std::min(suggestions.size(), kMaxRows);
  const Dropdown d = dropdown_geometry(field, k, p, q);
  shadow_card(ctx.scene, ctx.transform, d.card, theme, 12.0);
  editor.hits.push_back({d.card, EndpointHitKind::Absorb, field_index, 0});
  // The commands of the panel under the open suggestions take no press until they close.
  std::erase_if(app.controls, [&](const Control& c) {
    const Rect& r = c.rect;
    // Strict overlap test, so a control that only touches the card's edge is kept. Only controls
    // with a description are removed; Absorb and CloseNavigation entries describe to nothing and
    // stay.
    const bool covered = r.x0 < d.card.x1 && d.card.x0 < r.x1 && r.y0 < d.card.y1 && d.card.y0 < r.y1;
    return covered && app.describe_panel_command(c.command).has_value();
  });
  for (std::size_t i = 0; i < k; ++i) {
    const Rect row = d.rows[i];
    const Place& place = suggestions[i];
    fill_dot(ctx.scene, ctx.transform,
             {.centre = {row.x0 + 14.0, (row.y0 + row.y1) / 2.0},
              .radius = 6.0,
              .colour = category_colour(theme, place.category)});
    draw_place_row(app, ctx, row, place, p, q);
    // The suggestion hit carries the row index into the active field's suggestion list.
    editor.hits.push_back({row, EndpointHitKind::Suggestion, field_index, i});
  }
}

}  // namespace maps::app
