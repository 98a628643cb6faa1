/*
 * Tests the location worker against a scripted fake portal on a private bus. Each test starts a
 * TestPortal with the events it plays after Start, then spawns the worker with settings that name
 * that bus and a wait for the fix. It reads one LocationOutcome, which is either a fix or an error
 * text, from the receiver. The test then checks that outcome together with the calls the portal
 * recorded, above all that the session it created gets exactly one Close. A parameterized table
 * pairs portal scripts with the outcome each must produce.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "location/location_worker.h"
#include "support/private_bus.h"
#include "support/test_portal.h"

namespace maps {
namespace {

using namespace std::chrono_literals;
using test::PortalCall;
using test::PortalEvent;
using test::PortalScript;
using test::TestPortal;
using testing::ElementsAre;
using testing::Field;
using testing::SizeIs;
using testing::StartsWith;
using Kind = PortalEvent::Kind;

// Waits long enough for any outcome; only a hung worker runs into it.
constexpr auto kOutcomeDeadline = 20s;
// The wait for a fix in cases that must end before it.
constexpr auto kLongWait = 15s;

// Waits up to kOutcomeDeadline for the worker's single message, so a worker that never sends fails
// the test instead of blocking it.
LocationOutcome receive(kavra_ui::sync::Receiver<LocationOutcome>& rx) {
  std::optional<LocationOutcome> outcome = rx.recv_until(std::chrono::steady_clock::now() + kOutcomeDeadline);
  // Silence becomes an error outcome, so callers can assert on it and print it like any other
  // result.
  if (!outcome) return std::unexpected(std::string("no outcome arrived"));
  return *outcome;
}

// Text for failure messages; std::to_string prints six decimals, so a fix of 48.137, 11.575 with
// accuracy 12.5 reads "fix 48.137000, 11.575000 ±12.500000", and a refusal reads "error:
// permission denied".
std::string describe(const LocationOutcome& outcome) {
  if (!outcome) return "error: " + outcome.error();
  return "fix " + std::to_string(outcome->latitude) + ", " + std::to_string(outcome->longitude) + " ±" +
         std::to_string(outcome->accuracy);
}

// Each test gets its own private bus. The fixture's name doubles as the test suite name that the
// TEST_F cases below report under.
class LocationWorker : public testing::Test {
 protected:
  // kLongWait is the default; cases that expect the time-out pass a short wait so they end
  // quickly.
  LocationSettings settings(std::chrono::milliseconds wait = kLongWait) const {
    return LocationSettings{bus_.address(), wait};
  }
  // Spawns a fresh worker for every call, so each call is one complete request: a new session and
  // exactly one outcome.
  LocationOutcome locate(std::chrono::milliseconds wait = kLongWait) {
    auto rx = spawn_location_worker(settings(wait));
    return receive(rx);
  }

  kavra_test::PrivateBus bus_;
};

// Builds a script with only the after-Start events set; every other script field keeps its
// default.
PortalScript answering(std::vector<PortalEvent> events) {
  PortalScript script;
  script.after_start = std::move(events);
  return script;
}

// The portal replies to Start, then responds with code 0 and sends an update, each 20ms apart. The
// expected numbers must match the fix the TestPortal reports when the script leaves it unchanged.
TEST_F(LocationWorker, SendsTheFixAndTheDocumentedCalls) {
  TestPortal portal(bus_.address(),
                    answering({{Kind::ReplyToStart}, {Kind::Respond, 0, 20ms}, {Kind::Update, 0, 20ms}}));
  const LocationOutcome outcome = locate();
  ASSERT_TRUE(outcome) << describe(outcome);
  EXPECT_DOUBLE_EQ(outcome->latitude, 48.137);
  EXPECT_DOUBLE_EQ(outcome->longitude, 11.575);
  EXPECT_DOUBLE_EQ(outcome->accuracy, 12.5);

  const std::vector<PortalCall> calls = portal.calls();
  // Exactly these three calls in this order. Close coming last shows the session is torn down only
  // after the fix.
  ASSERT_THAT(calls, ElementsAre(Field(&PortalCall::method, "CreateSession"), Field(&PortalCall::method, "Start"),
                                 Field(&PortalCall::method, "Close")));
  const PortalCall& create = calls[0];
  const PortalCall& start = calls[1];
  const PortalCall& close = calls[2];
  // CreateSession carries exactly two options: accuracy as a "u" with value 5, and a non-empty
  // session handle token string.
  ASSERT_THAT(create.options, SizeIs(2));
  EXPECT_EQ(create.options.at("accuracy"), (test::OptionValue{"u", "5"}));
  EXPECT_EQ(create.options.at("session_handle_token").type, "s");
  EXPECT_FALSE(create.options.at("session_handle_token").value.empty());

  // Start has to address the session path that CreateSession returned, with an empty parent window
  // and a handle token as its only option.
  EXPECT_EQ(start.session_handle, create.returned_path);
  EXPECT_EQ(start.parent_window, "");
  ASSERT_THAT(start.options, SizeIs(1));
  EXPECT_EQ(start.options.at("handle_token").type, "s");
  EXPECT_FALSE(start.options.at("handle_token").value.empty());

  // Close goes to the session object, not to the request object of the Start call.
  EXPECT_EQ(close.object_path, create.returned_path);
}

// A script for the portal after Start, and the outcome the worker must send.
struct ScriptCase {
  const char* name;
  // Events the portal plays after Start; its fix field is what a successful case compares against.
  PortalScript script;
  // The fix wait handed to the worker; 300ms in the case that must hit the time-out.
  std::chrono::milliseconds wait;
  std::optional<std::string> error;  // none: the script's fix
  bool session_closed = true;        // a portal that left the bus sees no Close
};

// Makes gtest show only the case name for a parameter in its failure output.
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class ScriptedPortal : public LocationWorker, public testing::WithParamInterface<ScriptCase> {};

// Whatever the outcome, the worker creates exactly one session, and it closes that session unless
// the portal has left the bus.
TEST_P(ScriptedPortal, GivesTheOutcomeAndClosesTheSession) {
  const ScriptCase& c = GetParam();
  TestPortal portal(bus_.address(), c.script);
  const LocationOutcome outcome = locate(c.wait);
  if (c.error) {
    ASSERT_FALSE(outcome) << describe(outcome);
    EXPECT_EQ(outcome.error(), *c.error);
  } else {
    ASSERT_TRUE(outcome) << describe(outcome);
    EXPECT_DOUBLE_EQ(outcome->latitude, c.script.fix.latitude);
    EXPECT_DOUBLE_EQ(outcome->longitude, c.script.fix.longitude);
    EXPECT_DOUBLE_EQ(outcome->accuracy, c.script.fix.accuracy);
  }
  // Looks up the calls by method name, since the number of Start and Close calls differs from case
  // to case.
  const std::vector<PortalCall> sessions = portal.calls_of("CreateSession");
  ASSERT_THAT(sessions, SizeIs(1));
  const std::vector<PortalCall> closes = portal.calls_of("Close");
  if (c.session_closed) {
    ASSERT_THAT(closes, SizeIs(1));
    EXPECT_EQ(closes[0].object_path, sessions[0].returned_path);
  } else {
    EXPECT_THAT(closes, SizeIs(0));
  }
}

// Sets own_request_path, so the path in the Start reply is one the portal picked itself; the
// worker has to follow it.
PortalScript own_request_path(std::vector<PortalEvent> events) {
  PortalScript script = answering(std::move(events));
  script.own_request_path = true;
  return script;
}

// Response codes 1 and 2 both give "permission denied" even if an update came first. Code 0 with
// no update gives "no location fix available" once the session closes or the portal leaves. With
// no response at all, the 300ms wait ends in the time-out text. A failed Start passes the D-Bus
// error name and message through.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptedPortal,
    testing::Values(
        ScriptCase{"update_after_response", answering({{Kind::ReplyToStart}, {Kind::Respond}, {Kind::Update}}),
                   kLongWait, std::nullopt},
        // The update alone does not end the wait: the Response still has to come.
        ScriptCase{"update_before_response",
                   answering({{Kind::ReplyToStart}, {Kind::Update}, {Kind::Respond, 0, 300ms}}), kLongWait,
                   std::nullopt},
        // A fast portal answers before the Start call has even returned.
        ScriptCase{"response_before_reply",
                   answering({{Kind::Respond}, {Kind::Update}, {Kind::ReplyToStart, 0, 100ms}}), kLongWait,
                   std::nullopt},
        ScriptCase{"request_path_of_the_portals_own",
                   own_request_path({{Kind::ReplyToStart}, {Kind::Respond, 0, 50ms}, {Kind::Update}}), kLongWait,
                   std::nullopt},
        // A refusal says so at once: no update follows it.
        ScriptCase{"refused_without_update", answering({{Kind::ReplyToStart}, {Kind::Respond, 2}}), kLongWait,
                   "permission denied"},
        ScriptCase{"cancelled_without_update", answering({{Kind::ReplyToStart}, {Kind::Respond, 1}}), kLongWait,
                   "permission denied"},
        ScriptCase{"no_answer_at_all", answering({{Kind::ReplyToStart}}), 300ms,
                   "timed out waiting for a location fix"},
        ScriptCase{"cancelled_then_session_closed",
                   answering({{Kind::ReplyToStart}, {Kind::Respond, 1}, {Kind::CloseSession}}), kLongWait,
                   "permission denied"},
        ScriptCase{"refused_then_portal_left", answering({{Kind::ReplyToStart}, {Kind::Respond, 2}, {Kind::LeaveBus}}),
                   kLongWait, "permission denied", false},
        ScriptCase{"update_but_refused", answering({{Kind::ReplyToStart}, {Kind::Update}, {Kind::Respond, 2, 300ms}}),
                   kLongWait, "permission denied"},
        ScriptCase{"granted_then_session_closed",
                   answering({{Kind::ReplyToStart}, {Kind::Respond}, {Kind::CloseSession}}), kLongWait,
                   "no location fix available"},
        ScriptCase{"granted_then_portal_left", answering({{Kind::ReplyToStart}, {Kind::Respond}, {Kind::LeaveBus}}),
                   kLongWait, "no location fix available", false},
        ScriptCase{"start_failed_then_session_closed", answering({{Kind::FailStart}, {Kind::CloseSession}}), kLongWait,
                   "GDBus.Error:org.freedesktop.portal.Error.Failed: the location service "
                   "failed"}),
    [](const auto& info) { return std::string(info.param.name); });

// A portal that chooses its own request path and answers on it right after its reply: the
// answer may reach the worker before the reply that names the path. Run many times, since a
// worker that subscribes only once the reply is in loses the answer in some runs only.
TEST_F(LocationWorker, AnAnswerRightAfterTheReplyOnThePortalsOwnPathIsNeverMissed) {
  // A single portal serves all runs. Each run is a fresh worker with its own session.
  TestPortal portal(bus_.address(), own_request_path({{Kind::ReplyToStart}, {Kind::Respond}, {Kind::Update}}));
  constexpr int kRuns = 50;
  // Fifty runs, because the ordering this test checks for fails only in some runs.
  for (int run = 0; run < kRuns; ++run) {
    // A lost answer would end in the time-out; keep that short so a failure shows quickly.
    const LocationOutcome outcome = locate(3s);
    ASSERT_TRUE(outcome) << "run " << run << ": " << describe(outcome);
  }
  // One Close per run shows that no run left its session open.
  EXPECT_THAT(portal.calls_of("Close"), SizeIs(kRuns));
}

// The portal's error text reaches the caller prefixed with the D-Bus error name, and the worker
// stops before calling Start.
TEST_F(LocationWorker, ReportsAFailedCreateSessionInTheClientsWords) {
  PortalScript script;
  script.create_session_error = "location services are switched off";
  TestPortal portal(bus_.address(), script);
  const LocationOutcome outcome = locate();
  ASSERT_FALSE(outcome) << describe(outcome);
  EXPECT_EQ(outcome.error(),
            "GDBus.Error:org.freedesktop.portal.Error.NotAllowed: location services are "
            "switched off");
  EXPECT_THAT(portal.calls_of("Start"), SizeIs(0));
}

TEST_F(LocationWorker, WithoutAPortalOrABusThePortalIsUnavailable) {
  // Two addresses: the private bus, which has no portal on it, and an address with no bus behind
  // it. Both must report the portal as unavailable.
  for (const std::string& address : {bus_.address(), bus_.unused_address()}) {
    SCOPED_TRACE(address);
    auto rx = spawn_location_worker(LocationSettings{address, kLongWait});
    const LocationOutcome outcome = receive(rx);
    ASSERT_FALSE(outcome) << describe(outcome);
    EXPECT_THAT(outcome.error(), StartsWith("location portal unavailable: "));
    // Something has to follow the prefix, so the error always says what went wrong.
    EXPECT_GT(outcome.error().size(), std::string("location portal unavailable: ").size());
  }
}

// The shipped settings name no address: the worker finds the session bus as every D-Bus
// client does. The variable is set before any thread of this test starts.
TEST_F(LocationWorker, FindsTheSessionBusWithoutAnAddress) {
  // The variable is saved so that it can be restored afterwards and later tests see the
  // environment unchanged.
  const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::optional<std::string> saved = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
  setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
  {
    TestPortal portal(bus_.address(), answering({{Kind::ReplyToStart}, {Kind::Respond}, {Kind::Update}}));
    // An empty bus address makes the worker use DBUS_SESSION_BUS_ADDRESS, which points at the
    // private bus here.
    auto rx = spawn_location_worker(LocationSettings{"", kLongWait});
    const LocationOutcome outcome = receive(rx);
    EXPECT_TRUE(outcome) << describe(outcome);
    EXPECT_THAT(portal.calls_of("Close"), SizeIs(1));
  }
  if (saved) {
    setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1);
  } else {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

// The receiver is dropped before the worker runs. The worker must still finish its request, close
// the session and return, and join returning shows that it does not block on the send.
TEST_F(LocationWorker, FinishesItsSessionWhenTheReceiverIsGone) {
  TestPortal portal(bus_.address(), answering({{Kind::ReplyToStart}, {Kind::Respond}, {Kind::Update, 0, 100ms}}));
  auto [tx, rx] = kavra_ui::sync::channel<LocationOutcome>();
  { auto gone = std::move(rx); }
  // Runs location_worker directly on a std::thread so the test can join it, which a spawned worker
  // would not allow.
  std::thread worker(location_worker, std::move(tx), settings());
  worker.join();
  EXPECT_THAT(portal.calls_of("Close"), SizeIs(1));
}

// Two requests in a row must use fresh tokens and fresh session paths, and each Close must name
// its own session.
TEST_F(LocationWorker, EachRequestHasASessionOfItsOwn) {
  TestPortal portal(bus_.address(), answering({{Kind::ReplyToStart}, {Kind::Respond}, {Kind::Update}}));
  for (int request = 0; request < 2; ++request) {
    const LocationOutcome outcome = locate();
    ASSERT_TRUE(outcome) << describe(outcome);
  }
  const std::vector<PortalCall> sessions = portal.calls_of("CreateSession");
  const std::vector<PortalCall> starts = portal.calls_of("Start");
  const std::vector<PortalCall> closes = portal.calls_of("Close");
  ASSERT_THAT(sessions, SizeIs(2));
  ASSERT_THAT(starts, SizeIs(2));
  ASSERT_THAT(closes, SizeIs(2));
  EXPECT_NE(sessions[0].options.at("session_handle_token"), sessions[1].options.at("session_handle_token"));
  EXPECT_NE(starts[0].options.at("handle_token"), starts[1].options.at("handle_token"));
  EXPECT_NE(sessions[0].returned_path, sessions[1].returned_path);
  EXPECT_EQ(closes[0].object_path, sessions[0].returned_path);
  EXPECT_EQ(closes[1].object_path, sessions[1].returned_path);
}

// The names of this process's threads.
std::vector<std::string> thread_names() {
  // Reads the comm name of every thread in /proc/self/task. Linux caps that name at 15 bytes,
  // which "maps-location" fits.
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    names.push_back(name);
  }
  return names;
}

TEST_F(LocationWorker, RunsOnAMapsLocationThread) {
  // The 200ms delay before the Start reply keeps the worker alive long enough for the polling loop
  // to see its thread.
  TestPortal portal(bus_.address(), answering({{Kind::ReplyToStart, 0, 200ms}, {Kind::Respond}, {Kind::Update}}));
  auto rx = spawn_location_worker(settings());
  bool seen = false;
  std::optional<LocationOutcome> outcome;
  const auto deadline = std::chrono::steady_clock::now() + kOutcomeDeadline;
  // Every pass checks the thread names and then waits up to 10ms for the outcome, until the
  // outcome arrives or the deadline passes.
  while (!outcome && std::chrono::steady_clock::now() < deadline) {
    // testing::Value applies the Contains matcher to a fresh snapshot of the thread names.
    seen = seen || testing::Value(thread_names(), testing::Contains("maps-location"));
    outcome = rx.recv_until(std::chrono::steady_clock::now() + 10ms);
  }
  EXPECT_TRUE(seen);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(*outcome) << describe(*outcome);
}

// By default the worker waits 20 seconds for a fix, and the empty address means it uses the
// session bus.
TEST(LocationSettingsDefaults, WaitTwentySecondsOnTheSessionBus) {
  const LocationSettings defaults;
  EXPECT_EQ(defaults.fix_timeout, 20s);
  EXPECT_EQ(defaults.bus_address, "");
}

}  // namespace
}  // namespace maps
