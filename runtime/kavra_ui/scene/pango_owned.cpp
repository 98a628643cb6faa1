/*
 * Gives each Pango handle type its matching release: layouts and contexts are GObjects and are
 * unreffed, font descriptions are freed, and font metrics drop a reference.
 */
#include "kavra_ui/scene/pango_owned.h"

#include <pango/pango.h>

namespace kavra_ui {

void PangoRelease::operator()(PangoLayout* layout) const noexcept { g_object_unref(layout); }
void PangoRelease::operator()(PangoContext* context) const noexcept { g_object_unref(context); }
void PangoRelease::operator()(PangoFontDescription* font) const noexcept { pango_font_description_free(font); }
void PangoRelease::operator()(PangoFontMetrics* metrics) const noexcept { pango_font_metrics_unref(metrics); }

}  // namespace kavra_ui
