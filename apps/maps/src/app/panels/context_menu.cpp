// The overflow menu's events and items, and the attribution sheet's events.

#include "app/object/maps_app.h"
#include "kavra_ui/widget/event_scope.h"

namespace maps::app {

// The sheet takes events only while both the sheet and its view are open. Returning false lets the
// caller pass the event to other handlers.
bool MapsApp::sheet_handle_event(const kavra_ui::input::Event& event, const kavra_ui::input::EventContext& ctx) {
  if (!sheet.is_open() || !sheet.view.is_open()) return false;
  return kavra_ui::widget::deliver_with_scratch_scope(sheet.view, event, ctx);
}

bool MapsApp::route_context_menu_event(const kavra_ui::input::Event& event, const kavra_ui::input::EventContext& ctx) {
  if (!context_menu.is_open()) return false;
  // The event is delivered first, so a press that activates an item is already recorded by the
  // menu before take_activated reads it.
  const bool handled = kavra_ui::widget::deliver_with_scratch_scope(context_menu, event, ctx);
  // take_activated clears the activation as it reads it, so each item runs only once. The return
  // value is still the delivery result, whether or not anything was activated.
  if (const auto index = context_menu.take_activated()) activate_context_menu_item(*index);
  return handled;
}

void MapsApp::activate_context_menu_item(std::size_t index) {
  // The indices follow the menu's item order: 0 and 2 open the attribution sheet on its two pages,
  // and 1 opens the offline panel.
  switch (index) {
    case 0: open_attribution_sheet(sheet, 0); break;
    case 1: show_offline_panel(); break;
    case 2: open_attribution_sheet(sheet, 1); break;
    case 3:
      // Detaching needs a route. Without one, item 3 does nothing.
      if (model.route) {
        const Rect card = navigation_card_rect();
        // The floating card leaves at the navigation card's current rectangle. pending_handoff
        // keeps a surface built from that same rectangle, so the two stay aligned.
        floating.detach_to_desktop(card, now());
        pending_handoff = navigation_surface(card);
      }
      break;
    default: break;
  }
}

}  // namespace maps::app
