// kavra-maps read and pressed by a real AT-SPI client (libatspi) through at-spi2-core's bus
// launcher and registry on a private session bus, under a virtual display: the controls with
// their names, roles and extents, a press of "Zoom in" that changes the map, the traffic
// switch's state, the attribution sheet taking the place of the map as the surface in front,
// presses on the offline panel and the sheet, and pointer presses and drags on the navigation
// card found where the client reads it.

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "app/object/maps_app.h"
#include "model/json_forms.h"
#include "support/child_process.h"
#include "support/private_bus.h"
#include "support/temp_dir.h"
#include "support/wait.h"

// After the test framework: X's headers define names such as None as macros.
#include <atspi/atspi.h>

#include "maps/desktop/screen.h"

namespace {

using namespace std::chrono_literals;
using desktop_test::Extents;
using desktop_test::Screen;

// Resolved once and shared by every test that launches the application.
const std::filesystem::path maps_program = support::built_program("apps/maps/kavra-maps");

// Waits for `done`, running the client's main context between tries: libatspi's events
// arrive there.
template <typename F>
testing::AssertionResult eventually(std::string_view what, F&& done, std::chrono::milliseconds timeout = 20s) {
  // Each try first dispatches every pending main-context event without blocking, so listener
  // callbacks and bus replies run before done() checks.
  return support::wait_until(
      what,
      [&] {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return done();
      },
      timeout);
}

// A libatspi object, released with the wrapper.
struct Object {
  AtspiAccessible* ptr = nullptr;
  explicit Object(AtspiAccessible* p = nullptr) : ptr(p) {}
  Object(Object&& other) noexcept : ptr(std::exchange(other.ptr, nullptr)) {}
  Object& operator=(Object&& other) noexcept {
    // Swapping hands the previous pointer to other, whose destructor then releases it.
    std::swap(ptr, other.ptr);
    return *this;
  }
  ~Object() {
    if (ptr) g_object_unref(ptr);
  }
  explicit operator bool() const { return ptr != nullptr; }
};

// The returned string is copied and freed; a null name gives "".
std::string name_of(const Object& o) {
  gchar* name = atspi_accessible_get_name(o.ptr, nullptr);
  std::string out = name ? name : "";
  g_free(name);
  return out;
}

AtspiRole role_of(const Object& o) { return atspi_accessible_get_role(o.ptr, nullptr); }

// Each child reference is owned by its wrapper; a failed fetch yields an empty wrapper, which
// callers check.
std::vector<Object> children_of(const Object& o) {
  std::vector<Object> out;
  const gint n = atspi_accessible_get_child_count(o.ptr, nullptr);
  for (gint i = 0; i < n; ++i) out.emplace_back(atspi_accessible_get_child_at_index(o.ptr, i, nullptr));
  return out;
}

// A missing state set counts as the state being absent.
bool has_state(const Object& o, AtspiStateType state) {
  AtspiStateSet* set = atspi_accessible_get_state_set(o.ptr);
  const bool out = set && atspi_state_set_contains(set, state);
  if (set) g_object_unref(set);
  return out;
}

// A missing component interface or extents yields zero Extents. The interface and rectangle are
// freed before returning.
Extents extents_of(const Object& o, AtspiCoordType coords) {
  AtspiComponent* component = atspi_accessible_get_component_iface(o.ptr);
  if (!component) return {};
  AtspiRect* r = atspi_component_get_extents(component, coords, nullptr);
  g_object_unref(component);
  if (!r) return {};
  Extents out{r->x, r->y, r->width, r->height};
  g_free(r);
  return out;
}

// Invokes action 0, the only action each control has. An error is recorded as a non-fatal failure,
// and the call's own result is returned.
bool press(const Object& o) {
  AtspiAction* action = atspi_accessible_get_action_iface(o.ptr);
  if (!action) return false;
  GError* error = nullptr;
  const bool done = atspi_action_do_action(action, 0, &error);
  if (error) {
    ADD_FAILURE() << "DoAction: " << error->message;
    g_error_free(error);
  }
  g_object_unref(action);
  return done;
}

class Accessibility : public testing::Test {
 protected:
  void SetUp() override {
    // Owner-only permissions, as the XDG runtime directory that the launcher is given must have.
    std::filesystem::create_directories(dir / "run");
    std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
    launcher = std::make_unique<support::ChildProcess>(
        "/usr/libexec/at-spi-bus-launcher", std::vector<std::string>{"--launch-immediately"},
        std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                           {"DISPLAY", display.name()},
                                           {"XDG_RUNTIME_DIR", (dir / "run").string()}},
        dir.path());
    // The accessibility bus address must be known before atspi_init, so the client joins the same
    // bus as the application.
    const auto address = accessibility_address();
    ASSERT_TRUE(address) << "timed out after 20 s waiting for org.a11y.Bus on the session bus\n"
                         << launcher->stderr_text();
    // The client reads this bus; the application finds it through the session bus.
    ::setenv("AT_SPI_BUS_ADDRESS", address->c_str(), 1);
    ASSERT_EQ(atspi_init(), 0);
    maps = std::make_unique<support::ChildProcess>(maps_program, args,
                                                   support::window_environment(display, bus.address(), dir.path()),
                                                   dir.path());
    // The application gets up to 60 s to show up among the desktop's children under the name
    // "Maps".
    ASSERT_TRUE(eventually(
        "the application among the registry's children",
        [&] { return (app = find_application("Maps")).operator bool(); }, 60s))
        << maps->stderr_text();
    // Every read goes to the application, so that the test sees what it publishes now.
    atspi_accessible_set_cache_mask(app.ptr, ATSPI_CACHE_NONE);
  }

  void TearDown() override {
    // The application object is released before the process ends, and the launcher gets SIGTERM
    // and 10 s to exit.
    app = Object{};
    maps.reset();
    if (launcher) {
      launcher->signal(SIGTERM);
      EXPECT_TRUE(launcher->wait_for(10s)) << "the bus launcher did not end on SIGTERM within 10 s";
    }
  }

  // Polls GetAddress on the session bus every 50 ms for up to 20 s, each call waiting at most 2000
  // ms. The borrowed "(&s)" string is copied before the reply is unreferenced.
  std::optional<std::string> accessibility_address() {
    GDBusConnection* session = kavra_test::connect_to_bus(bus.address(), "accessibility test");
    std::optional<std::string> out;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!out && std::chrono::steady_clock::now() < deadline) {
      GVariant* reply =
          g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr);
      if (reply) {
        const gchar* address = nullptr;
        g_variant_get(reply, "(&s)", &address);
        out = address;
        g_variant_unref(reply);
      } else {
        std::this_thread::sleep_for(50ms);
      }
    }
    g_object_unref(session);
    return out;
  }

  Object find_application(const std::string& name) {
    Object desktop(atspi_get_desktop(0));
    // Clearing the cache makes each retry list the registry's current children.
    atspi_accessible_clear_cache(desktop.ptr);
    for (auto& child : children_of(desktop)) {
      if (child && name_of(child) == name) return std::move(child);
    }
    return Object{};
  }

  // The surface in front: the application object's one child.
  Object surface() {
    // Anything other than exactly one child yields an empty wrapper, so waits keep retrying while
    // surfaces are being swapped.
    auto children = children_of(app);
    return children.size() == 1 ? std::move(children[0]) : Object{};
  }

  Object control(const std::string& name) {
    auto front = surface();
    if (!front) return Object{};
    // Only the front surface's direct children are searched; the first name match is returned.
    for (auto& child : children_of(front)) {
      if (name_of(child) == name) return std::move(child);
    }
    return Object{};
  }

  std::string front_name() {
    auto front = surface();
    return front ? name_of(front) : "";
  }

  std::size_t controls_named(const std::string& name) {
    auto front = surface();
    if (!front) return 0;
    return static_cast<std::size_t>(
        std::ranges::count_if(children_of(front), [&](const Object& child) { return name_of(child) == name; }));
  }

  // Runs xdotool against the display, to its end.
  void xdotool(const std::vector<std::string>& words) {
    // The ASSERT leaves only this helper; callers see the failure but carry on.
    support::ChildProcess tool("xdotool", words, {{"DISPLAY", display.name()}}, dir.path());
    ASSERT_EQ(tool.wait_for(10s), 0) << tool.stderr_text();
  }

  // The launch flags; the map with its panel closed unless a fixture says otherwise.
  std::vector<std::string> args{"--nav-closed"};

  // The directory, bus and display are declared before the processes, so they are destroyed after
  // them.
  support::TempDir dir{"kavra-atspi"};
  kavra_test::PrivateBus bus;
  support::VirtualDisplay display;
  std::unique_ptr<support::ChildProcess> launcher;
  std::unique_ptr<support::ChildProcess> maps;
  Object app;
};

std::string text_of(int value) { return std::to_string(value); }

TEST_F(Accessibility, TheMapsControlsAreListedWithNamesRolesAndExtents) {
  Object front;
  // The first surface can take a while to appear, so it is waited for.
  ASSERT_TRUE(
      eventually("the map as the surface in front", [&] { return (front = surface()) && name_of(front) == "Maps"; }));
  EXPECT_EQ(role_of(front), ATSPI_ROLE_FRAME);
  const auto window = extents_of(front, ATSPI_COORD_TYPE_SCREEN);
  EXPECT_EQ(window.width, 1280);
  EXPECT_EQ(window.height, 800);

  std::map<std::string, AtspiRole> roles;
  for (auto& child : children_of(front)) {
    const auto name = name_of(child);
    roles[name] = role_of(child);
    const auto in_window = extents_of(child, ATSPI_COORD_TYPE_WINDOW);
    const auto on_screen = extents_of(child, ATSPI_COORD_TYPE_SCREEN);
    SCOPED_TRACE(name);
    EXPECT_FALSE(name.empty());
    EXPECT_GT(in_window.width, 0);
    EXPECT_GT(in_window.height, 0);
    EXPECT_GE(in_window.x, 0);
    EXPECT_LE(in_window.x + in_window.width, window.width);
    // Screen coordinates must equal window coordinates shifted by the window's origin.
    EXPECT_EQ(on_screen.x, in_window.x + window.x);
    EXPECT_EQ(on_screen.y, in_window.y + window.y);
    EXPECT_EQ(on_screen.width, in_window.width);
    AtspiAction* action = atspi_accessible_get_action_iface(child.ptr);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(atspi_action_get_n_actions(action, nullptr), 1);
    g_object_unref(action);
    // The parent of a control is the surface it lies on.
    Object parent(atspi_accessible_get_parent(child.ptr, nullptr));
    EXPECT_EQ(name_of(parent), "Maps");
  }
  EXPECT_EQ(roles["Zoom in"], ATSPI_ROLE_PUSH_BUTTON);
  EXPECT_EQ(roles["Zoom out"], ATSPI_ROLE_PUSH_BUTTON);
  EXPECT_EQ(roles["Use my location"], ATSPI_ROLE_PUSH_BUTTON);
  EXPECT_EQ(roles["Traffic"], ATSPI_ROLE_TOGGLE_BUTTON);
  EXPECT_TRUE(has_state(control("Traffic"), ATSPI_STATE_CHECKABLE));
}

TEST_F(Accessibility, PressingZoomInThroughTheActionInterfaceZoomsTheMap) {
  Object zoom_in;
  ASSERT_TRUE(eventually("the Zoom in control", [&] { return (zoom_in = control("Zoom in")).operator bool(); }));
  Object zoom_out = control("Zoom out");
  ASSERT_TRUE(zoom_out);
  Screen screen(display.name());
  // The map away from the buttons: the middle of the window.
  const auto front = extents_of(surface(), ATSPI_COORD_TYPE_SCREEN);
  // The middle half of the surface, offset by a quarter on each side. For a 1280 by 800 window at
  // (0, 0), that is 640 by 400 at (320, 200).
  const Extents middle{front.x + front.width / 4, front.y + front.height / 4, front.width / 2, front.height / 2};
  const auto before = screen.pixels(middle);
  ASSERT_FALSE(before.empty());

  EXPECT_TRUE(press(zoom_in));
  EXPECT_TRUE(eventually("the map to change", [&] { return screen.pixels(middle) != before; }));
  // Zoomed about the centre and back: the same view again.
  EXPECT_TRUE(press(zoom_out));
  EXPECT_TRUE(eventually("the first view to return", [&] { return screen.pixels(middle) == before; }));
}

struct Seen {
  std::vector<std::string> events;
};

// The listener hands over the event, so it is freed here after its type and detail1 are recorded
// as "type:detail1".
void remember(AtspiEvent* event, void* seen) {
  static_cast<Seen*>(seen)->events.push_back(std::string(event->type) + ":" + std::to_string(event->detail1));
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

TEST_F(Accessibility, TheTrafficSwitchsStateAndTheSheetInFrontReachTheClientWithTheirEvents) {
  Seen seen;
  AtspiEventListener* listener = atspi_event_listener_new(remember, &seen, nullptr);
  ASSERT_TRUE(atspi_event_listener_register(listener, "object:children-changed", nullptr));
  ASSERT_TRUE(atspi_event_listener_register(listener, "object:state-changed:checked", nullptr));
  auto has_event = [&](const std::string& prefix) {
    return std::ranges::any_of(seen.events, [&](const std::string& e) { return e.starts_with(prefix); });
  };

  Object traffic;
  ASSERT_TRUE(eventually("the Traffic control", [&] { return (traffic = control("Traffic")).operator bool(); }));
  // The switch is compared with its starting state, so the test holds whichever way it starts.
  const bool was_on = has_state(traffic, ATSPI_STATE_CHECKED);
  EXPECT_TRUE(press(traffic));
  EXPECT_TRUE(
      eventually("the traffic switch to turn", [&] { return has_state(traffic, ATSPI_STATE_CHECKED) != was_on; }));
  EXPECT_TRUE(eventually("the checked state's event", [&] { return has_event("object:state-changed:checked"); }));

  // The sheet opens from the overflow menu; the menu answers the keyboard.
  Object more = control("More map options");
  ASSERT_TRUE(more);
  EXPECT_TRUE(press(more));
  const auto front = extents_of(surface(), ATSPI_COORD_TYPE_SCREEN);
  // The pointer is moved 100 px in from the left and 100 px up from the bottom of the window. Down
  // then Return picks the menu's first entry, which opens the sheet.
  support::ChildProcess keys("xdotool",
                             {"mousemove", std::to_string(front.x + 100), std::to_string(front.y + front.height - 100),
                              "sleep", "0.3", "key", "Down", "sleep", "0.1", "key", "Return"},
                             {{"DISPLAY", display.name()}}, dir.path());
  ASSERT_EQ(keys.wait_for(10s), 0) << keys.stderr_text();

  Object sheet;
  EXPECT_TRUE(eventually("the attribution sheet in front",
                         [&] { return (sheet = surface()) && name_of(sheet) == "Attribution"; }))
      << "in front: " << (sheet ? name_of(sheet) : "nothing");
  ASSERT_TRUE(sheet);
  EXPECT_EQ(role_of(sheet), ATSPI_ROLE_DIALOG);
  EXPECT_TRUE(has_state(sheet, ATSPI_STATE_MODAL));
  // The old surface's removal and the sheet's addition must both reach the client as events.
  EXPECT_TRUE(eventually("the surface's replacement as children-changed events", [&] {
    return has_event("object:children-changed:remove") && has_event("object:children-changed:add");
  }));
  atspi_event_listener_deregister(listener, "object:children-changed", nullptr);
  atspi_event_listener_deregister(listener, "object:state-changed:checked", nullptr);
  g_object_unref(listener);
}

class OfflinePanelAccessibility : public Accessibility {
 protected:
  // Set before SetUp, so the application starts with the offline panel in front, where two
  // downloaded areas are listed.
  OfflinePanelAccessibility() { args = {"--offline"}; }
};

TEST_F(OfflinePanelAccessibility, AnAssistivePressOnItsTargetsDeletesAnAreaAndClosesIt) {
  ASSERT_TRUE(eventually("the offline panel in front", [&] { return front_name() == "Offline maps"; }))
      << "in front: " << front_name();
  ASSERT_EQ(controls_named("Delete downloaded area"), 2u);
  EXPECT_TRUE(press(control("Delete downloaded area")));
  EXPECT_TRUE(eventually("one downloaded area left", [&] { return controls_named("Delete downloaded area") == 1; }));
  EXPECT_TRUE(press(control("Close offline maps")));
  EXPECT_TRUE(eventually("the map in front again", [&] { return front_name() == "Maps"; }))
      << "in front: " << front_name();
}

class SheetAccessibility : public Accessibility {
 protected:
  // Set before SetUp, so the application starts with the attribution sheet in front.
  SheetAccessibility() { args = {"--attribution"}; }
};

TEST_F(SheetAccessibility, AnAssistivePressOnItsButtonClosesIt) {
  Object sheet;
  ASSERT_TRUE(eventually("the attribution sheet in front",
                         [&] { return (sheet = surface()) && name_of(sheet) == "Attribution"; }))
      << "in front: " << front_name();
  auto buttons = children_of(sheet);
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(role_of(buttons[0]), ATSPI_ROLE_PUSH_BUTTON);
  EXPECT_TRUE(press(buttons[0])) << name_of(buttons[0]);
  EXPECT_TRUE(eventually("the map in front again", [&] { return front_name() == "Maps"; }))
      << "in front: " << front_name();
}

class NavigationCardPointer : public Accessibility {
 protected:
  // A road route stored as the desktop shell stores one, so that its navigation card shows.
  void store_road_route() {
    // Builds the route with the app's own estimate, serialises the action to JSON and sends it as
    // bytes to the shell's InvokeAction method with a 10 s timeout. A failed serialisation stops
    // the helper fatally; callers wrap it in ASSERT_NO_FATAL_FAILURE.
    const maps::LatLon from{48.1300, 11.5600}, to{48.1450, 11.5800};
    const maps::SetRoute action{maps::app::estimate_route(from, to, maps::TravelMode::Car), from, "Sendling", to,
                                "Marienplatz", maps::TravelMode::Car};
    std::string payload;
    ASSERT_TRUE(maps::maps_action_to_json(action, payload).has_value());
    GDBusConnection* session = kavra_test::connect_to_bus(bus.address(), "accessibility test");
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        session, "so.kavra.maps", "/so/kavra/maps", "so.kavra.Toolkit.Shell1", "InvokeAction",
        g_variant_new("(s@ay)", "maps.action",
                      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, payload.data(), payload.size(), 1)),
        nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, &error);
    EXPECT_NE(reply, nullptr) << (error ? error->message : "");
    if (reply) g_variant_unref(reply);
    if (error) g_error_free(error);
    g_object_unref(session);
  }

  Extents end_button() {
    // Zero extents when the button is absent, so waits test width > 0.
    const auto end = control("End navigation");
    return end ? extents_of(end, ATSPI_COORD_TYPE_SCREEN) : Extents{};
  }
};

// The offline panel is modal: a press on the card's End button, outside the panel, closes the
// panel and leaves the route.
TEST_F(NavigationCardPointer, APressOnTheCardUnderTheModalOfflinePanelClosesThePanelAndKeepsTheRoute) {
  Extents end;
  ASSERT_NO_FATAL_FAILURE(store_road_route());
  ASSERT_TRUE(eventually("the card's End button", [&] { return (end = end_button()).width > 0; }));
  Object more = control("More map options");
  ASSERT_TRUE(more);
  EXPECT_TRUE(press(more));
  const auto front = extents_of(surface(), ATSPI_COORD_TYPE_SCREEN);
  // Two Downs then Return pick the menu's second entry, which opens the offline panel. The End
  // button's position was read before the panel opened.
  xdotool({"mousemove", text_of(front.x + front.width / 2), text_of(front.y + front.height - 100), "sleep", "0.3",
           "key", "Down", "sleep", "0.1", "key", "Down", "sleep", "0.1", "key", "Return"});
  ASSERT_TRUE(eventually("the offline panel in front", [&] { return front_name() == "Offline maps"; }))
      << "in front: " << front_name();

  // The click lands in the middle of the End button, which now lies outside the modal panel.
  xdotool({"mousemove", text_of(end.x + end.width / 2), text_of(end.y + end.height / 2), "sleep", "0.2", "click",
           "1"});
  EXPECT_TRUE(eventually("the map in front again", [&] { return front_name() == "Maps"; }))
      << "in front: " << front_name();
  // The button at its old extents shows that the route and its card remain.
  EXPECT_TRUE(eventually("the card with its End button", [&] { return end_button() == end; }))
      << "the End button at " << end_button() << ", before at " << end;
}

// In a narrow window the card is docked below the search bar: a drag starts where it is, the
// card following the pointer from there, and docks there again when let go in the window.
TEST_F(NavigationCardPointer, InANarrowWindowADragStartsWhereTheCardIsDocked) {
  std::string window;
  ASSERT_TRUE(eventually("the window", [&] {
    support::ChildProcess search("xdotool", {"search", "--onlyvisible", "--name", "^Maps$"},
                                 {{"DISPLAY", display.name()}}, dir.path());
    // Retried until xdotool prints a window; only the first id in its output is kept.
    window = search.wait_for(10s) == 0 ? search.stdout_text() : "";
    return !window.empty();
  }));
  window = window.substr(0, window.find('\n'));
  xdotool({"windowsize", window, "480", "800"});
  // The resize is confirmed through the client before the route is stored, so the card docks for
  // the narrow layout.
  ASSERT_TRUE(eventually("a 480 px wide window", [&] {
    const auto front = surface();
    return front && extents_of(front, ATSPI_COORD_TYPE_SCREEN).width == 480;
  }));
  ASSERT_NO_FATAL_FAILURE(store_road_route());
  Extents docked;
  ASSERT_TRUE(eventually("the card's End button", [&] { return (docked = end_button()).width > 0; }));
  // On the card's title row, left of the End button.
  const int x = docked.x - 60, y = docked.y + docked.height / 2;
  xdotool({"mousemove", text_of(x), text_of(y), "sleep", "0.2", "mousedown", "1", "sleep", "0.2", "mousemove",
           text_of(x + 2), text_of(y)});
  // After a 2 px drag to the right, the End button should sit exactly 2 px right of its docked
  // place.
  const Extents moved{docked.x + 2, docked.y, docked.width, docked.height};
  EXPECT_TRUE(eventually("the card two pixels right of its dock", [&] { return end_button() == moved; }))
      << "the End button at " << end_button() << ", docked at " << docked;
  xdotool({"mouseup", "1"});
  // Letting go inside the window returns the card to its dock.
  EXPECT_TRUE(eventually("the card docked again", [&] { return end_button() == docked; }))
      << "the End button at " << end_button() << ", docked at " << docked;
}

}  // namespace
