// Closing the window and starting the program again at once, over and over: every round ends
// with exactly one window, shown by the one process that owns the bus name. A closing
// instance gives the name up before its window goes, and a start that finds no window
// behind the name shows its own.

#include <signal.h>

#include <random>

#include "probe_fixture.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;
using namespace probe_test;
using support::wait_until;

constexpr int rounds = 50;
// In every fifth round the closing window is busy (stopped) when the close and the new start's
// activation reach it, so that it finds both at once, as a window busy drawing a frame does.
constexpr int busy_every = 5;
constexpr auto launch_wait = 30s;

class Relaunch : public ProbeUnderDisplay {};

TEST_F(Relaunch, EveryCloseAndQuickStartEndsWithOneWindow) {
  BusClient client(bus.address());
  auto running = launch();
  ASSERT_TRUE(client.wait_for_name(app_id, launch_wait)) << running->stderr_text();
  ASSERT_TRUE(wait_until("the first window", [&] { return windows_named("Probe").size() == 1; }, launch_wait));

  std::mt19937 random(20261216);
  std::uniform_int_distribution<int> delay_ms(0, 200);
  for (int round = 0; round < rounds; ++round) {
    const auto delay = std::chrono::milliseconds(delay_ms(random));
    SCOPED_TRACE(testing::Message() << "round " << round << ", started again after " << delay.count() << " ms");
    const auto shown = windows_named("Probe");
    ASSERT_EQ(shown.size(), 1u);
    const bool busy = round % busy_every == busy_every - 1;
    if (busy) running->signal(SIGSTOP);
    ASSERT_TRUE(close_window(shown[0]));
    std::this_thread::sleep_for(delay);
    auto next = launch();
    if (busy) {
      // The new start connects, finds the name taken and asks its owner to show its window.
      EXPECT_TRUE(wait_until("the new start on the bus", [&] { return client.connected(next->pid()); }, launch_wait));
      std::this_thread::sleep_for(300ms);
      running->signal(SIGCONT);
    }

    const auto closed = running->wait_for(launch_wait);
    ASSERT_TRUE(closed) << "the closed instance did not end\n" << running->stdout_text() << running->stderr_text();
    EXPECT_EQ(*closed, 0) << running->stderr_text();
    std::vector<std::string> windows;
    ASSERT_TRUE(wait_until(
        "the new start's window, with the bus name",
        [&] {
          windows = windows_named("Probe");
          return windows.size() == 1 && client.name_owner_pid(app_id) == next->pid();
        },
        launch_wait))
        << windows.size() << " windows, the name owned by " << client.name_owner_pid(app_id) << " (new start "
        << next->pid() << ")\n"
        << next->stdout_text() << next->stderr_text();
    running = std::move(next);
  }
  running->signal(SIGTERM);
  EXPECT_EQ(running->wait_for(launch_wait), 0) << running->stderr_text();
}

}  // namespace
