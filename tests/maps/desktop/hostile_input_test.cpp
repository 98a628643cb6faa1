// The real window fed hostile input from outside: a geocoder answering far more results than
// it was asked for, and shell calls whose payloads are too large or hold too much. The window
// keeps answering throughout, measured by the window manager's ping, which its user-interface
// thread answers; the bounds asserted are those of a frozen window, the figures are recorded.

#include <chrono>
#include <expected>
#include <iostream>
#include <map>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/local_http_server.h"
#include "support/private_bus.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include "maps/desktop/ui_ping.h"

namespace {

using namespace std::chrono_literals;

const std::filesystem::path maps_probe = support::built_program("tests/maps_probe");

// A ping slower than this is a window that stopped answering, not a slow one.
constexpr auto kFrozen = 5s;

// Builds a JSON array of `items` cafe objects. The digits of lat and lon wrap at 10,000 so they
// stay four wide: i = 12345 gives "48.2345" and "11.52345". Name and osm_id keep the full i, so
// every item differs.
std::string geocoder_answer(std::size_t items) {
  std::string body = "[";
  for (std::size_t i = 0; i < items; ++i) {
    // Doubled braces are fmt's escape for literal braces. The leading {} takes "," for every item
    // but the first, which keeps the array valid.
    body += fmt::format(R"({}{{"lat": "48.{:04}", "lon": "11.5{:04}", "name": "Cafe {}", "osm_type": "node",
                           "osm_id": {}, "class": "amenity", "type": "cafe", "display_name": "Cafe {}, Town"}})",
                        i ? "," : "", i % 10'000, i % 10'000, i, i, i);
  }
  // With zero items the body is "[]", the same as the fixture's default answer.
  return body + "]";
}

// The shell's side of the private bus.
class Shell {
 public:
  // Copying is deleted so that the one connection is unreffed only once, by the destructor.
  explicit Shell(const std::string& address) : connection_(kavra_test::connect_to_bus(address, "shell")) {}
  ~Shell() { g_object_unref(connection_); }
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // The reply (empty for none), or the error's text.
  std::expected<std::string, std::string> call(const char* interface, const char* method, GVariant* parameters) {
    GError* error = nullptr;
    g_autoptr(GVariant) reply =
        g_dbus_connection_call_sync(connection_, "so.kavra.maps", "/so/kavra/maps", interface, method, parameters,
                                    nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 60'000, nullptr, &error);
    if (!reply) {
      std::string message = error->message;
      g_error_free(error);
      return std::unexpected(message);
    }
    if (g_variant_n_children(reply) == 0) return std::string();
    g_autoptr(GVariant) first = g_variant_get_child_value(reply, 0);
    return g_variant_is_of_type(first, G_VARIANT_TYPE_STRING) ? std::string(g_variant_get_string(first, nullptr))
                                                               : std::string();
  }

  // Activates "maps.search" with a single string variant as its parameter and an empty platform
  // dictionary. g_variant_new consumes both builders.
  std::expected<std::string, std::string> search(const std::string& text) {
    GVariantBuilder parameter;
    g_variant_builder_init(&parameter, G_VARIANT_TYPE("av"));
    g_variant_builder_add(&parameter, "v", g_variant_new_string(text.c_str()));
    GVariantBuilder platform;
    g_variant_builder_init(&platform, G_VARIANT_TYPE("a{sv}"));
    return call("org.freedesktop.Application", "ActivateAction",
                g_variant_new("(sava{sv})", "maps.search", &parameter, &platform));
  }

  // The payload goes as a fixed byte array with element size 1, not as a string, so its bytes and
  // length reach the window unchanged.
  std::expected<std::string, std::string> action(const std::string& payload) {
    return call("so.kavra.Toolkit.Shell1", "InvokeAction",
                g_variant_new("(s@ay)", "maps.action",
                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, payload.data(), payload.size(), 1)));
  }

  // The whole listing of the program's resources, as JSON text.
  std::string resources() {
    // A failed call becomes "null". SetUp reads that as the window not yet on the bus, and it
    // parses to a non-array, which counts zero results.
    return call("so.kavra.Toolkit.Shell1", "ListResources", g_variant_new("(su)", "", 1000u)).value_or("null");
  }

 private:
  GDBusConnection* connection_;
};

// The search results anywhere in the listing's tree.
std::size_t search_results(const nlohmann::json& resources) {
  // Counts ids with the search-result prefix at this level, then recurses into each resource's
  // children.
  std::size_t count = 0;
  if (!resources.is_array()) return count;
  for (const auto& resource : resources) {
    if (resource.value("id", "").starts_with("maps.search-result:")) ++count;
    count += search_results(resource.value("children", nlohmann::json::array()));
  }
  return count;
}
std::size_t search_results(const std::string& listing) {
  // Parsing without exceptions turns malformed or truncated text into a discarded value, which is
  // not an array and so counts zero instead of throwing.
  return search_results(nlohmann::json::parse(listing, nullptr, false));
}

class HostileInput : public testing::Test {
 protected:
  void SetUp() override {
    // The handler reads geocoder_body at request time, so a subclass must set it before calling
    // this SetUp.
    server_.server().Get("/search", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(geocoder_body, "application/json");
    });
    // Any other path on the server answers 404.
    server_.server().Get(".*", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server_.start();
    maps_ = std::make_unique<support::ChildProcess>(
        maps_probe, std::vector<std::string>{},
        support::window_environment(display_, bus_.address(), dir_.path(),
                                    {{"KAVRA_TEST_SERVICES", server_.base_url()}}),
        dir_.path());
    // The listing stays "null" until the window answers on the bus; its stderr is shown if it
    // never does.
    ASSERT_TRUE(support::wait_until(
        "the window to take its name on the bus", [&] { return shell_.resources() != "null"; }, 60s))
        << maps_->stderr_text();
    // Each try builds a throwaway pinger only to see whether the window is found. The kept pinger
    // starts afterwards, so pings run from here until expect_answering stops them.
    ASSERT_TRUE(support::wait_until(
        "the window to be mapped", [&] { return UiPinger(display_.name(), maps_->pid()).found(); }, 30s));
    pinger_ = std::make_unique<desktop_test::UiPinger>(display_.name(), maps_->pid());
    pinger_->start();
  }

  void TearDown() override {
    // If SetUp failed before the process started, there is nothing to end. Otherwise the window
    // must exit with 0 within 30 seconds of SIGTERM.
    if (!maps_) return;
    maps_->signal(SIGTERM);
    EXPECT_EQ(maps_->wait_for(30s), 0) << maps_->stderr_text();
  }

  // Every ping answered, none as slowly as a frozen window; the slowest is recorded.
  desktop_test::PingFigures expect_answering(const std::string& what) {
    // Stopping ends the pinging, so this runs once per test, after the hostile steps. sent > 0
    // shows pings were sent, and answered == sent shows none was lost.
    const auto figures = pinger_->stop();
    const auto slowest = figures.slowest();
    RecordProperty(what + "_slowest_ping_ms", static_cast<int>(slowest.count()));
    std::cout << what << ": " << figures.answered.size() << " pings, slowest " << slowest.count() << " ms\n";
    EXPECT_GT(figures.sent, 0) << what;
    EXPECT_EQ(static_cast<long>(figures.answered.size()), figures.sent)
        << what << ": a ping had no answer within " << desktop_test::UiPinger::limit.count() << " s";
    EXPECT_LT(slowest, kFrozen) << what;
    return figures;
  }

  using UiPinger = desktop_test::UiPinger;
  // "[]" gives HostileInput's own test a geocoder with no results.
  std::string geocoder_body = "[]";
  support::TempDir dir_{"kavra-hostile"};
  kavra_test::PrivateBus bus_;
  support::VirtualDisplay display_;
  kavra_test::LocalHttpServer server_;
  // Members are built in declaration order, so bus_ already exists when shell_ connects to its
  // address.
  Shell shell_{bus_.address()};
  std::unique_ptr<support::ChildProcess> maps_;
  std::unique_ptr<UiPinger> pinger_;
};

class GeocoderFlood : public HostileInput, public testing::WithParamInterface<std::size_t> {
  void SetUp() override {
    // The body for 2,000 or 50,000 items is built before the server starts serving it.
    geocoder_body = geocoder_answer(GetParam());
    HostileInput::SetUp();
  }
};

// Eight results, as asked for, and the window answering while they come and after.
TEST_P(GeocoderFlood, GivesTheEightResultsAskedForWithTheWindowAnswering) {
  ASSERT_TRUE(pinger_->found());
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(shell_.search("cafe"));
  std::size_t results = 0;
  // The lambda keeps the first nonzero count, so `results` holds what the window first listed.
  EXPECT_TRUE(support::wait_until(
      "the search results among the resources", [&] { return (results = search_results(shell_.resources())) > 0; },
      60s))
      << shell_.resources().substr(0, 4096);
  // Milliseconds from the search call to the first listed results.
  RecordProperty("results_after_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          std::chrono::steady_clock::now() - started)
                                                          .count()));
  // The two-second wait lets late results arrive, so that any beyond eight would show in the
  // second count.
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(results, 8u);
  EXPECT_EQ(search_results(shell_.resources()), 8u);
  expect_answering(fmt::format("{}_items", GetParam()));
}

// Test names become Of2000Items and Of50000Items.
INSTANTIATE_TEST_SUITE_P(Answers, GeocoderFlood, testing::Values(std::size_t{2'000}, std::size_t{50'000}),
                         [](const auto& info) { return fmt::format("Of{}Items", info.param); });

std::string place(std::size_t i, const std::string& name) {
  return fmt::format(R"({{"id":"p{}","name":"{}","category":"Cafe","address":"","pos":{{"lat":1,"lon":2}},"saved":true}})",
                     i, name);
}
// Each of `places` entries carries the same name, with ids p0, p1 and so on, wrapped as
// {"UpsertPlaces":{"places":[...]}}.
std::string upsert(std::size_t places, const std::string& name) {
  std::string list;
  for (std::size_t i = 0; i < places; ++i) list += (i ? "," : "") + place(i, name);
  return R"({"UpsertPlaces":{"places":[)" + list + "]}}";
}

// Payloads past the bus's bound are refused on its thread; within it, lists and texts past
// their bounds are refused when the action is read. Each gets an error, the window answers
// meanwhile, and the document shows what it showed before.
TEST_F(HostileInput, OversizedAndOverlongActionsAreRefusedWithTheWindowAnswering) {
  ASSERT_TRUE(pinger_->found());
  // A first accepted place gives the document something to keep. Its listing is saved in `before`
  // for the final comparison.
  ASSERT_TRUE(shell_.action(upsert(1, "Kept")));
  std::string before;
  ASSERT_TRUE(support::wait_until(
      "the kept place among the resources",
      [&] { return (before = shell_.resources()).find("Kept") != std::string::npos; }, 30s));
  struct Case {
    std::string name;
    std::string payload;
    std::string error;
  };
  // 5u << 20 is 5,242,880 bytes and 8u << 20 is 8,388,608 bytes, so the first three cases pass the
  // bus's bound. 300 places exceed the 256 allowed, and the 10,000-byte name exceeds its bound.
  const Case cases[] = {
      {"places_100000", upsert(100'000, "P"), "LimitsExceeded"},
      {"name_of_5_mb", upsert(1, std::string(5u << 20, 'n')), "LimitsExceeded"},
      {"malformed_8_mb", std::string(8u << 20, '{'), "LimitsExceeded"},
      {"places_300", upsert(300, "P"), "field `places` holds more than the 256 elements allowed"},
      {"name_of_10_kb", upsert(1, std::string(10'000, 'n')), "field `name` holds a text of 10000 bytes"},
  };
  using Clock = std::chrono::steady_clock;
  // Each case's send and return instants, so that the slowest ping within each call can be
  // recorded separately.
  std::vector<std::pair<Clock::time_point, Clock::time_point>> spans;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sent = Clock::now();
    const auto refused = shell_.action(c.payload);
    spans.emplace_back(sent, Clock::now());
    RecordProperty(c.name + "_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        spans.back().second - sent)
                                                        .count()));
    // An accepted payload ends the loop here, since the later checks assume every case was
    // refused.
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find(c.error), std::string::npos) << refused.error();
  }
  const auto figures = expect_answering("refused_actions");
  for (std::size_t i = 0; i < spans.size(); ++i) {
    RecordProperty(cases[i].name + "_slowest_ping_ms",
                   static_cast<int>(figures.slowest(spans[i].first, spans[i].second).count()));
  }
  // An identical listing shows that no refused action changed the document.
  EXPECT_EQ(shell_.resources(), before);
}

}  // namespace
