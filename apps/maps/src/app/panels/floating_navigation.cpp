// The floating navigation surface: its description for the desktop, the host's side of the
// floating-surface protocol, the review states of shot mode, and the card itself.
#include "app/panels/floating_navigation.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/object/maps_app.h"
#include "app/paint/primitives.h"
#include "app/panels/labels.h"
#include "geo/geo.h"
#include "kavra_ui/surface/surface.h"
#include "kavra_ui/text/text_metrics.h"

namespace maps::app {

namespace {

using kavra_ui::floating_surface::SurfaceEventKind;

// Insets handed to authored_h in navigation_card_size, so the card's height grows with the text
// scale together with them.
constexpr kavra_ui::text_metrics::Insets kCardInsets{12.0, 15.0, 12.0, 16.0};
// Corner radius shared by the card's two soft outlines, its fill, its edge stroke and its outline
// stroke.
constexpr double kCardRadius = 14.0;
// Horizontal padding from the card's edges to the title, the manoeuvre dot, the separator and the
// totals, and the space left below the totals.
constexpr double kPad = 12.0;
// The grip handed to the desktop is the card grown on every side by this much; a card from x0 =
// 100 to x1 = 460 gets a grip from 92 to 468.
constexpr double kGripGrow = 8.0;
// Desktop rectangle for shot mode's detached states: 360 wide (1180 − 820) and 156 high, unless
// place_floating_navigation replaces the height with nav_card_height.
constexpr Rect kReviewRect{820.0, 120.0, 1180.0, 276.0};
// The first step's instruction takes at most this many lines; a longer one is shortened.
constexpr int kMaxInstructionLines = 3;

// Moves each edge outward by `by`; a negative value shrinks the rectangle.
Rect grown(Rect r, double by) { return {r.x0 - by, r.y0 - by, r.x1 + by, r.y1 + by}; }

double line_height(float size, float scale) { return kavra_ui::text_metrics::line_height_px(size, scale); }

}  // namespace

// The width uses the clamped scale, falling back to 1 when text_scale is not finite, but
// authored_h gets the raw text_scale. Examples: base 360 at 1.25 gives 450, at 5 it is clamped to
// 4 and gives 1440, and NaN gives 360.
Point navigation_card_size(double base_width, float text_scale) {
  const double s = std::isfinite(text_scale) ? std::clamp(static_cast<double>(text_scale), 1.0, 4.0) : 1.0;
  return {std::round(base_width * s), kavra_ui::text_metrics::authored_h(156.0, text_scale, kCardInsets)};
}

// With no route nothing is described. Otherwise the description carries the card's current rect,
// its grip grown by kGripGrow, and a preferred size from a 360 base width at the app's text scale.
std::optional<kavra_ui::floating_surface::SurfaceDescription> MapsApp::navigation_surface(Rect host_rect) const {
  if (!model.route) return std::nullopt;
  const Rect card = navigation_card_rect();
  return kavra_ui::floating_surface::SurfaceDescription{
      .id = kNavigationSurfaceId,
      .title = "Active navigation",
      .key = {"so.kavra.maps", "active-navigation"},
      .host_rect = host_rect,
      .preferred_size = navigation_card_size(360.0, text_scale),
      .rect = card,
      .grip_rect = grown(card, kGripGrow),
      .payload = std::nullopt,
      .placement_kind = 2,
  };
}

// Draws only while there is a route and the floating placement is in use; the card's own draw
// checks the route again.
void MapsApp::draw_floating_surface(kavra_ui::app::DrawContext& ctx) {
  if (model.route && floating.is_in_use()) draw_navigation_card(ctx);
}

// A spec is listed while there is a route and either floating_attachment equals 1 or the placement
// is in use. floating_attachment holds the last Moved/Dropped event's `attached` value, or the 1
// set by place_floating_navigation.
std::vector<kavra_ui::floating_surface::SurfaceSpec> MapsApp::floating_surface_specs() const {
  if (!model.route || (floating_attachment != 1 && !floating.is_in_use())) return {};
  const Rect card = navigation_card_rect();
  return {{kNavigationSurfaceId, card, grown(card, kGripGrow), floating_attachment}};
}

// The id is listed whenever there is a route, even when the card is not floating.
std::vector<std::string> MapsApp::floating_surface_ids() const {
  if (!model.route) return {};
  return {kNavigationSurfaceId};
}

// Events for other ids, or arriving with no route, are ignored. Closed is accepted and does
// nothing.
void MapsApp::handle_floating_event(const kavra_ui::floating_surface::SurfaceEvent& event) {
  if (!model.route || event.surface_id != kNavigationSurfaceId) return;
  switch (event.kind) {
    case SurfaceEventKind::ReattachRequested: floating.reattach_to_app(nav_card_width, nav_card_height, now()); return;
    case SurfaceEventKind::AdoptionConfirmed: floating.confirm_app_adoption(); return;
    case SurfaceEventKind::Moved:
    case SurfaceEventKind::Dropped: {
      const auto rect = kavra_ui::floating_surface::protocol_rect(event.rect);
      // A rect that protocol_rect rejects, or a card not in use or not being dragged, returns
      // before the assignment below, so floating_attachment keeps its previous value.
      if (!rect || !floating.is_in_use() || !floating.is_dragging()) return;
      floating.drag_to_rect(*rect);
      floating_attachment = event.attached;
      return;
    }
    case SurfaceEventKind::Closed: return;
  }
}

// Puts the card into one of shot mode's review states. "attached" only pins the handoff. Every
// other state detaches the card to the review rectangle and marks it as attached value 1. "hover"
// also lights the End button. "returning" and "returned" start a drag back toward the app, and
// "returned" also drops the card there.
void MapsApp::place_floating_navigation(std::string_view state) {
  if (state == "attached") {
    floating.pin_handoff_for_visual_review(1000);
    return;
  }
  // The review window is as high as the card it shows.
  Rect review = kReviewRect;
  // A measured card 180 high makes the review window run from y 120 to 300; before any fit (height
  // 0) it keeps 276.
  if (nav_card_height > 0.0) review.y1 = review.y0 + nav_card_height;
  floating.detach_to_desktop(review, now());
  floating_attachment = 1;
  floating.pin_handoff_for_visual_review(1000);
  if (state == "hover") nav_end_hover = true;
  // "hover", "detached" and any unknown name stop here, leaving the card detached and pinned.
  if (state != "returning" && state != "returned") return;
  // The drag has to begin before the Dropped event below, because handle_floating_event ignores
  // drops when no drag is in progress.
  floating.begin_drag(viewport, surface_rect(), {1000.0, 136.0});
  floating.update_drag(grown(navigation_card_rect(), kGripGrow), {720.0, 360.0}, surface_rect());
  if (state == "returned" && model.route) {
    const Rect card = navigation_card_rect();
    // Sent through handle_floating_event so it passes the same checks; its `attached` of 0
    // overwrites the 1 set above.
    handle_floating_event({SurfaceEventKind::Dropped, kNavigationSurfaceId, {card.x0, card.y0, card.x1, card.y1}, 0});
  }
  floating.pin_handoff_for_visual_review(500);
}

namespace {

// Where the card's lines go, from its left edge, top and width: the header with the End
// button, the manoeuvre with its wrapped instruction and distance, and the totals.
struct CardLines {
  // Height of the End button and of the header row: one 11-px line times 1.5.
  double button_h = 0.0;
  // End's text width plus 20, which leaves the 10 px of left inset that the draw uses on each
  // side.
  double end_w = 0.0;
  double row = 0.0;  // top of the manoeuvre row
  // Left of the instruction: past the 36-px manoeuvre dot and another kPad; this is x0 + 60 with
  // kPad at 12.
  double text_x = 0.0;
  // Never below 1, so a card too narrow for the dot still gives the text measurer a positive wrap
  // width.
  double text_w = 0.0;
  double sep = 0.0;  // the separator's y
  double total_y = 0.0;
  double bottom = 0.0;  // the content's bottom with the card's padding
};

// The instruction's box is as wide as the card leaves it, and `instruction_h` high.
CardLines card_lines(float scale, bool has_step, double x0, double y0, double width, double end_text_w,
                     double instruction_h) {
  // Pure arithmetic from the card's origin. Called at (0, 0) to size the card and at the card's
  // corner to draw it, so both uses get the same offsets.
  CardLines c;
  c.button_h = line_height(11.0f, scale) * 1.5;
  c.end_w = end_text_w + 20.0;
  // Header: 6 above the button, the button, 6 below it, plus 4 before the manoeuvre row.
  c.row = y0 + 6.0 + c.button_h + 6.0 + 4.0;
  const double cx = x0 + kPad + 18.0;
  c.text_x = cx + 18.0 + kPad;
  // For a 360-wide card at x0 = 0: 360 − 12 − 60 = 288.
  c.text_w = std::max(x0 + width - kPad - c.text_x, 1.0);
  double below = c.row + instruction_h;
  if (has_step) below += 2.0 + line_height(12.0f, scale);
  // The separator clears both the 36-high dot and the instruction with its distance line,
  // whichever ends lower, plus 8.
  c.sep = std::max(c.row + 36.0, below) + 8.0;
  c.total_y = c.sep + 8.0;
  c.bottom = c.total_y + line_height(16.0f, scale) + kPad;
  return c;
}

// With no steps the card still shows a generic line instead of an empty instruction.
std::string_view instruction_of(const Route& route) {
  return route.steps.empty() ? std::string_view("Continue on the route")
                             : std::string_view(route.steps.front().instruction);
}

// The longest start of `text` that, ended with "…", wraps into `width` within `height`; the
// whole text when it fits.
std::string shortened_to_lines(kavra_ui::text::TextRenderer& text, std::string_view whole, double width,
                               double height) {
  // Wrapped at 15 px to `width`; the 0.5 slack keeps rounding in the measured height from
  // rejecting text that fills the box exactly.
  const auto fits = [&](std::string_view t) { return text.measure(t, 15.0f, width).height <= height + 0.5; };
  if (fits(whole)) return std::string(whole);
  // Steps back over UTF-8 continuation bytes (10xxxxxx) so a cut never splits a code point.
  const auto boundary = [&](std::size_t at) {
    while (at > 0 && at < whole.size() && (static_cast<unsigned char>(whole[at]) & 0xC0) == 0x80) --at;
    return at;
  };
  // Binary search on the byte length of the kept prefix. lo is the longest length known to fit
  // with "…", and hi is the upper bound.
  std::size_t lo = 0, hi = whole.size();
  while (lo < hi) {
    // The midpoint rounds up and then snaps back to a code-point start. If it snaps back onto lo,
    // no longer prefix is left to try.
    const std::size_t mid = boundary(lo + (hi - lo + 1) / 2);
    if (mid <= lo) break;
    if (fits(std::string(whole.substr(0, mid)) + "…")) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  // When not even one character fits, lo stays 0 and the result is "…" alone.
  return std::string(whole.substr(0, boundary(lo))) + "…";
}

}  // namespace

// Dereferences model.route, so callers must check it first. The result is cached in
// nav_instruction and recomputed only when the text, width, scale or dock height changes.
void MapsApp::fit_navigation_instruction(kavra_ui::text::TextRenderer& text, double width) {
  const std::string_view whole = instruction_of(*model.route);
  const float scale = text.text_scale();
  auto& fitted = nav_instruction;
  const Rect dock = navigation_card_dock();
  // The height left in the dock once the attached inset is taken off the top and the bottom.
  const double room = dock.height() - 2.0 * kavra_ui::floating::FloatingPlacement::attached_inset;
  if (fitted.source == whole && fitted.width == width && fitted.scale == scale && fitted.room == room) return;
  const double end_w = text.measure("End", 11.0f, std::nullopt, kavra_ui::text::weight::bold).width;
  const bool has_step = !model.route->steps.empty();
  // Height of one 15-px line; lines × line is the box the instruction must wrap into.
  const double line = text.measure("M", 15.0f, std::nullopt).height;
  // A few lines at most, fewer where the window is too low for the card they would make.
  int lines = kMaxInstructionLines;
  while (lines > 1 && card_lines(scale, has_step, 0.0, 0.0, width, end_w, lines * line).bottom > room) --lines;
  // text_w does not depend on the instruction's height, so 0 is passed.
  const double text_w = card_lines(scale, has_step, 0.0, 0.0, width, end_w, 0.0).text_w;
  fitted = {.source = std::string(whole),
            .width = width,
            .scale = scale,
            .room = room,
            .shown = shortened_to_lines(text, whole, text_w, lines * line),
            .height = 0.0};
  // Measured on the shortened text, so it can be less than lines × line when the instruction is
  // short.
  fitted.height = text.measure(fitted.shown, 15.0f, text_w).height;
}

// Must run before draw_navigation_card places the card. It sets the size that the floating
// placement and navigation_card_rect work from.
void MapsApp::fit_navigation_card(kavra_ui::text::TextRenderer& text) {
  if (!model.route) return;
  const float scale = text.text_scale();
  double width = navigation_card_size(metrics.navigation_card_width(), scale).x;
  const Rect dock = navigation_card_dock();
  const double inset = kavra_ui::floating::FloatingPlacement::attached_inset;
  // On narrow windows the card is kept inside the dock's width minus both insets, and never below
  // 1 px.
  if (is_narrow()) width = std::max(std::min(width, dock.width() - 2.0 * inset), 1.0);
  const double end_w = text.measure("End", 11.0f, std::nullopt, kavra_ui::text::weight::bold).width;
  // Fitted before the height is computed, because the height below reads nav_instruction.height.
  fit_navigation_instruction(text, width);
  nav_card_width = width;
  nav_card_height =
      std::ceil(card_lines(scale, !model.route->steps.empty(), 0.0, 0.0, width, end_w, nav_instruction.height).bottom);
  floating.set_card_size(nav_card_width, nav_card_height);
}

void MapsApp::draw_navigation_card(kavra_ui::app::DrawContext& ctx) {
  if (!model.route) return;
  const Route& route = *model.route;
  auto& scene = ctx.scene;
  auto& text = ctx.text;
  const Theme& theme = ctx.theme;
  const float scale = text.text_scale();

  const Rect card = navigation_card_rect();
  // The card moves with the floating placement's presentation at the current time, on top of the
  // context's transform.
  const Affine t = ctx.transform * floating.presentation_transform(card, now());
  kavra_ui::surface::soft_outline(scene, t, card, kCardRadius, 5.0, 2.0, 0.3f);
  kavra_ui::surface::soft_outline(scene, t, card, kCardRadius, 2.0, 2.0, 0.3f);
  fill_rounded_box(scene, t, card, theme.surface, kCardRadius);
  scene.stroke(kavra_ui::scene::StrokeStyle::round(1.0), t, kavra_ui::surface::edge_on(theme.surface), std::nullopt,
               kavra_ui::surface::edge_outline(card, kCardRadius));
  stroke_rounded_box(scene, t, card, theme.field_outline.multiply_alpha(0.35f), kCardRadius, 1.0);

  // The hit rectangles follow the text: a new scale forgets them and the hover they carried.
  if (scale != nav_card_scale) {
    nav_end_hover = false;
    nav_card_rect = {};
    nav_end_rect = {};
    nav_card_scale = scale;
    nav_card_cache = 0.0;
  }
  // The width of "End", measured once per scale.
  if (nav_card_cache <= 0.0) {
    nav_card_cache = text.measure("End", 11.0f, std::nullopt, kavra_ui::text::weight::bold).width;
  }
  // Refits to the width actually drawn. The cache makes this a no-op when it matches the width
  // fit_navigation_card used.
  fit_navigation_instruction(text, card.width());
  const CardLines lines =
      card_lines(scale, !route.steps.empty(), card.x0, card.y0, card.width(), nav_card_cache, nav_instruction.height);
  const double button_h = lines.button_h;
  // End sits 6 px in from the card's top and right edges and is button_h high.
  nav_end_rect = {card.x1 - 6.0 - lines.end_w, card.y0 + 6.0, card.x1 - 6.0, card.y0 + 6.0 + button_h};
  // The header strip to the left of End, reaching 6 px below it.
  nav_card_rect = {card.x0, card.y0, nav_end_rect.x0, nav_end_rect.y1 + 6.0};

  // Header: title, grip, End button.
  const double title_w = text.measure("Navigation", 12.0f, std::nullopt, kavra_ui::text::weight::bold).width;
  draw_text_weighted_at(scene, text, t, "Navigation", theme.ink, card.x0 + kPad,
                        maps::text_top_centered(nav_end_rect.y0, button_h, 12.0f, scale), 12.0f,
                        kavra_ui::text::weight::bold);
  // The grip starts 8 px after the measured title and is 16 px wide.
  const double grip_x = card.x0 + kPad + title_w + 8.0;
  kavra_ui::surface::floating_drag_grip(scene, t, {grip_x, nav_end_rect.y0, grip_x + 16.0, nav_end_rect.y1},
                                        theme.ink_muted);
  if (nav_end_hover) {
    fill_rounded_box(scene, t, nav_end_rect, theme.accent.multiply_alpha(0.16f), 10.0);
    stroke_rounded_box(scene, t, nav_end_rect, theme.accent, 10.0, 1.0);
  } else {
    kavra_ui::surface::card(scene, t, nav_end_rect, theme, 10.0);
  }
  draw_text_weighted_at(scene, text, t, "End", nav_end_hover ? theme.accent : theme.ink, nav_end_rect.x0 + 10.0,
                        maps::text_top_centered(nav_end_rect.y0, button_h, 11.0f, scale), 11.0f,
                        kavra_ui::text::weight::bold);

  // The current manoeuvre.
  const RouteStep* step = route.steps.empty() ? nullptr : &route.steps.front();
  const double row = lines.row;
  const double cx = card.x0 + kPad + 18.0, cy = row + 18.0;
  fill_dot(scene, t, {.centre = {cx, cy}, .radius = 18.0, .colour = theme.accent.multiply_alpha(0.18f)});
  const std::string_view glyph = maneuver_glyph(step ? step->maneuver : Maneuver::Continue);
  const double glyph_w = text.measure(glyph, 17.0f, std::nullopt, kavra_ui::text::weight::bold).width;
  // Centred horizontally on the dot by its measured width, and vertically in the dot's 36-px box.
  draw_text_weighted_at(scene, text, t, glyph, theme.accent, cx - glyph_w / 2.0,
                        maps::text_top_centered(cy - 18.0, 36.0, 17.0f, scale), 17.0f, kavra_ui::text::weight::bold);
  text.draw_text(scene, t.pre_translate(lines.text_x, row), nav_instruction.shown, 15.0f, theme.ink, lines.text_w);
  if (step) {
    // Placed 2 px below the instruction's measured height, the same 2.0 that card_lines reserves.
    draw_text_at(scene, text, t, format_distance(step->distance_m), theme.ink_muted, lines.text_x,
                 row + nav_instruction.height + 2.0, 12.0f);
  }

  // The whole route.
  separator(scene, t, theme, card.x0 + kPad, card.x1 - kPad, lines.sep);
  const std::string duration = format_duration(route.duration_s);
  draw_text_weighted_at(scene, text, t, duration, theme.ink, card.x0 + kPad, lines.total_y, 16.0f,
                        kavra_ui::text::weight::bold);
  const double duration_w = text.measure(duration, 16.0f, std::nullopt, kavra_ui::text::weight::bold).width;
  // Shifted down by the difference in line heights, so the 12-px text ends on the same line as the
  // 16-px duration.
  draw_text_at(scene, text, t, fmt::format("{} remaining", format_distance(route.distance_m)), theme.ink_muted,
               card.x0 + kPad + duration_w + 8.0, lines.total_y + line_height(16.0f, scale) - line_height(12.0f, scale),
               12.0f);
}

}  // namespace maps::app
