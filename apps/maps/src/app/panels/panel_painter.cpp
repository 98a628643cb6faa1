/*
 * Binds the toolkit's text and widget calls to one frame's drawing context and the application's
 * text scale, and records pressable rectangles into the application's control list after cutting
 * them to the painter's clip. A button is painted through the toolkit first and then recorded with
 * its command, so what is drawn and what can be pressed share one rectangle.
 */
#include "app/panels/panel_painter.h"

#include <algorithm>

#include "kavra_ui/text/text_metrics.h"
#include "kavra_ui/widget/button.h"

namespace maps::app {

double PanelPainter::line(float size) const { return kavra_ui::text_metrics::line_height_px(size, app.text_scale); }

double PanelPainter::authored(double base) const { return kavra_ui::text_metrics::authored_h(base, app.text_scale); }

double PanelPainter::measure(std::string_view text, float size) const { return measure_text(ctx.text, text, size); }

void PanelPainter::text(std::string_view text, Colour colour, double x, double y, float size,
                        std::uint32_t weight) const {
  draw_text_weighted_at(ctx.scene, ctx.text, ctx.transform, text, colour, x, y, size, weight);
}

double PanelPainter::centred_top(double top, double height, float size) const {
  return text_top_centered(top, height, size, app.text_scale);
}

void PanelPainter::record(Rect rect, PanelCommand command) const {
  // Intersects the rectangle with the clip; a row spanning y 90 to 146 under a clip starting at
  // 100 keeps only 100 to 146 as its pressable area.
  const Rect shown{std::max(rect.x0, clip.x0), std::max(rect.y0, clip.y0), std::min(rect.x1, clip.x1),
                   std::min(rect.y1, clip.y1)};
  // An empty or inverted intersection means the rectangle lies wholly outside the clip.
  if (shown.x1 <= shown.x0 || shown.y1 <= shown.y0) return;
  // Controls are appended in call order, so whatever a caller records later follows what it
  // recorded earlier in the list.
  app.controls.push_back({shown, std::move(command)});
}

void PanelPainter::paint_button(Rect rect, std::string_view label, float size,
                                std::string_view accessible_label) const {
  kavra_ui::widget::Button face;
  face.label = std::string(label);
  face.tooltip = std::string(accessible_label);
  face.rect = rect;
  face.label_size = size;
  face.paint(ctx.scene, ctx.transform, ctx.text, ctx.theme);
}

void PanelPainter::button(Rect rect, std::string_view label, float size, std::string_view accessible_label,
                          PanelCommand command) const {
  paint_button(rect, label, size, accessible_label);
  record(rect, std::move(command));
}

}  // namespace maps::app
