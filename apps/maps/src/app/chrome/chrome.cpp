// What floats over the map once the canvas, the side panel and the scale bar are painted.

#include "app/chrome/chrome.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "app/object/maps_app.h"
#include "app/paint/primitives.h"
#include "kavra_ui/widget/button.h"
#include "kavra_ui/widget/tooltip.h"
#include "search_box/search_box.h"

namespace maps::app {

namespace {

using kavra_ui::widget::Button;
using kavra_ui::widget::ButtonFace;

// Every button built here draws a single label line at full alpha.
Button toolkit_button(std::optional<double> radius, std::string label, std::optional<std::string> tooltip, Rect rect,
                      bool hovered, float size, std::uint8_t style) {
  return Button{.radius = radius,
                .label = std::move(label),
                .tooltip = std::move(tooltip),
                .rect = rect,
                .hovered = hovered,
                .label_size = size,
                .style = style,
                .label_lines = 1,
                .alpha = 255};
}

Point centre_of(Rect r) { return {(r.x0 + r.x1) * 0.5, (r.y0 + r.y1) * 0.5}; }

constexpr std::array<std::string_view, 4> kLevelNames{"Free flowing", "Moderate", "Heavy", "Standstill"};

}  // namespace

// Four 40 px squares stacked in a column 16 px in from the area's right edge. Tops at 16, 64, 116
// and 168 leave an 8 px gap after the first square and 12 px after the others.
std::array<Rect, 4> map_control_layout(Rect area) {
  const double right = area.x1 - 16.0;
  const double left = right - 40.0;
  std::array<Rect, 4> rects{};
  constexpr std::array<double, 4> tops{16.0, 64.0, 116.0, 168.0};
  for (std::size_t i = 0; i < rects.size(); ++i) {
    rects[i] = Rect{left, area.y0 + tops[i], right, area.y0 + tops[i] + 40.0};
  }
  return rects;
}

bool is_error_status(std::string_view status) {
  // Lowercases through unsigned char, because std::tolower is undefined for negative char values,
  // then looks for any of the four words as a substring. "Route request FAILED" and "Permission
  // denied" both count.
  std::string lower(status);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::ranges::any_of(std::array<std::string_view, 4>{"failed", "unavailable", "denied", "error"},
                             [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

bool status_chip_shown(std::string_view status, std::uint32_t in_flight) {
  // An empty status is never shown. Otherwise the chip shows while requests are in flight, while
  // the text contains an ellipsis character, or when the text reads as an error.
  if (status.empty()) return false;
  return in_flight != 0 || status.find("…") != std::string_view::npos || is_error_status(status);
}

Rect MapsApp::map_control_rect(std::size_t index) const {
  // Indices past 3 give the last rect instead of throwing.
  return map_control_layout(map_control_area).at(std::min<std::size_t>(index, 3));
}

// Each rect is half-open, so an x equal to its right edge misses it. Returns the first rect hit,
// or kNoControl when none is.
std::uint8_t MapsApp::hit_map_control(double x, double y) const {
  const auto rects = map_control_layout(map_control_area);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const Rect& r = rects[i];
    if (r.x0 <= x && x < r.x1 && r.y0 <= y && y < r.y1) return static_cast<std::uint8_t>(i);
  }
  return kNoControl;
}

namespace {

void draw_map_buttons(MapsApp& app, kavra_ui::app::DrawContext& ctx) {
  const Theme& theme = ctx.theme;
  // Rects come from map_control_rect, which clamps the index, so any entries past the fourth would
  // share the last square.
  for (std::size_t i = 0; i < kMapButtons.size(); ++i) {
    const Rect rect = app.map_control_rect(i);
    const bool hovered = app.hovered_control == i;
    const auto& spec = kMapButtons[i];
    toolkit_button(10.0, std::string(spec.label), std::string(spec.tooltip), rect, hovered, spec.label_size, 0)
        .paint(ctx.scene, ctx.transform, ctx.text, theme);
    const auto [cx, cy] = centre_of(rect);
    // Button 2 gets a ring with a centre dot and four ticks reaching from 6.3 to 9 px out.
    if (i == 2) {
      stroke_ring(ctx.scene, ctx.transform, {.centre = {cx, cy}, .radius = 6.0, .width = 2.0, .colour = theme.accent});
      fill_dot(ctx.scene, ctx.transform, {.centre = {cx, cy}, .radius = 2.0, .colour = theme.accent});
      for (const auto [dx, dy] : std::array<Point, 4>{{{0, -9}, {0, 9}, {-9, 0}, {9, 0}}}) {
        stroke_segment(
            ctx.scene, ctx.transform,
            {.from = {cx + 0.7 * dx, cy + 0.7 * dy}, .to = {cx + dx, cy + dy}, .width = 2.0, .colour = theme.accent});
      }
    } else if (i == 3) {
      // While traffic is hidden, the three dots are mixed towards the button's foreground colour.
      // While it is shown, they keep full colour and the button gets an accent outline.
      const auto fg = ButtonFace::colors(theme, 0, hovered).fg;
      if (app.traffic_shown) stroke_rounded_box(ctx.scene, ctx.transform, rect, theme.accent, 10.0, 1.0);
      const std::array<std::pair<double, Colour>, 3> dots{
          {{-8.0, theme.danger}, {0.0, theme.warning}, {8.0, theme.success}}};
      for (const auto& [dy, colour] : dots) {
        const Colour c = app.traffic_shown ? colour : mix_colour(colour, fg, 0.55f);
        fill_dot(ctx.scene, ctx.transform, {.centre = {cx, cy + dy}, .radius = 3.2, .colour = c});
      }
    }
  }
}

void draw_traffic_legend(MapsApp& app, kavra_ui::app::DrawContext& ctx, const MapPalette& palette) {
  // The theme is copied, so lowering the card's surface alpha leaves ctx.theme untouched.
  Theme card_theme = ctx.theme;
  card_theme.surface.a *= 0.96f;
  const double x0 = app.free_map_left();
  const double y1 = app.viewport.y1 - app.margin();
  auto& text = ctx.text;
  if (!app.traffic.segments.empty()) {
    // The card is 180 × 118 px. Its left edge sits at the free map's left, and its bottom at the
    // viewport's bottom margin.
    const double top = y1 - 118.0;
    shadow_card(ctx.scene, ctx.transform, Rect{x0, top, x0 + 180.0, y1}, card_theme, 12.0);
    draw_text_weighted_at(ctx.scene, text, ctx.transform, "Traffic", ctx.theme.card_ink, x0 + 12.0, top + 12.0, 12.0f,
                          2);
    if (app.traffic.source) {
      // The source text starts 8 px after the "Traffic" title and is fitted into the room left
      // before the card's 12 px right padding.
      const double sx = x0 + 12.0 + measure_text(text, "Traffic", 12.0f) + 8.0;
      draw_text_fitted(ctx.scene, text, ctx.transform, fmt::format("· {}", *app.traffic.source),
                       ctx.theme.card_ink_muted, sx, top + 12.0, 10.0f, x0 + 168.0 - sx);
    }
    const auto counts = traffic_level_counts(app.traffic);
    const std::array<Colour, 4> colours{palette.traffic_free, palette.traffic_moderate, palette.traffic_heavy,
                                        palette.traffic_standstill};
    for (std::size_t level = 0; level < 4; ++level) {
      // Rows are 19 px apart, starting 34 px below the card's top. Each row has an 18 × 6 swatch,
      // the level's name, and its count right-aligned.
      const double y = top + 34.0 + 19.0 * static_cast<double>(level);
      fill_rounded_box(ctx.scene, ctx.transform, Rect{x0 + 12.0, y + 3.0, x0 + 30.0, y + 9.0}, colours[level], 3.0);
      draw_text_at(ctx.scene, text, ctx.transform, kLevelNames[level], ctx.theme.card_ink, x0 + 38.0, y, 11.0f);
      draw_text_right(ctx.scene, text, ctx.transform, std::to_string(counts[level]), ctx.theme.card_ink_muted,
                      x0 + 168.0, y, 11.0f);
    }
    // Without segments, the card is replaced by a one-line chip.
    return;
  }
  constexpr std::string_view kNoData = "No traffic data";
  const double w = measure_text(text, kNoData, 12.0f);
  // The chip's text starts 27 px in and ends 13 px before the right edge, so the width is the text
  // plus 40.
  const Rect chip{x0, y1 - 32.0, x0 + w + 40.0, y1};
  shadow_card(ctx.scene, ctx.transform, chip, card_theme, 16.0);
  fill_dot(ctx.scene, ctx.transform,
           {.centre = {x0 + 16.0, y1 - 16.0}, .radius = 3.6, .colour = ctx.theme.card_ink_muted});
  draw_text_at(ctx.scene, text, ctx.transform, kNoData, ctx.theme.card_ink, x0 + 27.0,
               text_top_centered(chip.y0, chip.height(), 12.0f, app.text_scale), 12.0f);
}

void draw_menu_button(MapsApp& app, kavra_ui::app::DrawContext& ctx, Rect rect) {
  // The label is empty, so the three lines drawn below are the button's only mark.
  toolkit_button(12.0, "", std::string("Menu"), rect, false, 14.0f, 0)
      .paint(ctx.scene, ctx.transform, ctx.text, ctx.theme);
  const auto [cx, cy] = centre_of(rect);
  const Colour ink = app.map_navigation_open ? ctx.theme.accent : ctx.theme.ink;
  for (const double d : {-5.0, 0.0, 5.0}) {
    stroke_segment(ctx.scene, ctx.transform,
                   {.from = {cx - 8.0, cy + d}, .to = {cx + 8.0, cy + d}, .width = 2.0, .colour = ink});
  }
  // Registers the press region. Hits are appended to controls in paint order.
  app.controls.push_back({rect, panel_command::ToggleNavigation{}});
}

void draw_search_field(MapsApp& app, kavra_ui::app::DrawContext& ctx) {
  const Rect field = app.search_bar_rect();
  const double cy = (field.y0 + field.y1) * 0.5;
  auto& box = app.search_box;
  // row_hits is rebuilt every frame, starting with the whole field; extend_panel_hits later moves
  // these hits into controls.
  box.row_hits.clear();
  box.row_hits.push_back({field, search_target::Field{}});
  if (box.open) {
    raised_box(ctx.scene, ctx.transform, field, ctx.theme.surface, ctx.theme.field_outline, 12.0, 2.0);
  } else {
    shadow_card(ctx.scene, ctx.transform, field, ctx.theme, 12.0);
  }
  stroke_ring(ctx.scene, ctx.transform,
              {.centre = {field.x0 + 22.0, cy - 1.0}, .radius = 6.0, .width = 2.0, .colour = ctx.theme.ink_muted});
  stroke_segment(ctx.scene, ctx.transform,
                 {.from = {field.x0 + 26.5, cy + 3.5},
                  .to = {field.x0 + 31.0, cy + 8.0},
                  .width = 2.0,
                  .colour = ctx.theme.ink_muted});
  auto& input = box.input;
  // The input text is reset from the model query every frame, so the model stays the source of the
  // text.
  input.set_text(app.model.query);
  input.focused = box.open;
  if (box.open) {
    input.focus_visible = true;
  } else {
    // A closed box drops the input's focus and interaction state.
    input.reset_interaction();
  }
  // Leaves 36 px on the left for the magnifier and 34 px on the right for the clear button.
  const Rect input_rect{field.x0 + 36.0, field.y0, field.x1 - 34.0, field.y1};
  // A narrow field shortens the placeholder where it ends, not where the field cuts it.
  if (app.model.query.empty()) {
    // The placeholder is shortened to fit the input's width less 2 px, using the input's text
    // size, or 14 when none is set.
    input.set_placeholder(
        ellipsize(ctx.text, kSearchPlaceholder, input.text_size.value_or(14.0f), input_rect.width() - 2.0));
  }
  input.apply_layout_external(input_rect);
  input.draw(ctx.scene, ctx.transform, ctx.text, ctx.theme, ctx.presence);
  if (!app.model.query.empty()) {
    const double cx = field.x1 - 21.0;
    fill_dot(ctx.scene, ctx.transform, {.centre = {cx, cy}, .radius = 10.0, .colour = ctx.theme.background});
    stroke_segment(
        ctx.scene, ctx.transform,
        {.from = {cx - 4.0, cy - 4.0}, .to = {cx + 4.0, cy + 4.0}, .width = 1.8, .colour = ctx.theme.ink_muted});
    stroke_segment(
        ctx.scene, ctx.transform,
        {.from = {cx + 4.0, cy - 4.0}, .to = {cx - 4.0, cy + 4.0}, .width = 1.8, .colour = ctx.theme.ink_muted});
    // The clear hit area is a 22 px wide strip around the cross, inset 10 px from the field's top
    // and bottom.
    box.row_hits.push_back(
        {Rect{field.x1 - 32.0, field.y0 + 10.0, field.x1 - 10.0, field.y1 - 10.0}, search_target::Clear{}});
  }
}

void draw_status_chip(MapsApp& app, kavra_ui::app::DrawContext& ctx) {
  // As wide as its text where the band allows, else one ellipsized line (an error that comes
  // with a service's traceback); the model and the accessibility tree keep the whole text.
  const std::string& status = app.model.status;
  const std::string whole = one_line(status);
  // The 36 px cover the 28 px before the text and 8 px after it.
  const double want = measure_text(ctx.text, whole, 12.0f) + 36.0;
  const auto band = app.status_chip_band(want);
  // The chip is as wide as wanted but no wider than the band, except that a band narrower than 64
  // px still allows 64.
  const double w = std::min(want, std::max(band.right - band.left, 64.0));
  // Centres the chip on the viewport when it fits, otherwise slides it into the band. The max
  // keeps the upper bound no lower than the lower one, which std::clamp requires; when the chip is
  // wider than the band, it then starts at band.left. Example: viewport 0–800, band 500–760, want
  // 200: w = 200, the range is 600–660, mid = 600, and the chip spans 500–700.
  const double mid = std::clamp((app.viewport.x0 + app.viewport.x1) * 0.5, band.left + w * 0.5,
                                std::max(band.left + w * 0.5, band.right - w * 0.5));
  // The shown line is cut to the room left after the 36 px of padding.
  const std::string line = ellipsize(ctx.text, whole, 12.0f, w - 36.0);
  const Rect chip{mid - w * 0.5, band.top, mid + w * 0.5, band.top + kStatusChipHeight};
  shadow_card(ctx.scene, ctx.transform, chip, ctx.theme, 15.0);
  fill_dot(ctx.scene, ctx.transform,
           {.centre = {chip.x0 + 16.0, (chip.y0 + chip.y1) * 0.5},
            .radius = 4.0,
            .colour = is_error_status(status) ? ctx.theme.danger : ctx.theme.accent});
  draw_text_at(ctx.scene, ctx.text, ctx.transform, line, ctx.theme.ink, chip.x0 + 28.0,
               text_top_centered(chip.y0, chip.height(), 12.0f, app.text_scale), 12.0f);
}

void draw_overflow_button(MapsApp& app, kavra_ui::app::DrawContext& ctx, Rect rect) {
  toolkit_button(10.0, "", std::string("More"), rect, false, 14.0f, 0)
      .paint(ctx.scene, ctx.transform, ctx.text, ctx.theme);
  const bool menu_open = app.context_menu.is_open();
  // A download counts as running only while its total is non-zero and has not yet been reached.
  const bool downloading = app.tiles.download_total != 0 && app.tiles.download_done < app.tiles.download_total;
  if (menu_open || downloading) stroke_rounded_box(ctx.scene, ctx.transform, rect, ctx.theme.accent, 10.0, 1.0);
  const auto [cx, cy] = centre_of(rect);
  for (const double dx : {-6.0, 0.0, 6.0}) {
    fill_dot(ctx.scene, ctx.transform,
             {.centre = {cx + dx, cy}, .radius = 1.9, .colour = menu_open ? ctx.theme.accent : ctx.theme.ink});
  }
  app.controls.push_back({rect, panel_command::Overflow{}});
}

}  // namespace

// Moves each search hit into controls as a Search command, then clears the list. A second call in
// the same frame therefore adds only the hits recorded since the first call, and no emptied,
// moved-from entries remain.
void extend_panel_hits(MapsApp& app) {
  for (auto& hit : app.search_box.row_hits) {
    app.controls.push_back({hit.rect, panel_command::Search{std::move(hit.target)}});
  }
  app.search_box.row_hits.clear();
}

// Paint order here is stacking order: later parts lie over earlier ones, and the tooltip lies over
// everything. Hits reach controls in this same order.
void MapsApp::draw_map_chrome(kavra_ui::app::DrawContext& ctx, const MapPalette& palette) {
  if (map_buttons_shown()) draw_map_buttons(*this, ctx);
  // The legend is hidden while the navigation panel is open on a narrow window.
  if (traffic_shown && !(is_narrow() && map_navigation_open)) draw_traffic_legend(*this, ctx, palette);
  if (const auto menu = menu_button_rect()) draw_menu_button(*this, ctx, *menu);
  draw_search_field(*this, ctx);
  // Runs right after the search field, so the field's hits reach controls before those of the chip
  // and the cards.
  extend_panel_hits(*this);
  if (status_chip_visible()) draw_status_chip(*this, ctx);
  draw_poi_card(*this, ctx);
  if (search_dropdown_visible(search_box, model.query)) {
    draw_search_dropdown(*this, ctx);
    // Runs again after the dropdown, whose rows add new hits.
    extend_panel_hits(*this);
  }
  if (model.panel == PanelMode::Directions) draw_endpoint_suggestions(*this, ctx);
  // The modal offline panel lies over the navigation card: its scrim takes every press.
  const bool floating_in_window = model.route.has_value() && !floating.is_attached() && floating_attachment == 0;
  if (navigation_card_in_window() || floating_in_window) {
    draw_navigation_card(ctx);
  } else if (is_narrow()) {
    // When the card is not drawn on a narrow window, its rects are emptied and the hover cleared,
    // so no values from an earlier frame remain.
    nav_card_rect = {};
    nav_end_rect = {};
    nav_end_hover = false;
  }
  if (offline_panel.open) draw_offline_panel(ctx);
  if (const auto overflow = overflow_button_rect()) draw_overflow_button(*this, ctx, *overflow);
  if (context_menu.is_open()) {
    context_menu.draw(ctx.scene, ctx.transform, ctx.text, ctx.theme, kavra_ui::widget::PresenceCtx::empty());
  }
  if (sheet.is_open()) {
    // The sheet is laid out against the viewport every frame before it is drawn.
    sheet.view.layout(viewport, ctx.theme, ctx.text);
    sheet.view.draw(ctx.scene, ctx.transform, ctx.text, ctx.theme, kavra_ui::widget::PresenceCtx::empty());
  }
  // The tooltip host is advanced to the current time before being asked whether it shows; a
  // missing anchor becomes an empty rect.
  tooltip_host.tick(now());
  if (tooltip_host.is_showing()) {
    if (const auto text = tooltip_host.text()) {
      kavra_ui::widget::tooltip::draw_hover_tooltip(ctx.scene, ctx.transform, ctx.text, ctx.theme, *text,
                                                    tooltip_host.anchor().value_or(Rect{}), map_control_area);
    }
  }
}

}  // namespace maps::app
