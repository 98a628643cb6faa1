// The desktop's colour-scheme preference as the launcher reads and follows it from the
// Settings portal on a private session bus.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kavra_ui/bus/bus.h"
#include "settings_portal.h"
#include "support/private_bus.h"

namespace bus = kavra_ui::bus;
namespace launch = kavra_ui::launch;
using launch::ThemeChoice;
using launch_test::Answer;
using launch_test::SettingsPortal;
using launch_test::SettingsScript;

namespace {

// These are the settings namespace and key that are followed; a signal for any other namespace or
// key must be ignored.
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";

class ColorScheme : public testing::Test {
 protected:
  // Overwrites any inherited session-bus address with the private bus's, before any test body
  // calls start().
  void SetUp() override { ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1); }

  // The launcher's bus connection, reading and following the colour scheme only.
  std::unique_ptr<bus::BusThread> start() {
    // export_app is false, so only the colour-scheme part is asked for. The empty lambda does
    // nothing when it is invoked, and changes arrive through sender_ into receiver_.
    return bus::BusThread::start({.app_id = "so.kavra.scheme", .export_app = false, .follow_color_scheme = true},
                                    sender_, [] {});
  }

  // The next colour-scheme change the launcher passes on; the portal emits `emit` until one
  // arrives, since the launcher's subscription reaches the bus a moment after it starts.
  std::optional<ThemeChoice> next_change(const std::function<void()>& emit) {
    // Up to 20 rounds of 250 ms, about 5 s in all. emit runs again each round, so it must be
    // harmless to repeat. The first message received ends the search, whatever round it comes in.
    for (int attempt = 0; attempt < 20; ++attempt) {
      emit();
      auto received = receiver_.recv_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(250));
      if (received) {
        if (const auto* changed = std::get_if<bus::ColorSchemeChanged>(&*received)) return changed->theme;
        ADD_FAILURE() << "a message other than a colour-scheme change";
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  kavra_test::PrivateBus bus_;
  // channel() yields a pair, and sender_ and receiver_ refer into it. channel_ must therefore stay
  // declared before them, since members are initialised in declaration order.
  decltype(kavra_ui::sync::channel<bus::BusMessage>()) channel_ = kavra_ui::sync::channel<bus::BusMessage>();
  kavra_ui::sync::Sender<bus::BusMessage>& sender_ = channel_.first;
  kavra_ui::sync::Receiver<bus::BusMessage>& receiver_ = channel_.second;
};

// script holds the portal's answers, expected is what initial_color_scheme() must give, and calls
// lists the portal methods called, in order.
struct StartCase {
  const char* name;
  SettingsScript script;
  std::optional<ThemeChoice> expected;
  std::vector<std::string> calls;
};

// text is a typed value as the portal sends it, e.g. "uint32 1", or "<uint32 1>" when it is boxed
// once more.
Answer value(const char* text) { return {Answer::Kind::Value, text}; }
const Answer missing{Answer::Kind::Missing, {}};
const Answer fails{Answer::Kind::Fails, {}};

// The first answer is for ReadOne and the second for Read. 1 gives Dark, and 2 or 0 give Light.
// Read is asked only when ReadOne is missing, and is not asked when ReadOne fails. Text, int32 or
// an array give no preference.
const std::vector<StartCase> kStartCases = {
    {"ReadOneDark", {value("uint32 1"), fails}, ThemeChoice::Dark, {"ReadOne"}},
    {"ReadOneLight", {value("uint32 2"), fails}, ThemeChoice::Light, {"ReadOne"}},
    {"ReadOneNoPreference", {value("uint32 0"), fails}, ThemeChoice::Light, {"ReadOne"}},
    // Portals before ReadOne answer Read with the value boxed once more.
    {"OlderPortalRead", {missing, value("<uint32 1>")}, ThemeChoice::Dark, {"Read"}},
    {"OlderPortalReadLight", {missing, value("<uint32 2>")}, ThemeChoice::Light, {"Read"}},
    {"ReadOneFailingIsNotRetriedWithRead", {fails, value("<uint32 1>")}, std::nullopt, {"ReadOne"}},
    {"ReadOneText", {value("'dark'"), fails}, std::nullopt, {"ReadOne"}},
    {"ReadOneSignedNumber", {value("int32 1"), fails}, std::nullopt, {"ReadOne"}},
    {"ReadOneEmptyArray", {value("@au []"), fails}, std::nullopt, {"ReadOne"}},
};

// WithParamInterface adds parameters to the existing fixture, so these cases share its bus and
// start().
class ColorSchemeAtStart : public ColorScheme, public testing::WithParamInterface<StartCase> {};

TEST_P(ColorSchemeAtStart, FollowsThePortalsAnswer) {
  SettingsPortal portal(bus_.address(), GetParam().script);
  auto bus = start();
  ASSERT_TRUE(bus);
  EXPECT_EQ(bus->initial_color_scheme(), GetParam().expected);
  // Checking the calls shows that the fallback to Read happens only for a missing ReadOne.
  EXPECT_EQ(portal.calls(), GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(Cases, ColorSchemeAtStart, testing::ValuesIn(kStartCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ColorScheme, NoPortalOnTheBusGivesNoPreference) {
  auto bus = start();
  ASSERT_TRUE(bus);
  // With nothing answering, the result is nullopt, unlike a portal answering 0, which gives Light.
  EXPECT_EQ(bus->initial_color_scheme(), std::nullopt);
}

TEST_F(ColorScheme, SettingChangedSwitchesAndOtherOrMalformedSettingsAreIgnored) {
  SettingsPortal portal(bus_.address(), {value("uint32 2"), fails});
  auto bus = start();
  ASSERT_TRUE(bus);
  ASSERT_EQ(bus->initial_color_scheme(), ThemeChoice::Light);

  // Everything before the last signal of each round must pass unnoticed.
  const auto noise_then = [&](const char* scheme) {
    // portal is captured by reference and scheme by value, because this lambda is run by
    // next_change after noise_then has returned.
    return [&portal, scheme] {
      portal.emit_changed(kAppearance, kColorScheme, "'dark'");
      portal.emit_changed(kAppearance, kColorScheme, "int32 1");
      portal.emit_changed(kAppearance, "accent-color", "uint32 1");
      portal.emit_changed("org.gnome.desktop.interface", kColorScheme, "uint32 1");
      portal.emit_changed(kAppearance, kColorScheme, scheme);
    };
  };
  EXPECT_EQ(next_change(noise_then("uint32 1")), ThemeChoice::Dark);
  EXPECT_EQ(next_change(noise_then("<uint32 2>")), ThemeChoice::Light);
  // The value 0 maps to Light here, as at start. A change to the theme already in force is still
  // passed on, or this round would wait in vain.
  EXPECT_EQ(next_change(noise_then("uint32 0")), ThemeChoice::Light);
}

}  // namespace
