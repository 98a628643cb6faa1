// The launcher with real desktop input: keys typed into the probe's text field through the
// X server, and the probe's floating card in a window of its own, dragged by the pointer,
// dropped back onto the main window, and taken back by the application.

#include <signal.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "probe_fixture.h"

namespace {

using namespace std::chrono_literals;
using namespace probe_test;

template <typename F>
bool eventually(F&& done, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(30ms);
  }
  return true;
}

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

class DesktopInput : public ProbeUnderDisplay {
 protected:
  void SetUp() override {
    probe = launch();
    client = std::make_unique<BusClient>(bus.address());
    ASSERT_TRUE(client->wait_for_name(app_id, 15s)) << probe->stderr_text();
    ASSERT_TRUE(eventually([&] { return windows_named("Probe").size() == 1; })) << probe->stderr_text();
    main_window = windows_named("Probe")[0];
  }

  std::vector<std::string> windows_named(const std::string& title) {
    const auto found = xdotool({"search", "--name", "^" + title + "$"});
    std::vector<std::string> ids;
    if (!found) return ids;
    std::istringstream lines(*found);
    for (std::string id; lines >> id;) ids.push_back(id);
    return ids;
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
    for (const auto& resource : list_resources(*client)) {
      if (resource["id"] == "probe.floating") return nlohmann::json::parse(resource["name"].get<std::string>());
    }
    return nullptr;
  }

  bool has_event(const nlohmann::json& state, const std::string& name) {
    if (!state.is_object()) return false;
    const auto& events = state["events"];
    return std::find(events.begin(), events.end(), name) != events.end();
  }

  void activate_action(const char* name) {
    auto reply = client->app_call(application, "ActivateAction", activate(name, {}, {}));
    ASSERT_TRUE(reply->ok()) << reply->error;
  }

  // A press at `from`, moves in steps to `to`, a release, with time for the frames between.
  void drag(int from_x, int from_y, int to_x, int to_y) {
    std::vector<std::string> args{"mousemove", std::to_string(from_x), std::to_string(from_y), "sleep", "0.1",
                                  "mousedown", "1", "sleep", "0.1"};
    for (int step = 1; step <= 8; ++step) {
      args.insert(args.end(), {"mousemove", std::to_string(from_x + (to_x - from_x) * step / 8),
                               std::to_string(from_y + (to_y - from_y) * step / 8), "sleep", "0.05"});
    }
    args.insert(args.end(), {"sleep", "0.1", "mouseup", "1"});
    ASSERT_TRUE(xdotool(args));
  }

  std::unique_ptr<support::ChildProcess> probe;
  std::unique_ptr<BusClient> client;
  std::string main_window;
};

TEST_F(DesktopInput, KeysTypedIntoTheFieldReachTheDocumentOnEnter) {
  const auto main = geometry(main_window);
  ASSERT_TRUE(main);
  // Without a window manager the keyboard follows the pointer.
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(main->x + 100), std::to_string(main->y + 200)}));
  ASSERT_TRUE(xdotool({"windowfocus", "--sync", main_window}));
  ASSERT_TRUE(xdotool({"type", "--delay", "30", "Grüße, Köln €!"}));
  ASSERT_TRUE(xdotool({"key", "--delay", "30", "BackSpace", "Return"}));
  std::map<std::string, std::string> notes;
  EXPECT_TRUE(eventually([&] {
    notes = note_names(list_resources(*client));
    return notes.contains("probe.note:typed");
  })) << probe->stderr_text();
  EXPECT_EQ(notes["probe.note:typed"], "Grüße, Köln €");
}

TEST_F(DesktopInput, AHandedOffCardGetsItsOwnWindowThatFollowsADragAndCloses) {
  const auto main = geometry(main_window);
  ASSERT_TRUE(main);
  activate_action("probe.float");
  ASSERT_TRUE(eventually([&] { return windows_named("Probe card").size() == 1; })) << probe->stderr_text();
  const auto card_window = windows_named("Probe card")[0];
  const auto opened = geometry(card_window);
  ASSERT_TRUE(opened);
  // The card's place in the top-right corner of the 640x400 window, inset by 16.
  EXPECT_EQ(opened->width, 200);
  EXPECT_EQ(opened->height, 80);
  EXPECT_EQ(opened->x, main->x + 640 - 16 - 200);
  EXPECT_EQ(opened->y, main->y + 16);
  auto state = floating();
  EXPECT_EQ(state["state"], "detached") << state;
  EXPECT_EQ(state["attached_flag"], 1) << state;
  EXPECT_GE(state["area_reports"], 1) << state;
  EXPECT_TRUE(has_event(state, "Moved:1")) << state;

  // Dragged by the pointer onto the desktop: the application moves the card, the window follows.
  drag(opened->x + 20, opened->y + 20, main->x + 900, main->y + 600);
  ASSERT_TRUE(eventually([&] { return has_event(floating(), "Dropped:1"); })) << floating();
  EXPECT_TRUE(eventually([&] {
    const auto moved = geometry(card_window);
    return moved && moved->x == main->x + 880 && moved->y == main->y + 580;
  })) << geometry(card_window)->x << "," << geometry(card_window)->y;
  EXPECT_EQ(floating()["state"], "detached");
  EXPECT_EQ(windows_named("Probe card").size(), 1u);

  // Dropped over the main window: the card goes back and its window closes.
  drag(main->x + 900, main->y + 600, main->x + 300, main->y + 200);
  EXPECT_TRUE(eventually([&] { return windows_named("Probe card").empty(); }));
  EXPECT_TRUE(eventually([&] { return has_event(floating(), "AdoptionConfirmed"); })) << floating();
  state = floating();
  EXPECT_EQ(state["state"], "attached") << state;
  EXPECT_EQ(state["in_use"], false) << state;
  EXPECT_EQ(state["attached_flag"], 0) << state;
  const auto& events = state["events"];
  const auto back = std::find(events.begin(), events.end(), "Dropped:0");
  ASSERT_NE(back, events.end()) << state;
  EXPECT_EQ(*(back + 1), "ReattachRequested") << state;

  // Floated again, then taken back by the application itself.
  activate_action("probe.float");
  ASSERT_TRUE(eventually([&] { return windows_named("Probe card").size() == 1; }));
  activate_action("probe.dock");
  EXPECT_TRUE(eventually([&] { return windows_named("Probe card").empty(); }));
  EXPECT_EQ(windows_named("Probe").size(), 1u);

  probe->signal(SIGTERM);
  EXPECT_EQ(probe->wait_for(10s), 0) << probe->stderr_text();
}

}  // namespace
