// The launcher with real desktop input: keys typed into the probe's text field through the
// X server, and the probe's floating card in a window of its own, dragged by the pointer,
// dropped back onto the main window, and taken back by the application.
//
// There is no window manager: nothing may be assumed to have happened (a window mapped, the
// keyboard focus granted) until it has been seen, and every such wait is bounded and names
// what it waited for.

#include <signal.h>

#include <algorithm>
#include <sstream>

#include "probe_fixture.h"
#include "support/wait.h"
#include "x_keyboard.h"

namespace {

using namespace std::chrono_literals;
using namespace probe_test;
using support::wait_until;

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

class DesktopInput : public ProbeUnderDisplay {
 protected:
  void SetUp() override {
    probe = launch();
    client = std::make_unique<BusClient>(bus.address());
    ASSERT_TRUE(client->wait_for_name(app_id, launch_wait)) << "waiting for the bus name " << app_id << "\n"
                                                            << probe->stderr_text();
    std::vector<std::string> found;
    ASSERT_TRUE(wait_until(
        "the probe's window to be mapped",
        [&] {
          found = windows_named("Probe");
          return found.size() == 1;
        },
        launch_wait))
        << probe->stderr_text();
    main_window = found[0];
  }

  std::optional<Geometry> geometry(const std::string& window) {
    const auto shell_text = xdotool({"getwindowgeometry", "--shell", window});
    if (!shell_text) return std::nullopt;
    Geometry g;
    std::istringstream lines(*shell_text);
    for (std::string line; std::getline(lines, line);) {
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const auto key = line.substr(0, eq);
      const int value = std::stoi(line.substr(eq + 1));
      if (key == "X") g.x = value;
      if (key == "Y") g.y = value;
      if (key == "WIDTH") g.width = value;
      if (key == "HEIGHT") g.height = value;
    }
    return g;
  }

  nlohmann::json floating() {
    const auto resources = list_resources(*client);
    if (!resources.is_array()) return nullptr;
    for (const auto& resource : resources) {
      if (resource.value("id", "") == "probe.floating") return nlohmann::json::parse(resource.value("name", "null"));
    }
    return nullptr;
  }

  bool has_event(const nlohmann::json& state, const std::string& name) {
    if (!state.is_object() || !state.contains("events")) return false;
    const auto& events = state["events"];
    return std::find(events.begin(), events.end(), name) != events.end();
  }

  bool activate_action(const char* name) {
    auto reply = client->app_call(application, "ActivateAction", activate(name, {}, {}));
    return reply->ok();
  }

  // The probe floats its card once its window is laid out; answers the card's window.
  testing::AssertionResult float_card(std::string& card_window) {
    if (auto floated = wait_until("the probe to float its card", [&] { return activate_action("probe.float"); });
        !floated) {
      return floated;
    }
    std::vector<std::string> cards;
    if (auto shown = wait_until("the card's window to be mapped",
                                [&] {
                                  cards = windows_named("Probe card");
                                  return cards.size() == 1;
                                });
        !shown) {
      return shown << "\n" << probe->stderr_text();
    }
    card_window = cards[0];
    auto reported = wait_until("the card to be reported as handed off", [&] {
      const auto state = floating();
      return state.is_object() && state.value("attached_flag", 0) == 1;
    });
    if (!reported) reported << "\n" << floating();
    return reported;
  }

  // A press at `from`, moves in steps to `to`, a release, with time for the frames between.
  void drag(int from_x, int from_y, int to_x, int to_y) {
    std::vector<std::string> args{
        "mousemove", std::to_string(from_x), std::to_string(from_y), "sleep", "0.1", "mousedown", "1", "sleep", "0.1"};
    for (int step = 1; step <= 8; ++step) {
      args.insert(args.end(), {"mousemove", std::to_string(from_x + (to_x - from_x) * step / 8),
                               std::to_string(from_y + (to_y - from_y) * step / 8), "sleep", "0.05"});
    }
    args.insert(args.end(), {"sleep", "0.1", "mouseup", "1"});
    ASSERT_TRUE(xdotool(args)) << "the drag from " << from_x << "," << from_y << " to " << to_x << "," << to_y;
  }

  // A probe under load starts slowly: its bus name and window get this long.
  static constexpr auto launch_wait = 30s;

  std::unique_ptr<support::ChildProcess> probe;
  std::unique_ptr<BusClient> client;
  std::string main_window;
};

TEST_F(DesktopInput, KeysTypedIntoTheFieldReachTheDocumentOnEnter) {
  const auto main = geometry(main_window);
  ASSERT_TRUE(main) << "the geometry of the probe's window";
  // Without a window manager nobody hands the keyboard to a new window: it is set here, and
  // the keys wait until the server reports it given.
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(main->x + 100), std::to_string(main->y + 200)}));
  ASSERT_TRUE(wait_until("the keyboard focus on the probe's window", [&] {
    xdotool({"windowfocus", main_window});
    const auto focused = xdotool({"getwindowfocus"});
    return focused && focused->substr(0, focused->find('\n')) == main_window;
  }));
  XKeyboard keyboard(display.name());
  ASSERT_TRUE(keyboard.type("Grüße, Köln €!")) << "the keys of the text (display, test extension, spare keycodes)";
  ASSERT_TRUE(keyboard.key("BackSpace"));
  ASSERT_TRUE(keyboard.key("Return"));
  std::map<std::string, std::string> notes;
  EXPECT_TRUE(wait_until("the typed note in the document", [&] {
    notes = note_names(list_resources(*client));
    return notes.contains("probe.note:typed");
  })) << probe->stderr_text();
  EXPECT_EQ(notes["probe.note:typed"], "Grüße, Köln €");
}

TEST_F(DesktopInput, AHandedOffCardGetsItsOwnWindowThatFollowsADragAndCloses) {
  const auto main = geometry(main_window);
  ASSERT_TRUE(main) << "the geometry of the probe's window";
  std::string card_window;
  ASSERT_TRUE(float_card(card_window));
  const auto opened = geometry(card_window);
  ASSERT_TRUE(opened) << "the geometry of the card's window\n" << floating();
  // Where the card sat: the top-right corner of the window, inset by 16.
  EXPECT_EQ(opened->width, 200);
  EXPECT_EQ(opened->height, 80);
  EXPECT_EQ(opened->x, main->x + main->width - 16 - 200);
  EXPECT_EQ(opened->y, main->y + 16);
  auto state = floating();
  ASSERT_TRUE(state.is_object()) << state;
  EXPECT_EQ(state["state"], "detached") << state;
  EXPECT_EQ(state["attached_flag"], 1) << state;
  EXPECT_GE(state["area_reports"], 1) << state;
  EXPECT_TRUE(has_event(state, "Moved:1")) << state;

  // Dragged by the pointer beside the main window: the application moves the card and
  // the window follows, keeping the 20-pixel grab.
  const int out_x = main->x + main->width + 40, out_y = main->y + main->height + 40;
  ASSERT_NO_FATAL_FAILURE(drag(opened->x + 20, opened->y + 20, out_x, out_y));
  ASSERT_TRUE(wait_until("the card dropped outside the window", [&] { return has_event(floating(), "Dropped:1"); }))
      << floating();
  std::optional<Geometry> moved;
  EXPECT_TRUE(wait_until("the card's window to follow the drag", [&] {
    moved = geometry(card_window);
    return moved && moved->x == out_x - 20 && moved->y == out_y - 20;
  })) << (moved ? std::to_string(moved->x) + "," + std::to_string(moved->y) : "gone");
  EXPECT_EQ(floating()["state"], "detached");

  // Dropped over the main window: the card goes back and its window closes.
  ASSERT_NO_FATAL_FAILURE(drag(out_x, out_y, main->x + 300, main->y + 200));
  EXPECT_TRUE(wait_until("the card's window to close", [&] { return windows_named("Probe card").empty(); }));
  EXPECT_TRUE(wait_until("the card's adoption to be confirmed", [&] {
    return has_event(floating(), "AdoptionConfirmed");
  })) << floating();
  state = floating();
  ASSERT_TRUE(state.is_object()) << state;
  EXPECT_EQ(state["state"], "attached") << state;
  EXPECT_EQ(state["in_use"], false) << state;
  EXPECT_EQ(state["attached_flag"], 0) << state;
  const auto& events = state["events"];
  const auto back = std::find(events.begin(), events.end(), "Dropped:0");
  ASSERT_NE(back, events.end()) << state;
  ASSERT_NE(back + 1, events.end()) << state;
  EXPECT_EQ(*(back + 1), "ReattachRequested") << state;
  EXPECT_EQ(windows_named("Probe").size(), 1u);
}

TEST_F(DesktopInput, TheAttachedCardDraggedOutOfTheWindowIsHandedOff) {
  const auto main = geometry(main_window);
  ASSERT_TRUE(main) << "the geometry of the probe's window";
  std::string card_window;
  ASSERT_TRUE(float_card(card_window));
  const auto opened = geometry(card_window);
  ASSERT_TRUE(opened) << "the geometry of the card's window\n" << floating();
  ASSERT_NO_FATAL_FAILURE(drag(opened->x + 20, opened->y + 20, main->x + 300, main->y + 200));
  ASSERT_TRUE(wait_until("the card's window to close", [&] { return windows_named("Probe card").empty(); }))
      << floating();
  // A press lands on the card only once the main window shows it again.
  ASSERT_TRUE(wait_until("the card's adoption to be confirmed", [&] {
    return has_event(floating(), "AdoptionConfirmed");
  })) << floating();

  // Pressed on the card in the main window and dragged out over the top edge: the window
  // opens during the drag, above the main window, and stays where the drag let go.
  ASSERT_NO_FATAL_FAILURE(drag(opened->x + 20, opened->y + 20, opened->x + 150, main->y - 60));
  std::optional<Geometry> placed;
  ASSERT_TRUE(wait_until("the card's window to open again and the card to be dropped there",
                         [&] {
                           const auto found = windows_named("Probe card");
                           placed = found.size() == 1 ? geometry(found[0]) : std::nullopt;
                           return placed.has_value() && has_event(floating(), "Dropped:1");
                         }))
      << floating() << probe->stderr_text();
  EXPECT_LT(placed->y, main->y);
  EXPECT_GT(placed->x, opened->x);
  EXPECT_EQ(floating()["state"], "detached") << floating();
}

// The card opens at its place relative to the main window wherever the window was moved
// before: to the origin first (a position the window's own record of moves never held),
// then elsewhere.
TEST_F(DesktopInput, ACardDetachedAfterTheMainWindowMovedOpensBesideItsNewPlace) {
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{360, 120}, std::pair{0, 0}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    ASSERT_TRUE(xdotool({"windowmove", main_window, std::to_string(x), std::to_string(y)}));
    std::optional<Geometry> main;
    ASSERT_TRUE(wait_until("the main window at its new place", [&] {
      main = geometry(main_window);
      return main && main->x == x && main->y == y;
    }));
    std::string card_window;
    ASSERT_TRUE(float_card(card_window));
    std::optional<Geometry> card;
    EXPECT_TRUE(wait_until("the card's window beside the main window", [&] {
      card = geometry(card_window);
      return card && card->x == x + main->width - 16 - 200 && card->y == y + 16;
    })) << (card ? std::to_string(card->x) + "," + std::to_string(card->y) : "no card window");
    ASSERT_TRUE(activate_action("probe.dock"));
    ASSERT_TRUE(wait_until("the card's window to close", [&] { return windows_named("Probe card").empty(); }));
  }
}

TEST_F(DesktopInput, TheApplicationTakingTheCardBackClosesItsWindow) {
  std::string card_window;
  ASSERT_TRUE(float_card(card_window));
  ASSERT_TRUE(activate_action("probe.dock"));
  EXPECT_TRUE(wait_until("the card's window to close", [&] { return windows_named("Probe card").empty(); }));
  EXPECT_EQ(windows_named("Probe").size(), 1u);
  probe->signal(SIGTERM);
  EXPECT_EQ(probe->wait_for(10s), 0) << probe->stderr_text();
}

// One window per application: a second start (with launch arguments of its own) activates
// the running window, which keeps the bus name, and ends without a window of its own.
TEST_F(DesktopInput, ASecondStartActivatesTheRunningWindowAndEnds) {
  const auto owner = [&] { return client->name_owner_pid(app_id); };
  ASSERT_EQ(owner(), probe->pid());
  auto second = launch({"--marker"});
  const auto status = second->wait_for(launch_wait);
  ASSERT_TRUE(status) << "the second start did not end within " << launch_wait.count() << " s\n"
                      << second->stdout_text() << second->stderr_text();
  EXPECT_EQ(*status, 0) << second->stdout_text() << second->stderr_text();
  EXPECT_NE(second->stdout_text().find("so.kavra.probe already runs"), std::string::npos) << second->stdout_text();
  EXPECT_TRUE(wait_until("the first window's activation", [&] {
    return probe->stdout_text().find("activated: raising the window") != std::string::npos;
  })) << probe->stdout_text();
  EXPECT_EQ(windows_named("Probe").size(), 1u);
  EXPECT_EQ(owner(), probe->pid());
  // The first window goes on serving the shell.
  auto echoed = client->app_call(application, "ActivateAction", activate("probe.echo", std::string("still here"), {}));
  EXPECT_TRUE(echoed->ok()) << echoed->error;
  EXPECT_EQ(note_names(list_resources(*client))["probe.note:echo"], "still here");
}

}  // namespace
