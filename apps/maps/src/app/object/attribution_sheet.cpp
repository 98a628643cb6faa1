/*
 * Builds and manages the attribution sheet. Its view is a Text that shows the credits on page 0
 * and the licences on any other page, together with a shared bool that the view sets when asked to
 * close. Opening the sheet rebuilds the view with a fresh flag. follow_close_request reads the
 * flag, marks the sheet closed (page 2) and clears the flag.
 */
#include "app/object/attribution_sheet.h"

namespace maps::app {

namespace {

constexpr const char* kAttributionBody = "Map data © OpenStreetMap contributors\nBasemap tiles © CARTO";
constexpr const char* kLicensesBody =
    "OpenStreetMap data — Open Database License (ODbL)\nCARTO basemaps — under CARTO's basemap terms\n"
    "© OpenStreetMap contributors · © CARTO";

}  // namespace

kavra_ui::widget::Text attribution_view(std::uint8_t page, const std::shared_ptr<bool>& close_request) {
  // Any page other than 0 shows the licences.
  auto view = kavra_ui::widget::Text::create(page == 0 ? kAttributionBody : kLicensesBody);
  view.body_size = 13.0f;
  view.button_size = 13.0f;
  view.show_buttons = true;
  view.dismiss_on_escape = true;
  view.set_title(page == 0 ? "Attribution" : "Licenses");
  view.set_action("Close", close_request);
  // The callback holds its own share of the flag, so the flag stays valid while the view lives.
  view.set_on_close([cell = close_request] { *cell = true; });
  view.set_preferred_size(440.0, 220.0);
  view.set_open(true);
  return view;
}

AttributionSheet new_attribution_sheet() {
  auto cell = std::make_shared<bool>(false);
  auto view = attribution_view(0, cell);
  // The view is ready on page 0, but page 2 keeps the sheet closed until it is opened.
  return AttributionSheet{.view = std::move(view), .close_request = std::move(cell), .page = 2};
}

void open_attribution_sheet(AttributionSheet& sheet, std::uint8_t page) {
  // A new flag means a close request from the view being replaced cannot close the reopened sheet.
  sheet.close_request = std::make_shared<bool>(false);
  sheet.view = attribution_view(page, sheet.close_request);
  sheet.page = page;
}

void follow_close_request(AttributionSheet& sheet) {
  // With no flag or no request set, the page stays as it is.
  if (!sheet.close_request || !*sheet.close_request) return;
  sheet.page = 2;
  *sheet.close_request = false;
}

}  // namespace maps::app
